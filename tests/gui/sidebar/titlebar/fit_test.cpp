// The title bar's fit ladder over made-up widths: each stage wins exactly from its own
// total, ties fit, and pins go from the right end.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "sidebar/titlebar/fit.hpp"

namespace talvane::sidebar::titlebar {
namespace {

// lead 82, history 65, folder 100, title 150, divider 9, button 36, zoom 60, pill 90,
// gap 8: everything but the pins and the optional items costs 338 + 108 for three buttons.
BarWidths widths(float bar, std::span<const float> pins) {
  return {.bar = bar, .lead = 82, .history = 65, .folder = 100, .title = 150, .divider = 9, .button = 36,
          .zoom = 60, .export_ = 90, .gap = 8, .pins = pins};
}

struct LadderCase {
  float bar;
  int stage;
  std::size_t pins;
  bool history, folder, zoom, overflow, roomy;
};

TEST(TitleBarFit, EachStageWinsFromItsOwnTotal) {
  constexpr std::array<float, 3> pins{50, 50, 50};
  const LadderCase cases[] = {
      {2000, 1, 3, true, true, true, false, true},   {830, 1, 3, true, true, true, false, true},
      {829.9f, 2, 3, false, true, true, false, true}, {765, 2, 3, false, true, true, false, true},
      {764, 3, 3, false, false, true, false, true},  {665, 3, 3, false, false, true, false, true},
      {664, 3, 2, false, false, true, false, true},  {615, 3, 2, false, false, true, false, true},
      {614, 4, 1, false, false, true, false, true},  {565, 4, 1, false, false, true, false, true},
      {564, 5, 1, false, false, false, false, true}, {505, 5, 1, false, false, false, false, true},
      {504, 6, 0, false, false, false, false, true}, {455, 6, 0, false, false, false, false, true},
      {454, 7, 0, false, false, false, true, true},  {383, 7, 0, false, false, false, true, true},
      {382, 7, 0, false, false, false, true, false}, {0, 7, 0, false, false, false, true, false},
  };
  for (const LadderCase& c : cases) {
    const BarLayout l = fit_bar(widths(c.bar, pins));
    EXPECT_EQ(l.stage, c.stage) << c.bar;
    EXPECT_EQ(l.pin_count, c.pins) << c.bar;
    EXPECT_EQ(l.show_history, c.history) << c.bar;
    EXPECT_EQ(l.show_folder, c.folder) << c.bar;
    EXPECT_EQ(l.show_zoom, c.zoom) << c.bar;
    EXPECT_EQ(l.overflow, c.overflow) << c.bar;
    EXPECT_EQ(l.roomy_export, c.roomy) << c.bar;
  }
}

TEST(TitleBarFit, WithoutPinsStageFourKeepsNone) {
  const BarLayout l = fit_bar(widths(515, {}));  // 338 + 9 + 60 + 108
  EXPECT_EQ(l.stage, 4);
  EXPECT_EQ(l.pin_count, 0u);
  EXPECT_TRUE(l.show_zoom);
}

TEST(TitleBarFit, WideFirstPinsDropFromTheRightOneAtATime) {
  const std::vector<float> pins{120, 40, 40, 40};
  // Stage 3 with every pin: 338 + 240 + 9 + 60 + 108 = 755; each pin less takes 40.
  EXPECT_EQ(fit_bar(widths(755, pins)).pin_count, 4u);
  EXPECT_EQ(fit_bar(widths(754, pins)).pin_count, 3u);
  EXPECT_EQ(fit_bar(widths(675, pins)).pin_count, 2u);
  const BarLayout one = fit_bar(widths(635, pins));
  EXPECT_EQ(one.stage, 4);
  EXPECT_EQ(one.pin_count, 1u) << "the first pin stays, however wide";
}

}  // namespace
}  // namespace talvane::sidebar::titlebar
