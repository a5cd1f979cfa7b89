/*
 * Checks the arithmetic and texts behind the left column, with no drawing involved. The first
 * tests follow a column's height through column_caps, which limits the cards' section, into
 * plan_column, which places section, grip, dock, grip and sheet from top to bottom. The later ones
 * feed shot data and histograms to the functions that write the Info and Scopes cards' readings.
 * Missing data shows up as an empty string or an unset optional, and the cases mix it with NaN,
 * infinite and negative input.
 */
#include "sidebar/left/column.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "librawload/librawload.hpp"

namespace talvane::sidebar::left {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The column's plan at the design tokens, for a column from y 100 of height `h`.
struct Plan {
  // Kept beside the plan so that a test can hold section and dock to the room they were planned
  // with.
  ColumnCaps caps;
  ColumnPlan plan;
};
Plan plan_of(float h, std::optional<float> accordion, std::optional<float> presets, float content, float natural) {
  // The column starts at y 100 and not at 0, so a plan that took heights for positions would fail.
  const kit::Rect column{{0.0f, 100.0f}, {364.0f, 100.0f + h}};
  // The caps come first because plan_column takes them as input, and both calls must get the same
  // stored height.
  const ColumnCaps caps = column_caps(h, accordion);
  return {caps, plan_column(column, caps, accordion, presets, content, natural)};
}

TEST(LeftColumn, SharesTheHeightBetweenCardsDockAndSheet) {
  struct Case {
    const char* what;
    float height;
    std::optional<float> accordion, presets;
    // content is the cards' own height and natural the panel's. The dock adds 16 points to
    // natural, so a panel of 100 gives a dock of 116.
    float content, natural;
    float section, dock, sheet_height;
  };
  // The two grips of 20 and 8 points at the foot take 48, and the sheet gets what section and dock
  // leave: 900 - 48 - 402 - 250 = 200. A stored section height replaces the cards' own even when
  // it is larger, so 800 stored over cards of 402 shows 540. A stored NaN acts differently on the
  // two: the section takes cap, while the dock goes to 0 and not to its largest, 652 - 540 = 112.
  const Case cases[] = {
      // room 652, cap 540; the dock's largest is min(652 - 402, 360) = 250.
      {"the design example", 900.0f, {}, {}, 402.0f, 300.0f, 402.0f, 250.0f, 200.0f},
      {"a small panel keeps its natural height", 900.0f, {}, {}, 402.0f, 100.0f, 402.0f, 116.0f, 334.0f},
      {"no stored height: the cards' own, up to cap", 900.0f, {}, {}, 700.0f, 0.0f, 540.0f, 16.0f, 96.0f + 200.0f},
      {"a stored height above cap is shown as cap", 900.0f, 800.0f, {}, 402.0f, 0.0f, 540.0f, 16.0f, 296.0f},
      {"a stored height below the cards scrolls them", 900.0f, 100.0f, {}, 402.0f, 0.0f, 100.0f, 16.0f, 736.0f},
      {"a stored dock of 0 hides it", 900.0f, {}, 0.0f, 402.0f, 300.0f, 402.0f, 0.0f, 450.0f},
      {"a stored dock above its largest is held there", 900.0f, {}, 5000.0f, 402.0f, 0.0f, 402.0f, 250.0f, 200.0f},
      {"no number stored takes cap", 900.0f, kNaN, kNaN, 402.0f, 0.0f, 540.0f, 0.0f, 312.0f},
      // Under 248 points there is no room: both sections are 0 and the sheet takes the rest.
      {"a column under 248 points", 240.0f, {}, {}, 402.0f, 300.0f, 0.0f, 0.0f, 240.0f - 48.0f},
      {"a stored height in a short column", 240.0f, 120.0f, 50.0f, 402.0f, 300.0f, 0.0f, 0.0f, 192.0f},
  };
  for (const Case& c : cases) {
    const auto [caps, p] = plan_of(c.height, c.accordion, c.presets, c.content, c.natural);
    EXPECT_FLOAT_EQ(p.section, c.section) << c.what;
    EXPECT_FLOAT_EQ(p.dock, c.dock) << c.what;
    EXPECT_FLOAT_EQ(p.sheet.height(), c.sheet_height) << c.what;
    // The grips and the dock follow one another down the column; the sheet is inset.
    EXPECT_FLOAT_EQ(p.first_grip.min.y, 100.0f + p.section) << c.what;
    EXPECT_FLOAT_EQ(p.dock_rect.min.y, p.first_grip.max.y) << c.what;
    EXPECT_FLOAT_EQ(p.second_grip.min.y, p.dock_rect.max.y) << c.what;
    EXPECT_FLOAT_EQ(p.sheet.min.y, p.second_grip.max.y) << c.what;
    EXPECT_EQ(p.sheet.min.x, 8.0f) << c.what;
    EXPECT_EQ(p.sheet.max.x, 356.0f) << c.what;
    EXPECT_LE(p.section + p.dock, caps.room + 1e-3f) << c.what;
    // The sheet keeps at least 200 points as long as the column has the 248 that the sheet, grips
    // and foot need together. Below that the sheet itself shrinks.
    if (c.height >= 248.0f) EXPECT_GE(p.sheet.height(), 200.0f) << c.what;
  }
}

TEST(LeftColumn, RoomCapAndTrialHeight) {
  // The room is the height less 248, held at 0 from below.
  EXPECT_EQ(sections_room(900.0f), 652.0f);
  EXPECT_EQ(sections_room(248.0f), 0.0f);
  EXPECT_EQ(sections_room(10.0f), 0.0f) << "never negative";
  EXPECT_EQ(column_caps(900.0f, std::nullopt).cap, 540.0f) << "0.6 H below the room";
  EXPECT_EQ(column_caps(2000.0f, std::nullopt).cap, 1752.0f - 552.0f) << "0.6 H = 1200 below 1752";
  // trial is the stored height held between 0 and cap, so a saved value from a taller window or a
  // negative one still gives a usable section.
  EXPECT_EQ(column_caps(900.0f, 800.0f).trial, 540.0f);
  EXPECT_EQ(column_caps(900.0f, -5.0f).trial, 0.0f);
  EXPECT_EQ(column_caps(900.0f, 120.0f).trial, 120.0f);
}

TEST(LeftColumn, AGripDragStopsAtItsEnds) {
  // The arguments are the height shown, the drag and the upper end; the sum is held between 0 and
  // that end.
  EXPECT_EQ(grip_height(100.0f, 20.0f, 540.0f), 120.0f) << "moves the height shown this frame";
  EXPECT_EQ(grip_height(100.0f, -300.0f, 540.0f), 0.0f);
  EXPECT_EQ(grip_height(500.0f, 300.0f, 540.0f), 540.0f);
  EXPECT_EQ(grip_height(0.0f, 30.0f, 0.0f), 0.0f) << "no room: nothing to drag";
  // A drag that is not a number leaves the height as it was; added in, it would turn the height
  // into NaN.
  EXPECT_EQ(grip_height(50.0f, kNaN, 540.0f), 50.0f);
}

TEST(InfoCard, Readings) {
  struct Case {
    float value;
    std::optional<std::string> aperture, shutter, iso;
  };
  // One value goes through all three texts. Apertures are rounded to a tenth and lose a trailing
  // zero, so 1.96 reads f/2. Times under a second become one over the rounded reciprocal: 0.3
  // gives 3.33 and reads 1/3. Longer times and ISO are rounded to whole numbers, and an ISO of 0.5
  // goes to 0, not up to 1. Zero, negative and non-finite values give no text.
  const Case cases[] = {
      {5.6f, "f/5.6", "6s", "6"},
      {11.0f, "f/11", "11s", "11"},
      {1.96f, "f/2", "2s", "2"},
      {2.8f, "f/2.8", "3s", "3"},
      {1.0f, "f/1", "1s", "1"},
      {0.5f, "f/0.5", "1/2", "0"},
      {0.3f, "f/0.3", "1/3", "0"},
      {0.008f, "f/0", "1/125", "0"},
      {0.0f, {}, {}, {}},
      {-2.0f, {}, {}, {}},
      {kInf, {}, {}, {}},
      {kNaN, {}, {}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(aperture_text(c.value), c.aperture) << c.value;
    EXPECT_EQ(shutter_text(c.value), c.shutter) << c.value;
    EXPECT_EQ(iso_text(c.value), c.iso) << c.value;
  }
  EXPECT_EQ(iso_text(400.0f), "400");
}

TEST(InfoCard, BadgesAndTheSecondLine) {
  EXPECT_EQ(extension_badge("IMG_0001.raf"), "RAF");
  EXPECT_EQ(extension_badge("scan.final.Tiff"), "TIFF") << "after the last dot";
  EXPECT_EQ(extension_badge("README"), "");
  EXPECT_EQ(extension_badge("odd."), "");
  EXPECT_EQ(extension_badge(""), "");

  // The same shot is filled in step by step, so the order of the checks matters: first no size,
  // then a width alone, then both. A size counts only when neither side is 0.
  librawload::ShotInfo shot;
  EXPECT_EQ(megapixel_badge(nullptr), "");
  EXPECT_EQ(megapixel_badge(&shot), "") << "no size";
  EXPECT_EQ(pixel_size_text(&shot), std::nullopt);
  EXPECT_EQ(info_summary(&shot), "");
  EXPECT_EQ(capture_time_text(&shot), std::nullopt) << "a timestamp of 0";
  shot.width = 6000;
  EXPECT_EQ(megapixel_badge(&shot), "") << "a height of 0";
  EXPECT_EQ(pixel_size_text(&shot), std::nullopt);
  shot.height = 4000;
  shot.timestamp = 1700000000;
  // 6000 x 4000 is 24000000 pixels, shown in whole millions.
  EXPECT_EQ(megapixel_badge(&shot), "24MP");
  EXPECT_EQ(pixel_size_text(&shot), "6000 x 4000");
  EXPECT_EQ(info_summary(&shot), "6000 x 4000");
  EXPECT_EQ(capture_time_text(&shot), "2023-11-14 22:13:20") << "no time zone";
  shot.timestamp = -5;
  EXPECT_EQ(capture_time_text(&shot), std::nullopt);
  EXPECT_EQ(info_summary(nullptr), "");
}

TEST(InfoCard, BodyAndLensShareTheirBlock) {
  using P = std::pair<float, float>;
  EXPECT_EQ(pair_widths(100.0f, 120.0f, 300.0f), (P{100.0f, 120.0f})) << "both fit";
  // Only the longer text gives way: it gets what the shorter one leaves, 300 - 100 = 200. When
  // both exceed half of the 300, each gets 150.
  EXPECT_EQ(pair_widths(100.0f, 250.0f, 300.0f), (P{100.0f, 200.0f})) << "the short body keeps its width";
  EXPECT_EQ(pair_widths(250.0f, 100.0f, 300.0f), (P{200.0f, 100.0f})) << "the short lens keeps its width";
  EXPECT_EQ(pair_widths(400.0f, 500.0f, 300.0f), (P{150.0f, 150.0f})) << "both long: halves";
}

// A luma histogram of 980 counts in bin 113 (linear 0.1653) and 20 in bin 255: its mean
// is 0.182, a fiftieth of it clipped.
Histogram middle_grey() {
  Histogram h{};
  // 20 of the 1000 counts are in the last bin, which makes the 2.0% clipped. The mean of 0.182
  // reads as +0.0 EV.
  h[113] = 980;
  h[255] = 20;
  return h;
}

TEST(ScopesCard, Readouts) {
  auto line = [](const Histogram* h, std::string_view as_shot) {
    std::string out;
    // The separator goes in front of each readout but the first, so a dropped readout leaves no
    // stray dot in the line.
    for (const Readout& r : scope_readouts(h, as_shot)) out += (out.empty() ? "" : " · ") + r.value + " " + std::string(r.label);
    return out;
  };
  const Histogram grey = middle_grey();
  EXPECT_EQ(line(&grey, "5200K"), "2.0% clipped · +0.0 EV mean · 5200K as shot");
  EXPECT_EQ(line(&grey, ""), "2.0% clipped · +0.0 EV mean") << "no as-shot text";
  // A histogram without counts has no total to divide by, so it is treated like a null one and the
  // as-shot text stands alone.
  const Histogram empty{};
  EXPECT_EQ(line(&empty, "5200K"), "5200K as shot") << "no counts: neither clipped nor EV mean";
  EXPECT_EQ(line(nullptr, "5200K"), "5200K as shot");
  EXPECT_EQ(line(nullptr, ""), "");
  Histogram dark{};
  dark[0] = 10;
  // Were the level of bin 0 zero, the mean would be 0 and its logarithm would have no finite
  // value.
  EXPECT_EQ(ev_mean_text(&dark), "-10.2") << "every bin's level is above 0";
  Histogram white{};
  white[255] = 7;
  EXPECT_EQ(clipped_text(&white), "100.0%");
  EXPECT_EQ(scopes_summary(&white), "100.0%");
  EXPECT_EQ(scopes_summary(&empty), "");
  EXPECT_EQ(scopes_summary(nullptr), "");
}

TEST(ScopesCard, TheScaleLeavesTheEndBinsOut) {
  std::vector<float> v(256, 0.0f);
  // If the end bins counted, the scale would be the root of 900, or 30. Left out, they let the
  // lower limit of 1 show, which also keeps a later division by the scale from meeting zero.
  v[0] = 400.0f;
  v[255] = 900.0f;
  EXPECT_EQ(scope_norm({v}), 1.0f) << "only end bins: at least 1";
  // Bin 254 is the last that counts. Its 80 is above the 25 in bin 128, so the scale is the square
  // root of 80, about 8.94.
  v[254] = 5.0f * 16.0f;
  v[128] = 25.0f;
  EXPECT_FLOAT_EQ(scope_norm({v}), std::sqrt(80.0f));
  std::vector<float> other(256, 0.0f);
  other[3] = 100.0f;
  // The largest count across both curves is 100, whose root is 10, so curves drawn together share
  // one scale.
  EXPECT_FLOAT_EQ(scope_norm({v, other}), 10.0f) << "over all curves";
  EXPECT_EQ(scope_norm({}), 1.0f);
}

}  // namespace
}  // namespace talvane::sidebar::left
