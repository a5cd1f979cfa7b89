/*
 * Tests the rectangle arithmetic behind rendering part of a picture. A relative crop becomes a
 * pixel extent, which can be clamped, split into tiles on the frame's grid, or cut from a develop
 * through a cache. For a region render, the stage records give a margin, from the sum of their
 * reaches, and a grid, from the common multiple of their decimation; the region is grown by the
 * one and aligned to the other, or declined. Previews for a zoom have a cache of their own and
 * report on the error stream.
 */
#include "imageload/extent.hpp"

#include <gtest/gtest.h>

#include <cstdio>

#include "film_simulation/core/stage_base.hpp"
#include "film_simulation/stages/optical_stage.hpp"
#include "imageload/imageload.hpp"

namespace talvane {
namespace {

using film_simulation::ReachContext;
using film_simulation::SettingsBox;
using film_simulation::SettingsList;
using film_simulation::stages::OpticalSettings;
using imageload::Develop;
using imageload::HostFrame;
using settings::ResolutionMode;

TEST(Extent, FromCropClampAndPoint) {
  struct Crop {
    std::array<float, 4> crop;
    std::uint32_t w, h;
    Extent expected;
  };
  // Rows in turn: the whole frame; an origin at 9.999 that is cut to 9, with the width of 5 held
  // to the 1 pixel left; plain fractions, 0.25 of 100 being 25; and a negative origin moved to 0,
  // a zero width raised to 1 and a height of 20 held to 10.
  const Crop crops[] = {
      {{0, 0, 1, 1}, 6000, 4000, {0, 0, 6000, 4000}},
      {{0.9999f, 0.9999f, 0.5f, 0.5f}, 10, 10, {9, 9, 1, 1}},
      {{0.25f, 0.5f, 0.5f, 0.25f}, 100, 40, {25, 20, 50, 10}},
      {{-0.5f, 0, 0, 2}, 10, 10, {0, 0, 1, 10}},
  };
  for (const Crop& c : crops)
    EXPECT_EQ(Extent::from_crop(c.crop, c.w, c.h), c.expected) << debug_text(Extent::from_crop(c.crop, c.w, c.h));

  // Clamping leaves at least one pixel: width 0 becomes 1, and an origin past the frame moves to
  // its last pixel. The outer parentheses keep the commas in the braces from splitting the macro's
  // arguments.
  EXPECT_EQ((Extent{3, 4, 0, 2}.clamp_to(10, 10)), (Extent{3, 4, 1, 2}));
  EXPECT_EQ((Extent{50, 60, 8, 8}.clamp_to(10, 20)), (Extent{9, 19, 1, 1}));
  EXPECT_EQ((Extent{2, 2, 100, 100}.clamp_to(10, 20)), (Extent{2, 2, 8, 18}));

  const Extent e{10, 20, 4, 3};
  // Fraction 1 stays on the last pixel: the offset is held to the side less 1, so 4 columns from
  // 10 end at 13, not 14, and 3 rows from 20 end at 22.
  EXPECT_EQ(e.point_at(1.0f, 1.0f), (std::pair<std::uint64_t, std::uint64_t>{13, 22}));
  EXPECT_EQ(e.point_at(0.0f, 0.0f), (std::pair<std::uint64_t, std::uint64_t>{10, 20}));
  EXPECT_EQ(e.point_at(0.5f, 0.5f), (std::pair<std::uint64_t, std::uint64_t>{12, 21}));
  EXPECT_EQ(debug_text(e), "Extent { x: 10, y: 20, width: 4, height: 3 }");
}

// The suite's name ends in DeathTest so that GoogleTest runs it before the others, ahead of tests
// that may start threads. The texts are matched as regular expressions.
TEST(ExtentDeathTest, FramesWithoutPixelsStopTheProgram) {
  EXPECT_DEATH(Extent::from_crop({0, 0, 1, 1}, 0, 10), "min > max. min = 1, max = 0");
  EXPECT_DEATH((Extent{0, 0, 0, 1}.point_at(0.5f, 0.5f)), "min > max, or either was NaN. min = 0.0, max = -1.0");
}

TEST(Extent, TilesCoverTheRegionOnTheFramesGrid) {
  const Extent frame{0, 0, 600, 300};
  // A region ending exactly on a tile boundary adds no further tile.
  const auto exact = tile_extents(256, {0, 0, 512, 256}, frame);
  ASSERT_EQ(exact.size(), 2u);
  EXPECT_EQ(exact[1], (Extent{256, 0, 256, 256}));
  // The last tile of a side that is no multiple of 256 is narrower; rows come first.
  const auto all = tile_extents(256, frame, frame);
  ASSERT_EQ(all.size(), 6u);
  EXPECT_EQ(all[2], (Extent{512, 0, 88, 256}));
  EXPECT_EQ(all[3], (Extent{0, 256, 256, 44}));
  // Anchored at the frame's corner.
  const auto shifted = tile_extents(100, {150, 20, 10, 10}, {40, 10, 300, 100});
  // Tile columns start at 40, 140 and 240, counted from the frame's x of 40, so a region from 150
  // to 160 lies in the one at 140. Counted from 0, the tile would start at 100 instead.
  ASSERT_EQ(shifted.size(), 1u);
  EXPECT_EQ(shifted[0], (Extent{140, 10, 100, 100}));
  EXPECT_TRUE(tile_extents(1, {5, 5, 0, 3}, frame).empty());
}

HostFrame numbered(std::size_t w, std::size_t h) {
  HostFrame f = HostFrame::uninitialised(w, h);
  // Each value is its own index, so one value of a crop tells which row, column and channel of the
  // source it came from.
  for (std::size_t i = 0; i < f.value_count(); ++i) f.values()[i] = static_cast<float>(i);
  return f;
}

TEST(CropDevelop, CutsCachesAndCarriesTheThumbnail) {
  const auto develop = Develop::from_host(numbered(8, 6));
  CropCache cache;
  const auto crop = crop_develop(develop, {2, 1, 3, 2}, cache);
  ASSERT_EQ(crop->develop->width(), 3u);
  ASSERT_EQ(crop->develop->height(), 2u);
  EXPECT_EQ(crop->develop->host()->at(0, 0, 0), develop->host()->at(1, 2, 0));
  EXPECT_EQ(crop->develop->host()->at(1, 2, 2), develop->host()->at(2, 4, 2));
  EXPECT_EQ(crop->frame_width, 8u);
  EXPECT_EQ(crop->frame_height, 6u);
  EXPECT_EQ(crop->x, 2u);
  EXPECT_EQ(crop->y, 1u);
  EXPECT_EQ(crop->develop->thumbnail(), develop->thumbnail()) << "the crop meters with its source's thumbnail";

  EXPECT_EQ(crop_develop(develop, {2, 1, 3, 2}, cache), crop) << "the same extent answers from the cache";
  const auto whole = crop_develop(develop, {0, 0, 8, 6}, cache);
  EXPECT_NE(whole, crop);
  EXPECT_EQ(whole->develop->width(), 8u);
  EXPECT_EQ(whole->develop, develop) << "the whole frame is shared, not copied";
  EXPECT_NE(crop->develop->host(), develop->host()) << "a part is a copy";
  // An extent reaching past the frame is cut at its edge.
  const auto past = crop_develop(develop, {6, 4, 10, 10}, cache);
  EXPECT_EQ(past->develop->width(), 2u);
  EXPECT_EQ(past->develop->height(), 2u);
}

// What `run` prints on the error stream; the standard output must stay empty.
std::string captured_stderr(const std::function<void()>& run) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  run();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  return err;
}

TEST(PreviewForZoom, LevelOfTheZoomNeverFinerThanTheSetting) {
  const auto develop = Develop::from_host(HostFrame::zeros(320, 160));
  struct Case {
    float zoom;
    ResolutionMode setting;
    std::uint32_t width;
    const char* line;
  };
  // The level is the coarsest halving that is not below the zoom: 0.3 lies between 1/4 and 1/2 and
  // takes 1/2, so 320 becomes 160; 0.05 takes 1/16 and gives 20.
  const Case cases[] = {
      {0.3f, ResolutionMode::Full, 160, "[zoom] 0.3 device px a source px -> working render at 1/2 of Full\n"},
      {0.05f, ResolutionMode::Full, 20, "[zoom] 0.05 device px a source px -> working render at 1/16 of Full\n"},
      {1.0f, ResolutionMode::Full, 320, "[zoom] 1 device px a source px -> working render at Full of Full\n"},
      // The develop is made at 1/4; zoom 1 still gives 1/4, zoom 1/8 halves it.
      {1.0f, ResolutionMode::Quarter, 320, "[zoom] 1 device px a source px -> working render at 1/4 of 1/4\n"},
      {0.125f, ResolutionMode::Quarter, 160, "[zoom] 0.125 device px a source px -> working render at 1/8 of 1/4\n"},
  };
  for (const Case& c : cases) {
    PreviewCache cache;
    std::shared_ptr<const Develop> first;
    EXPECT_EQ(captured_stderr([&] { first = preview_for_zoom(cache, c.setting, develop, c.zoom); }), c.line);
    EXPECT_EQ(first->width(), c.width) << c.zoom;
    std::shared_ptr<const Develop> second;
    // The second zoom differs but stays on the same level: 0.3 becomes 0.2701, still above 1/4,
    // and 0.125 becomes 0.1126, still above 1/16. The cache must hand back the same picture.
    EXPECT_EQ(captured_stderr([&] { second = preview_for_zoom(cache, c.setting, develop, c.zoom * 0.9f + 0.0001f); }),
              "")
        << "the same level prints once";
    EXPECT_EQ(second, first);
  }
}

// A stage record with a given reach and decimation grid.
struct Reaching {
  static constexpr std::string_view stage_name = "Reaching";
  float reach_px = 0.0f;
  std::uint32_t grid = 1;
  // Doubling under the quality flag lets a test see from the margin alone which mode roi_grid put
  // into the context. stages_of sets that mode through enable_fast_optical.
  float reach(const ReachContext& frame) const { return reach_px * (frame.quality ? 2.0f : 1.0f); }
  std::uint32_t decimation_grid(const ReachContext&) const { return grid; }
  template <class V>
  void visit(V& v) {
    using record::field;
    v(field(reach_px, "reach_px"));
    v(field(grid, "grid"));
  }
};

SettingsList stages_of(std::initializer_list<Reaching> records, bool with_optical = true, bool fast = true) {
  SettingsList list;
  if (with_optical) {
    OpticalSettings optical;
    optical.enable_fast_optical = fast;
    list.push_back(std::make_unique<SettingsBox<OpticalSettings>>(optical));
  }
  for (const Reaching& r : records) list.push_back(std::make_unique<SettingsBox<Reaching>>(r));
  return list;
}

TEST(RoiGrid, GridOfTheStagesAndTheirReach) {
  const Extent region{100, 100, 50, 50};
  // Grids 4 and 6 make 12; the reaches 2.5 + 3.25 round up to 6 (doubled in quality mode).
  const auto stages = stages_of({{2.5f, 4}, {3.25f, 6}, {0.0f, 0}});
  const auto plan = roi_grid(stages, 1000, 800, nullptr, std::nullopt, region);
  ASSERT_TRUE(plan.has_value());
  // The common multiple of 4 and 6; the third record's grid of 0 takes no part. The margin below
  // is the sum 5.75 rounded up once, where rounding each reach first would give 3 + 4 = 7.
  EXPECT_EQ(plan->grid, 12u);
  EXPECT_EQ(plan->margin, 6u);
  EXPECT_EQ(plan->region, region);
  EXPECT_EQ(roi_grid(stages_of({{2.5f, 4}, {3.25f, 6}}, true, false), 1000, 800, nullptr, std::nullopt, region)->margin,
            12u);
  EXPECT_EQ(roi_grid(stages, 1000, 800, nullptr, 40u, region)->margin, 40u) << "a given margin wins";
  EXPECT_FALSE(roi_grid(stages_of({{2.5f, 4}}, false), 1000, 800, nullptr, std::nullopt, region).has_value())
      << "no optical settings, no plan";
}

TEST(RoiGrid, DeclinesGridsTooCoarseForTheFrame) {
  const auto stages = stages_of({{0.0f, 64}});
  std::optional<RoiPlan> plan;
  const std::string printed = captured_stderr([&] { plan = roi_grid(stages, 1000, 600, nullptr, std::nullopt, {}); });
  EXPECT_FALSE(plan.has_value());  // 0.06 x 1000 = 60 < 64
  EXPECT_EQ(printed,
            "[roi] declined: these settings decimate onto a grid of 64 px, which is too coarse a phase for a "
            "rectangle of a 1000 px frame to sit on. Rendering the whole frame.\n");
  EXPECT_TRUE(roi_grid(stages, 1200, 2000, nullptr, std::nullopt, {}).has_value()) << "the longer side counts";
}

TEST(PlanRoi, GrowsTheRegionAndAlignsItToTheGrid) {
  EXPECT_EQ(plan_roi({{100, 100, 50, 50}, 10, 8}, 1000, 800),
            "[roi] 50x50 at (100, 100), margin 10 on a grid of 8 -> renders 72x72 at (88, 88) of 1000x800");
  struct Case {
    RoiPlan plan;
    Extent renders;
  };
  // Each region is held to the frame, grown by the margin, then widened outwards to grid lines. In
  // the fourth row 990 to 1000 grows to 986 to 1000, and 986 moves down to 984, a multiple of 8,
  // which gives a width of 16.
  const Case cases[] = {
      {{{100, 100, 50, 50}, 10, 8}, {88, 88, 72, 72}},
      {{{100, 100, 50, 50}, 10, 1}, {90, 90, 70, 70}},
      {{{5, 5, 10, 10}, 20, 1}, {0, 0, 35, 35}},              // the margin stops at the frame
      {{{990, 790, 50, 50}, 4, 8}, {984, 784, 16, 16}},       // clamped into the frame, aligned
      {{{2000, 0, 0, 10}, 0, 1}, {999, 0, 1, 10}},            // beyond the frame: its last column
      {{{0, 0, 1000, 800}, 10, 8}, {0, 0, 1000, 800}},
  };
  for (const Case& c : cases) EXPECT_EQ(roi_render_rect(c.plan, 1000, 800), c.renders) << plan_roi(c.plan, 1000, 800);
}

TEST(RoiWithMargin, RegionInPictureCoordinatesOrNoneWhenNotWorthIt) {
  const auto stages = stages_of({{9.5f, 8}});  // margin 10, grid 8
  const ReachContext context{nullptr, 6.0f, 1000, false};
  const Extent frame{200, 100, 1000, 800};
  const auto r = roi_with_margin({100, 100, 50, 50}, frame, 1400, 1000, stages, context);
  ASSERT_TRUE(r.has_value());
  // Regions come in relative to the frame and go out in picture coordinates: 88 + 200 = 288 and 88
  // + 100 = 188. The rectangle without margin travels along in roi, moved by the same amount.
  EXPECT_EQ(r->region, (Extent{288, 188, 72, 72}));
  EXPECT_EQ(r->roi, (Extent{300, 200, 50, 50}));
  EXPECT_EQ(r->frame, frame);
  EXPECT_EQ(r->picture_width, 1400u);
  EXPECT_EQ(r->picture_height, 1000u);
  EXPECT_FALSE(roi_with_margin({0, 0, 700, 600}, frame, 1400, 1000, stages, context).has_value())
      << "half the frame or more renders whole";
  const auto bare = roi_with_margin({10, 10, 5, 5}, {0, 0, 100, 100}, 100, 100, {}, context);
  ASSERT_TRUE(bare.has_value());
  EXPECT_EQ(bare->region, (Extent{10, 10, 5, 5})) << "no stages: no margin, no grid";
}

TEST(NoRenderRan, Text) { EXPECT_EQ(no_render_ran(), "no render ran"); }

}  // namespace
}  // namespace talvane
