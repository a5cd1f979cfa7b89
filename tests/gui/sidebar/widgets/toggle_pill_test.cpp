/*
 * Checks the switch, the pill and the accent colours, partly by asking the layout and colour
 * functions directly and partly by running frames with clicks and keys. The direct checks take the
 * animation progress as an argument, so no time has to pass. WidgetFrame's flag chooses the light
 * or dark theme, and NEUTRAL_ACCENT is global state that the palette and pill functions read, so
 * it is set after the frame is made and before they are called.
 */
#include <gtest/gtest.h>

#include "sidebar/text/text_layout.hpp"
#include "sidebar/widgets/common.hpp"
#include "sidebar/widgets/pill.hpp"
#include "sidebar/widgets/toggle.hpp"
#include "support/widget_frame.hpp"

namespace talvane::sidebar::widgets {
namespace {

using testing::WidgetFrame;
using toggle::ToggleForm;

TEST(Toggle, KnobPlaces) {
  WidgetFrame f;
  const kit::Rect plain{{0.0f, 0.0f}, {44.0f, 24.0f}};
  EXPECT_EQ(toggle::look(ToggleForm::Plain, plain, 0.0f, false).knob_centre.x, 12.0f) << "inset 3, radius 9";
  // Switched on, the knob has the same inset of 12 from the right end.
  EXPECT_EQ(toggle::look(ToggleForm::Plain, plain, 1.0f, true).knob_centre.x, 44.0f - 12.0f);
  const kit::Rect list{{0.0f, 0.0f}, {32.0f, 18.0f}};
  EXPECT_EQ(toggle::look(ToggleForm::List, list, 0.0f, false).knob_centre.x, 2.5f + 6.5f);
  const kit::Rect named{{0.0f, 0.0f}, {80.0f, 30.0f}};
  // The knob of the named form stays at the right end for every progress value; the state shows in
  // its colours.
  for (const float t : {0.0f, 0.5f, 1.0f})
    EXPECT_EQ(toggle::look(ToggleForm::Named, named, t, t > 0.5f).knob_centre.x, 80.0f - 5.0f - 9.0f);
  EXPECT_EQ(toggle::look(ToggleForm::Plain, plain, 0.0f, false).track_radius, kit::CornerRadius::same(12));
}

TEST(Toggle, ColoursFollowTheAnimationAndTheWordTheValue) {
  WidgetFrame f(true);
  const kit::Rect r{{0.0f, 0.0f}, {44.0f, 24.0f}};
  const auto off = toggle::look(ToggleForm::Plain, r, 0.0f, false);
  EXPECT_EQ(off.track_colour, kit::Color32::from_gray(0xc4));
  EXPECT_EQ(off.knob_colour, kit::Color32::from_gray(0xf0));
  // Progress and value are separate arguments: here the switch is already on while its track is
  // halfway between the two colours.
  const auto half = toggle::look(ToggleForm::Named, r, 0.5f, true);
  EXPECT_EQ(half.track_colour, kit::Color32::from_gray(0x6f)) << "(196 + 26) / 2, rounded";
  EXPECT_EQ(half.word_colour, kit::kWhite) << "the word changes at once";
  // 1 - (1 - 0.5)^3 = 0.875.
  EXPECT_EQ(toggle::ease_out_cubic(0.5f), 0.875f);
}

TEST(Toggle, NamedWidthMeetsItsKnob) {
  WidgetFrame f;
  bool v = false;
  f.frame([&](kit::Ui& ui) {
    const toggle::Toggle t{ToggleForm::Named, "Auto", v};
    const kit::Vec2 size = toggle::measure(t, ui);
    // What is left of the measured width is the word: 10 before it, a gap of 6, the knob's 18 and
    // 5 after the knob.
    const float word = size.x - 10.0f - 6.0f - 18.0f - 5.0f;
    EXPECT_GT(word, 10.0f);
    const auto l = toggle::look(ToggleForm::Named, kit::Rect::from_min_size({}, size), 0.0f, false);
    // measure and look work out the layout separately, so the word's end plus the gap must meet
    // the knob's left edge, or the two would overlap or drift apart.
    EXPECT_FLOAT_EQ(l.word_x + word + 6.0f, l.knob_centre.x - 9.0f);
    EXPECT_EQ(size.y, 30.0f);
  });
}

TEST(Toggle, ClickFlipsUnlessOnlyShown) {
  for (const bool interactive : {true, false}) {
    WidgetFrame f;
    bool value = false;
    bool changed = false;
    auto frame = [&] {
      f.frame([&](kit::Ui& ui) {
        // A click spans several frames and only one reports the change, so the results are
        // gathered over all of them.
        changed |= toggle::paint({ToggleForm::Plain, {}, value, interactive}, ui, {{10, 10}, {54, 34}}).changed;
      });
    };
    f.click({20, 20}, frame);
    EXPECT_EQ(value, interactive);
    EXPECT_EQ(changed, interactive);
  }
}

// Tab walks a switch and a pill in drawing order, passing a switch that only shows its
// value; Space flips the switch, Enter clicks the pill.
TEST(Toggle, TheKeyboardReachesSwitchesAndPills) {
  WidgetFrame f;
  bool on = false, shown = false, pill_clicked = false;
  auto frame = [&] {
    f.frame([&](kit::Ui& ui) {
      toggle::paint({ToggleForm::Plain, {}, shown, false}, ui, {{10, 10}, {54, 34}});
      toggle::paint({ToggleForm::Plain, {}, on, true}, ui, {{10, 50}, {54, 74}});
      pill_clicked = pill::show({.label = "Go"}, ui, {{10, 90}, {110, 120}}).clicked;
    });
  };
  auto tap = [&](kit::Key key) {
    f.h.key_down(key);
    frame();
    // The pill is clicked in the frame of the key press; the frame after the release overwrites
    // pill_clicked, so it is saved in between.
    const bool clicked = pill_clicked;
    f.h.key_up(key);
    frame();
    return clicked;
  };
  frame();
  tap(kit::Key::Tab);
  tap(kit::Key::Space);
  EXPECT_TRUE(on) << "the first focusable widget is the interactive switch";
  EXPECT_FALSE(shown);
  tap(kit::Key::Tab);
  EXPECT_TRUE(tap(kit::Key::Enter));
  EXPECT_TRUE(on) << "the switch has let the focus go";
  tap(kit::Key::Tab);
  tap(kit::Key::Space);
  EXPECT_FALSE(on) << "the walk wraps past the shown-only switch";
  EXPECT_FALSE(shown);
}

TEST(Palette, AccentsAndColumn) {
  WidgetFrame f;
  const auto& a = ACCENT();
  const std::uint32_t want[6] = {0xf0c630, 0x5d4b0c, 0xc99500, 0xe5e5e5, 0x4d4d4d, 0x9e9e9e};
  for (std::size_t i = 0; i < 6; ++i)
    EXPECT_EQ((std::uint32_t{a[i].r} << 16) | (std::uint32_t{a[i].g} << 8) | a[i].b, want[i]) << i;
  // The neutral setting changes accent() to the last entry, while chromatic_accent() keeps its
  // colour.
  theme::NEUTRAL_ACCENT.store(true);
  EXPECT_EQ(accent(), a[5]);
  EXPECT_EQ(chromatic_accent(), a[2]);
  EXPECT_EQ(column_width().width, 364.0f);
  EXPECT_EQ(column_width().margins, 16.0f);
}

TEST(Pill, Widths) {
  WidgetFrame f;
  f.frame([](kit::Ui& ui) {
    // A fixed width wins over everything else: the label, icon and job would need more than 28
    // points.
    const pill::Pill icon_only{.job = pill::PillJob{2, 12}, .fixed_width = 28.0f, .label = "EXPORT", .icon = "export"};
    EXPECT_EQ(pill::width(icon_only, ui), 28.0f);
    pill::Pill plain{.label = "EXPORT"};
    EXPECT_EQ(pill::job_w(plain, ui), 0.0f);
    const float bare = pill::width(plain, ui);
    plain.icon = "export";
    // An icon adds its 16 points and a gap of 6.
    EXPECT_EQ(pill::width(plain, ui), bare + 16.0f + 6.0f);
    plain.job = pill::PillJob{2, 12};
    // The job counts finished items from zero and the text names the one in progress, so 2 of 12
    // reads "3 / 12".
    const float count = text::text_width(ui.ctx(), "3 / 12", {12.0f, text::inter_tight_medium()});
    EXPECT_FLOAT_EQ(pill::job_w(plain, ui), 2.0f * 11.0f + 16.0f + 7.0f + count);
  });
  EXPECT_EQ(pill::job_text({2, 12}), "3 / 12");
}

TEST(Pill, Grounds) {
  // A pill with progress has the same ground and text in all four combinations of theme and accent
  // setting.
  for (const bool light : {true, false}) {
    for (const bool neutral : {false, true}) {
      WidgetFrame f(light);
      theme::NEUTRAL_ACCENT.store(neutral);
      const pill::Pill progress{.progress = 0.4f, .label = "EXPORT", .accent = true};
      EXPECT_EQ(pill::colours(progress, false, false).ground, kit::Color32::from_rgb(0x5d, 0x4b, 0x0c));
      EXPECT_EQ(pill::colours(progress, false, false).text, kit::Color32::from_gray(0x1a));
    }
  }
  WidgetFrame f(false);
  const pill::Pill plain{.label = "Later"};
  EXPECT_EQ(pill::colours(plain, false, false).ground, kit::Color32::from_gray(0x26));
  EXPECT_EQ(pill::colours(plain, true, false).ground, kit::Color32::from_gray(0x30));
  EXPECT_EQ(pill::colours(plain, true, true).ground, kit::Color32::from_gray(0x4d));
  const pill::Pill solid_accent{.label = "Go", .accent = true, .solid = true};
  EXPECT_EQ(pill::colours(solid_accent, true, true).text, kit::Color32::from_gray(0x1a));
  EXPECT_EQ(pill::colours(solid_accent, false, false).text, kit::Color32::from_gray(0x17));
}

TEST(Pill, FillsAndTheClickFlash) {
  WidgetFrame f(false);
  const kit::Rect r{{10.0f, 10.0f}, {210.0f, 40.0f}};
  // Each call draws one whole frame, so it also moves the pointer state and the clock on.
  auto draw = [&](const pill::Pill& p) { return f.frame([&](kit::Ui& ui) { pill::show(p, ui, r); }); };
  // A wash of 0.6 covers the pill at 60 % and makes the label dark; 0.5 leaves it.
  auto vs = draw({.label = "Wash", .wash = 0.6f});
  EXPECT_TRUE(testing::painted(vs, chromatic_accent().gamma_multiply(0.6f)));
  EXPECT_TRUE(testing::painted(vs, kit::Color32::from_gray(0x1a)));
  // The label turns dark only above a wash of one half, so at exactly 0.5 it keeps its colour.
  vs = draw({.label = "Wash", .wash = 0.5f});
  EXPECT_FALSE(testing::painted(vs, kit::Color32::from_gray(0x1a)));
  // Progress past 1 fills the whole main section; at 0 nothing.
  vs = draw({.progress = 1.7f, .label = "Go"});
  // 1.7 is clamped to 1; unclamped, the fill would run past the pill's right edge.
  EXPECT_NEAR(testing::bounds_of(vs, chromatic_accent()).width(), r.width(), 1.5f);
  vs = draw({.progress = 0.0f, .label = "Go"});
  EXPECT_FALSE(testing::painted(vs, chromatic_accent()));

  EXPECT_EQ(pill::flash(1.0, 1.0), 1.0f);
  // The flash fades from 1 to 0 in 0.35 seconds after the click; without a click time there is
  // none.
  EXPECT_EQ(pill::flash(1.0, 1.35), 0.0f);
  EXPECT_EQ(pill::flash(std::nullopt, 1.0), 0.0f);
  f.h.move_pointer({50, 20});
  draw({.label = "Go"});
  f.h.press();
  draw({.label = "Go"});
  f.h.release();
  // With no time passing, the flash is still at full strength in the frame that sees the release.
  f.h.set_frame_time(0.0);
  vs = draw({.label = "Go"});  // the click's own frame: the flash at 60
  EXPECT_TRUE(testing::painted(vs, kit::Color32::from_rgba_premultiplied(60, 60, 60, 60)));
}

}  // namespace
}  // namespace talvane::sidebar::widgets
