/*
 * Checks the embedded icon drawings, their rasters and the textures cached from them. The first
 * tests walk the embedded set and hold its files to the form the rasteriser expects, the next ones
 * read single pixels of rasterise_icon's output, and the last two follow painting through the
 * cache. Rasters are four bytes a pixel with alpha last, so a pixel's coverage is at (row * width
 * + column) * 4 + 3. The cache tests read the context's list of textures, which keeps an entry for
 * a freed texture with its alive flag cleared.
 */
#include "sidebar/icons/icons.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>

#include "embedded/icon_files.hpp"
#include "ui/kit/headless.hpp"

namespace talvane::sidebar::icons {
namespace {

// Coverage by pixel: the alpha bytes.
std::vector<std::uint8_t> coverage(const kit::ColorImage& image) {
  // Alpha is the fourth byte of a pixel, so the walk starts at 3 and steps by 4.
  std::vector<std::uint8_t> a;
  for (std::size_t i = 3; i < image.rgba.size(); i += 4) a.push_back(image.rgba[i]);
  return a;
}

TEST(Icons, TheSetHoldsEightySixWhiteDrawingsInByteOrder) {
  const auto entries = embedded::ICON_FILES.entries();
  ASSERT_EQ(entries.size(), 86u);
  EXPECT_TRUE(std::is_sorted(entries.begin(), entries.end(), [](auto& a, auto& b) { return a.path < b.path; }));
  std::size_t bytes = 0;
  for (const auto& e : entries) {
    const auto file = embedded::ICON_FILES.get(e.path);
    ASSERT_TRUE(file) << e.path;
    const std::string svg(file->data.begin(), file->data.end());
    EXPECT_NE(svg.find("viewBox=\"0 0 256 256\""), std::string::npos) << e.path;
    EXPECT_EQ(svg.find("currentColor"), std::string::npos) << e.path << " is white, not the text colour";
    bytes += svg.size();
    // rasterise_icon adds the extension itself, so the four characters of ".svg" are cut from the
    // path first.
    EXPECT_TRUE(rasterise_icon(e.path.substr(0, e.path.size() - 4), 24, 24, false)) << e.path;
  }
  EXPECT_LT(bytes, 60000u);
}

// The package's drawings carry a second tone, an area painted at a fifth of the glyph's
// strength; the three fill drawings and our two rectangles are single-toned. The lighter
// area shows in the raster as coverage well below the glyph's full strength.
TEST(Icons, PackageDrawingsCarryTheirTwentyPercentArea) {
  std::size_t two_toned = 0;
  for (const auto& e : embedded::ICON_FILES.entries()) {
    const auto file = embedded::ICON_FILES.get(e.path);
    ASSERT_TRUE(file) << e.path;
    const std::string svg(file->data.begin(), file->data.end());
    // The exempt drawings are told by name alone: a new single-toned file needs one of these two
    // forms, or the opacity check fails for it. The set's 86 files less these 5 leave the 81
    // counted below.
    const bool own = e.path.starts_with("rectangle-") || e.path.ends_with("-fill.svg");
    EXPECT_EQ(svg.find("opacity=\"0.2\"") != std::string::npos, !own) << e.path;
    two_toned += own ? 0 : 1;
  }
  EXPECT_EQ(two_toned, 81u);
  // "x" fills its square at 0.2 behind the cross: the pixel between two arms is a fifth covered.
  const auto x = rasterise_icon("x", 64, 64, false);
  ASSERT_TRUE(x);
  // Row 32, column 14 of a 64-pixel raster. A fifth of 255 is 51, and 3 levels are allowed for
  // rounding.
  const std::uint8_t between = x->rgba[(32 * 64 + 14) * 4 + 3];
  EXPECT_NEAR(between, 51, 3);
}

TEST(Icons, RasterIsPremultipliedWhiteAndNamesAreExact) {
  const auto check = rasterise_icon("check", 32, 32, false);
  ASSERT_TRUE(check);
  EXPECT_EQ(check->width, 32u);
  EXPECT_EQ(check->rgba.size(), 32u * 32u * 4u);
  const auto a = coverage(*check);
  EXPECT_GT(*std::max_element(a.begin(), a.end()), 200);
  EXPECT_GT(std::count(a.begin(), a.end(), 0), 100) << "the margin stays clear";
  // In premultiplied white a colour channel equals alpha: a pixel at alpha 200 holds red 200. An
  // unmultiplied raster would hold 255 there and fail.
  for (std::size_t i = 0; i < check->rgba.size(); i += 4) ASSERT_EQ(check->rgba[i], check->rgba[i + 3]) << "white";

  // A name with its extension gets a second one; lookups are byte-exact.
  EXPECT_FALSE(rasterise_icon("check.svg", 32, 32, false));
  EXPECT_FALSE(rasterise_icon("Check", 32, 32, false));
  EXPECT_FALSE(rasterise_icon("checks", 32, 32, false));
  // In each pair the second name is the start of the first, so a lookup by prefix could return one
  // drawing for both.
  for (const auto& [first, second] :
       {std::pair{"check-square", "check"}, std::pair{"eye-slash", "eye"}, std::pair{"push-pin-simple", "push-pin"}}) {
    const auto x = rasterise_icon(first, 24, 24, false), y = rasterise_icon(second, 24, 24, false);
    ASSERT_TRUE(x && y) << first;
    EXPECT_NE(x->rgba, y->rgba) << first << " and " << second << " are different drawings";
  }
}

TEST(Icons, FitFillsTheRasterWithTheContent) {
  const auto stretched = rasterise_icon("x", 64, 64, false);
  const auto fitted = rasterise_icon("x", 64, 64, true);
  ASSERT_TRUE(stretched && fitted);
  // The x's arms reach into the corners only when its content is scaled to the raster.
  auto corner = [](const kit::ColorImage& im) { return im.rgba[(2 * 64 + 2) * 4 + 3]; };
  EXPECT_EQ(corner(*stretched), 0);
  EXPECT_GT(corner(*fitted), 0);
}

TEST(Icons, SizesOutsideTheBoundsGiveNoRaster) {
  struct Case {
    std::uint32_t w, h;
    bool raster;
  };
  // The side limit is tried at its value and one past it, on each axis. 2048 x 2048, or 4194304
  // pixels, still gives a raster and one more column does not. The largest 32-bit width has to be
  // refused too, not wrap round to a small size.
  for (const Case c : {Case{0, 16, false}, Case{16, 0, false}, Case{1, 1, true}, Case{kMaxIconSide, 1, true},
                       Case{kMaxIconSide + 1, 1, false}, Case{1, kMaxIconSide + 1, false},
                       Case{2048, 2048, true}, Case{2049, 2048, false},
                       Case{std::numeric_limits<std::uint32_t>::max(), 1, false}})
    EXPECT_EQ(rasterise_icon("check", c.w, c.h, false).has_value(), c.raster) << c.w << "x" << c.h;
}

TEST(Icons, PixelSizeOfARect) {
  EXPECT_EQ(icon_pixels(16.0f, 2.0f), 32u);
  // 10.25 x 2 is 20.5, which goes up to 21, where rounding halves to even would give 20. Zero,
  // negative and NaN sizes become 1, so a rect without area still asks for a valid raster, and a
  // size too large for the type is held at its maximum.
  EXPECT_EQ(icon_pixels(10.25f, 2.0f), 21u) << "halves away from zero";
  EXPECT_EQ(icon_pixels(0.0f, 2.0f), 1u);
  EXPECT_EQ(icon_pixels(-5.0f, 1.0f), 1u);
  EXPECT_EQ(icon_pixels(std::numeric_limits<float>::quiet_NaN(), 1.0f), 1u);
  EXPECT_EQ(icon_pixels(1e30f, 1.0f), std::numeric_limits<std::uint32_t>::max());
}

TEST(Icons, PaintingUsesOneTexturePerNameSizeAndFit) {
  // At a scale of 2 the 16-point rect below needs 32 pixels, which is the size in the texture's
  // name.
  kit::HeadlessContext h({400.0f, 300.0f}, 2.0f);
  auto paint = [&](kit::Rect rect, std::string_view name, bool fit) {
    h.run_ui([&](kit::Ui& ui) { paint_icon(ui, rect, name, kit::kWhite, fit); });
  };
  const kit::Rect rect{{10.0f, 10.0f}, {26.0f, 26.0f}};
  paint(rect, "check", false);
  paint(rect, "check", false);
  ASSERT_EQ(h.textures().size(), 1u);
  EXPECT_EQ(h.textures()[0].name, "icon:check:32x32");
  EXPECT_EQ(h.textures()[0].image.width, 32u);
  paint(rect, "check", true);
  EXPECT_EQ(h.textures().size(), 2u) << "fit on and off are two rasters";
  // No width and a height of -5 both become 1 pixel, hence the 1x1 texture.
  paint(kit::Rect{{10.0f, 10.0f}, {10.0f, 5.0f}}, "check", false);
  EXPECT_EQ(h.textures().back().name, "icon:check:1x1");
  paint(rect, "no-such-icon", false);
  paint(rect, "no-such-icon", false);
  EXPECT_EQ(h.textures().size(), 3u) << "an unknown name fills nothing";
}

TEST(Icons, TheCacheIsBoundedAndDropsTheLeastRecentlyUsed) {
  kit::HeadlessContext h;
  // The byte bound of 1 MiB is out of reach here, since a 13 x 13 raster takes 676 bytes, so the
  // count of 3 alone decides what is dropped.
  IconCache cache(3, std::size_t{1} << 20);
  // Each use runs a frame of its own, so a texture dropped in it is already freed when the checks
  // follow.
  auto use = [&](std::uint32_t side) {
    std::optional<kit::TextureHandle> t;
    h.run([&](kit::Context& ctx) { t = cache.texture(ctx, "check", side, side, false); });
    return t;
  };
  use(10);
  use(11);
  use(12);
  use(10);  // 11 is now the oldest
  use(13);
  EXPECT_EQ(cache.size(), 3u);
  EXPECT_EQ(h.live_textures(), 3u) << "the dropped raster's texture is freed after its frame";
  for (const auto& t : h.textures()) {
    if (t.name == "icon:check:11x11") {
      EXPECT_FALSE(t.alive);
    }
  }
  // Dropped textures stay in the list, so an unchanged length means that no raster was made again.
  const std::size_t made = h.textures().size();
  use(10);
  EXPECT_EQ(h.textures().size(), made) << "10 stayed";

  // The byte bound: a raster of 64 x 64 is 16 KiB; two fit in 40 KiB.
  IconCache small(100, 40 * 1024);
  h.run([&](kit::Context& ctx) {
    // The five heights make five different rasters of 16384 to 17408 bytes, all in one frame. The
    // last two take 17152 + 17408 = 34560 bytes; the one before would bring that to 51456, over
    // the bound of 40960.
    for (std::uint32_t i = 0; i < 5; ++i) small.texture(ctx, "check", 64, 64 + i, false);
  });
  EXPECT_EQ(small.size(), 2u);
  EXPECT_LE(small.bytes(), 40u * 1024u);
}

}  // namespace
}  // namespace talvane::sidebar::icons
