/*
 * Checks the choices made before a render: at what resolution, over what part of the picture and
 * in how many pieces. The first tests take plain numbers and cover whether tiles pay, which level
 * fits a density or a long side, the size of the view's own render, and what a texture costs. The
 * Frame tests go from a visible region to a render extent of crop, region and surrounding context,
 * and then to the tiles that cut up that region. Fractions of the visible region are relative to
 * the crop, while extents are in picture pixels.
 */
#include "app/render_plan.hpp"

#include <gtest/gtest.h>

#include "film_data/profile.hpp"
#include "film_data/profile_loader.hpp"
#include "film_simulation/render/render_params.hpp"

namespace talvane::app {
namespace {

using settings::ResolutionMode;

// A wider margin can make tiling not pay: at 1000 x 1000 a margin of 20 does and 100 does not. In
// these rows the side is the largest power of two not above the longer edge, so 1025 gives 1024
// and 1000 gives 512. An empty picture still gets a side of 1, not 0.
TEST(RenderPlan, TilingPays) {
  struct Case {
    std::uint32_t w, h, margin;
    bool tiled;
    std::uint32_t side;
  };
  for (const Case& c : std::vector<Case>{{1920, 1080, 0, true, 1024},
                                         {0, 0, 7, true, 1},
                                         {1000, 1000, 100, false, 512},
                                         {1000, 1000, 20, true, 512},
                                         {1025, 10, 0, true, 1024},
                                         {1024, 1024, 0, true, 1024}}) {
    const Tiling t = tiling_pays(c.w, c.h, c.margin);
    EXPECT_EQ(t.tiled, c.tiled) << c.w << "x" << c.h << " margin " << c.margin;
    EXPECT_EQ(t.side, c.side) << c.w << "x" << c.h;
  }
}

// The level is the coarsest one that is not below the density: 0.1 lies between 1/16 and 1/8 and
// gives 1/8, and exactly 1/16 gives 1/16. With no density the setting itself is used.
TEST(RenderPlan, Levels) {
  EXPECT_EQ(view_level(0.1f, ResolutionMode::Half), ResolutionMode::Eighth);
  EXPECT_EQ(view_level(2.0f, ResolutionMode::Quarter), ResolutionMode::Quarter) << "the setting caps the level";
  EXPECT_EQ(view_level(1.0f / 16.0f, ResolutionMode::Full), ResolutionMode::Sixteenth);
  EXPECT_EQ(view_level(std::nullopt, ResolutionMode::Half), ResolutionMode::Half);

  EXPECT_EQ(context_level(6000, ResolutionMode::Full, ResolutionMode::Full), ResolutionMode::Half)
      << "3000 px keeps 2048; 1500 does not";
  EXPECT_EQ(context_level(6000, ResolutionMode::Full, ResolutionMode::Quarter), ResolutionMode::Quarter);
  // Already under 2048 when loaded, so it is not reduced further.
  EXPECT_EQ(context_level(1500, ResolutionMode::Full, ResolutionMode::Full), ResolutionMode::Full);
  EXPECT_EQ(context_level(3000, ResolutionMode::Half, ResolutionMode::Full), ResolutionMode::Half)
      << "loaded at 1/2, its long side is already the 1/2 one";
  // 8192 / 4 = 2048 still meets the minimum exactly, so the result is coarser than the 1/2 asked
  // for.
  EXPECT_EQ(context_level(8192, ResolutionMode::Full, ResolutionMode::Half), ResolutionMode::Quarter);
}

// The view's own render: the picture at the smallest power of 2^(1/4) not below the
// density when that halves the level's pixels or better.
TEST(RenderPlan, ViewSizeWhenTheLevelIsFarFinerThanTheScreen) {
  // Traced for 0.145: 2^-2.75 = 0.1487, giving 6000 x 0.1487 = 892 by 595, about 35 % of the
  // level's pixels, so it is used. For 0.2, 2^-2.25 = 0.210 gives about 71 %, so the level stays.
  // Sides round up: in the 0.07 row 4000 x 0.0743 = 297.3 becomes 298.
  struct Case {
    std::optional<float> density;
    std::array<std::uint32_t, 2> level, expected;
    const char* what;
  };
  for (const Case& c : {
           Case{0.145f, {1500, 1000}, {892, 595}, "24 MP fitted in 1600 x 1000: 2^-2.75, not 1/4"},
           Case{0.25f, {1500, 1000}, {1500, 1000}, "on a level: the level"},
           Case{0.2f, {1500, 1000}, {1500, 1000}, "2^-2.25 keeps more than half the level's pixels"},
           Case{0.07f, {750, 500}, {446, 298}, "2^-3.75 under 1/8"},
           Case{1.5f, {6000, 4000}, {6000, 4000}, "magnified: the loaded picture"},
           Case{std::nullopt, {6000, 4000}, {6000, 4000}, "no view yet"},
       }) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(view_size(c.density, 6000, 4000, c.level), c.expected);
  }
}

TEST(RenderPlan, TextureCostCountsTheMipChain) {
  // Four bytes a texel, summed down to 1 x 1. Halving rounds down but stops at 1, so 3 x 1 is
  // followed directly by 1 x 1.
  EXPECT_EQ(mipmapped_texture_bytes(1, 1), 4u);
  EXPECT_EQ(mipmapped_texture_bytes(4, 2), (8u + 2u + 1u) * 4u);
  EXPECT_EQ(mipmapped_texture_bytes(3, 1), (3u + 1u) * 4u);
}

// The film profile is needed because without one render_extent falls back to the whole crop.
struct Frame : ::testing::Test {
  settings::RenderDefaults defaults = settings::default_render_params();
  std::shared_ptr<const film_data::Profile> film =
      std::make_shared<const film_data::Profile>(film_data::load_profile("kodak_gold_200").value());
};

TEST_F(Frame, WholeCropUnlessARegionOfInterestPays) {
  const std::uint32_t w = 3000, h = 2000;
  const RenderExtent whole{{0, 0, w, h}, {0, 0, w, h}, {0, 0, w, h}, w, h};
  EXPECT_EQ(render_extent({}, w, h, defaults.settings), whole) << "no visible region known";
  EXPECT_EQ(render_extent({std::nullopt, std::array{0.0f, 0.0f, 1.0f, 1.0f}, film}, w, h, defaults.settings), whole);
  EXPECT_EQ(render_extent({std::nullopt, std::array{0.4f, 0.4f, 0.1f, 0.1f}, nullptr}, w, h, defaults.settings), whole)
      << "no film profile";
  // The region alone covers 0.9 x 0.9 = 81 % of the crop, before any context is added.
  EXPECT_EQ(render_extent({std::nullopt, std::array{0.05f, 0.05f, 0.9f, 0.9f}, film}, w, h, defaults.settings), whole)
      << "a context over half the crop renders the crop";

  const settings::CropRect crop{0.5f, 0.5f, 0.5f, 0.5f};
  // The crop starts at 1500, 1000 and measures 1500 x 1000, so the region starts 0.4 x 1500 = 600
  // and 0.4 x 1000 = 400 further in and measures 300 x 200.
  const RenderExtent e = render_extent({crop, std::array{0.4f, 0.4f, 0.2f, 0.2f}, film}, w, h, defaults.settings);
  const Extent crop_px{1500, 1000, 1500, 1000};
  EXPECT_EQ(e.crop, crop_px);
  EXPECT_EQ(e.region, (Extent{1500 + 600, 1000 + 400, 300, 200})) << "in picture pixels";
  EXPECT_FALSE(e.whole());
  // The context must enclose the region, stay inside the crop, and cover less than half of it;
  // otherwise the whole crop would be rendered.
  EXPECT_LE(e.context.x, e.region.x);
  EXPECT_LE(e.context.y, e.region.y);
  EXPECT_GE(e.context.x + e.context.width, e.region.x + e.region.width);
  EXPECT_GE(e.context.y + e.context.height, e.region.y + e.region.height);
  EXPECT_GE(e.context.x, crop_px.x);
  EXPECT_LE(e.context.x + e.context.width, crop_px.x + crop_px.width);
  EXPECT_LT(2ull * e.context.width * e.context.height, 1ull * crop_px.width * crop_px.height);
  // The picture's size is part of the key, so equal rectangles in pictures of different sizes get
  // different keys.
  EXPECT_EQ(e.key()[12], w);
  EXPECT_EQ(e.key()[13], h);
}

TEST_F(Frame, TilesCoverTheRegion) {
  const std::uint32_t w = 6000, h = 4000;
  const ViewExtent view{std::nullopt, std::array{0.3f, 0.3f, 0.1f, 0.1f}, film};
  const RenderExtent e = render_extent(view, w, h, defaults.settings);
  ASSERT_FALSE(e.whole());
  // One piece, equal to the plain extent, comes back both for a default Tiling and when the held
  // flag is set although tiles are allowed.
  EXPECT_EQ(plan_render_pieces(view, w, h, defaults.settings, false, {}), std::vector{e}) << "tiling off";
  EXPECT_EQ(plan_render_pieces(view, w, h, defaults.settings, true, {true, 256}), std::vector{e}) << "held";

  const auto tiles = plan_render_pieces(view, w, h, defaults.settings, false, {true, 256});
  ASSERT_GT(tiles.size(), 1u);
  std::uint64_t covered = 0;
  for (const RenderExtent& t : tiles) {
    EXPECT_GE(t.region.x, e.region.x);
    EXPECT_LE(t.region.x + t.region.width, e.region.x + e.region.width);
    EXPECT_LE(t.region.width, 256u);
    // Cells are counted from the crop's edge, not the region's. A region starting at x = 1800
    // begins in cell 7, which ends at 2047, so its first tile is at most 248 wide.
    EXPECT_EQ((t.region.x - e.crop.x) / 256, (t.region.x + t.region.width - 1 - e.crop.x) / 256)
        << "a tile stays within one cell of the grid anchored at the crop";
    covered += std::uint64_t{t.region.width} * t.region.height;
  }
  // The tiles' areas must add up to the region's, summed in 64 bits.
  EXPECT_EQ(covered, std::uint64_t{e.region.width} * e.region.height);
}

}  // namespace
}  // namespace talvane::app
