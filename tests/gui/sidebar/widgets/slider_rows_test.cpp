/*
 * Checks how a control's description becomes a slider row, how a row is faded, and that a dimmed
 * slider leaves its setting alone. The conversion is read directly from the returned structs,
 * while the rest is drawn in a test frame and judged by opacity, painted vertices or the bound
 * value.
 */
#include "sidebar/widgets/slider_rows.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "support/widget_frame.hpp"

namespace talvane::sidebar::widgets::slider {
namespace {

TEST(SliderRows, FromAControlsDescription) {
  // The description asks for a unit, two decimals, a factor of 3 and a plus sign; the percent flag
  // overrides all four in the resulting format.
  const controls::SliderSpec percent{.label = "Mix", .unit = " %", .decimals = 2, .factor = 3.0f, .percent = true,
                                     .signed_readout = true};
  float v = 0.3f;
  const Slider s = from_spec(percent, v, 0.5f);
  EXPECT_EQ(s.format.unit, "");
  EXPECT_EQ(s.format.decimals, 0);
  EXPECT_EQ(s.format.scale, 1.0f);
  EXPECT_FALSE(s.format.plus);
  EXPECT_TRUE(s.bipolar) << "the plus flag still starts the fill at 0";
  EXPECT_EQ(s.default_value, 0.5f);
  EXPECT_EQ(track_ground(controls::TrackPaint::colour_ramp(2)).kind, track::TrackKind::Ramp);
  EXPECT_EQ(track_ground(controls::TrackPaint::blended({1, 2, 3, 4, 5, 6})).pair[5], 6.0f);
  EXPECT_EQ(track_ground(controls::TrackPaint::tinted(330.0f)).hue, 330.0f);
}

TEST(SliderRows, FadeAndSwitch) {
  struct Case {
    float fade;
    float opacity;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Fades outside 0..1 are clamped, and NaN counts as fully opaque so that a bad number cannot
  // hide the row.
  for (const Case c : {Case{1.7f, 1.0f}, Case{-0.5f, 0.0f}, Case{0.5f, 0.5f}, Case{nan, 1.0f}}) {
    testing::WidgetFrame f;
    f.frame([&](kit::Ui& ui) {
      float v = 0.2f;
      dim_slider_row(ui, c.fade, controls::SliderSpec{.label = "Amount"}, v, 0.2f, kNoSwitch);
      // The opacity is read after the row is drawn, so the fade stays on this ui for what follows
      // it.
      EXPECT_FLOAT_EQ(ui.opacity(), c.opacity) << c.fade;
    });
  }
  // The labelled painter always carries the switch, on: its knob sits at the right end.
  testing::WidgetFrame f;
  const auto vs = f.frame([](kit::Ui& ui) {
    kit::Ui area = ui.child({{0, 0}, {300, 32}}, kit::Layout::top_down());
    float v = 0.2f;
    dim_slider_row_labelled(area, 1.0f, controls::SliderSpec{.label = "Amount"}, v, 0.2f, "auto", std::nullopt);
  });
  // The search area is the row's left 60 points, to keep other white paint out. The switch begins
  // at 4 and is 44 wide, with its knob centred 12 from the right end: 36.
  const kit::Rect knob = testing::bounds_of(vs, kit::kWhite, {{0, 0}, {60, 32}});
  EXPECT_NEAR(knob.center().x, 4.0f + 44.0f - 12.0f, 1.0f);
}

TEST(SliderRows, TheDimmedSliderNeverWrites) {
  testing::WidgetFrame f;
  float setting = 0.4f;
  auto frame = [&] {
    f.frame([&](kit::Ui& ui) {
      kit::Ui area = ui.child({{0, 0}, {300, 32}}, kit::Layout::top_down());
      dimmed_slider(area, controls::SliderSpec{.label = "Quality"}, "PNG is lossless", setting, 0.9f);
    });
  };
  // On a live row 300 points wide this click would set about 250 / 300 = 0.83.
  f.click({250, 16}, frame);
  EXPECT_EQ(setting, 0.4f);
}

}  // namespace
}  // namespace talvane::sidebar::widgets::slider
