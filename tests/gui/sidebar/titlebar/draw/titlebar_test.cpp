// The drawn title bar in a headless window: what its buttons and pins report, and what
// the narrowest bar keeps.
#include "sidebar/titlebar/draw/titlebar.hpp"

#include <gtest/gtest.h>

#include "support/module_fixture.hpp"
#include "support/widget_frame.hpp"
#include "ui/kit/shell.hpp"

namespace talvane::sidebar::titlebar {
namespace {

using controls::ControlId;

struct Bar : ::testing::Test {
  testing::WidgetFrame f{true, {1200.0f, 100.0f}};
  TitleBar bar{.folder = "Jul_04_Riverside", .title = "DSCF4182.RAF", .zoom = "68%", .can_undo = true};
  BarResponse out;
  float width = 1180.0f;

  void frame() {
    f.frame([&](kit::Ui& ui) {
      const kit::Rect rect{{0.0f, 0.0f}, {width, 36.0f}};
      out = {};
      draw(ui, bar, rect, kit::Id::from("bar"), out, rect.min);
    });
  }
  BarResponse click(kit::Vec2 at) {
    BarResponse seen;
    f.click(at, [&] {
      frame();
      if (out.panel_toggle) seen.panel_toggle = out.panel_toggle;
      if (out.step) seen.step = out.step;
      if (out.open_settings) seen.open_settings = true;
      if (out.menu_toggle) seen.menu_toggle = out.menu_toggle;
      seen.commands.insert(seen.commands.end(), out.commands.begin(), out.commands.end());
      seen.edits.insert(seen.edits.end(), out.edits.begin(), out.edits.end());
    });
    return seen;
  }
};

TEST_F(Bar, ButtonsReportWhatWasClicked) {
  // The window buttons end at 14 + 12 + 48 = 74; the left panel button starts at 82.
  EXPECT_EQ(click({96.0f, 18.0f}).panel_toggle, PanelSide::Left);
  EXPECT_FALSE(click({60.0f, 18.0f}).panel_toggle) << "the window buttons' room";
  EXPECT_EQ(click({96.0f + 28.0f + 9.0f + 14.0f, 18.0f}).step, HistoryStep::Undo);
  EXPECT_FALSE(click({96.0f + 28.0f + 9.0f + 42.0f, 18.0f}).step) << "redo is disabled";
  // From the right: the EXPORT pill, then gear and right panel buttons 36 apart.
  const BarResponse exported = click({width - 30.0f, 18.0f});
  EXPECT_EQ(exported.commands, std::vector<panel::HeadCommand>{EXPORT_COMMAND});
}

// Tab walks the bar's buttons in drawing order (the left group, then the right side from
// its right end), passing the disabled redo; Enter works the focused one.
TEST_F(Bar, TheKeyboardWalksTheButtons) {
  auto seen_after = [&](int tabs) {
    frame();
    for (int i = 0; i < tabs; ++i) {
      f.h.key_down(kit::Key::Tab);
      frame();
      f.h.key_up(kit::Key::Tab);
      frame();
    }
    f.h.key_down(kit::Key::Enter);
    frame();
    const BarResponse at_press = out;
    f.h.key_up(kit::Key::Enter);
    frame();
    f.h.key_down(kit::Key::Escape);
    frame();
    f.h.key_up(kit::Key::Escape);
    return at_press;
  };
  EXPECT_EQ(seen_after(1).panel_toggle, PanelSide::Left);
  EXPECT_EQ(seen_after(2).step, HistoryStep::Undo);
  const BarResponse third = seen_after(3);
  EXPECT_FALSE(third.step) << "redo is disabled and takes no focus";
  EXPECT_EQ(third.commands, std::vector<panel::HeadCommand>{EXPORT_COMMAND}) << "the next is the EXPORT pill";
  EXPECT_TRUE(seen_after(4).open_settings);
  EXPECT_EQ(seen_after(5).panel_toggle, PanelSide::Right);
}

TEST_F(Bar, TheNarrowestBarFoldsIntoTheOverflowButtonAndAnIconPill) {
  width = 200.0f;
  frame();
  // The compact pill is one bar_button wide at the right padding; the overflow button
  // sits a gap to its left.
  const BarResponse r = click({width - 4.0f - 28.0f - 8.0f - 14.0f, 18.0f});
  EXPECT_EQ(r.menu_toggle, BarMenu::overflow());
  EXPECT_FALSE(r.open_settings);
  bar.bar_menu = BarMenu::overflow();
  frame();
  ASSERT_TRUE(out.menu_anchor) << "the open menu hangs from its opener";
  EXPECT_NEAR(out.menu_anchor->center().x, width - 4.0f - 28.0f - 8.0f - 14.0f, 0.5f);
}

TEST_F(Bar, PinsResolveFromTheStateAndEditTheirControls) {
  testing::ModuleFixture m;
  SidebarState state;
  state.bar_pinned = {ControlId::reset_all(), controls::control_from_key("grain_enabled").value(),
                      ControlId::of(controls::ModuleId::grain, 200)};
  bar.pins = bar_pin_items(m.ctx, state);
  ASSERT_EQ(bar.pins.size(), 2u) << "a slot naming no control is left out";
  EXPECT_TRUE(std::holds_alternative<widgets::pin::PinnedResetAll>(bar.pins[0]));
  ASSERT_TRUE(std::holds_alternative<widgets::pin::PinnedSwitch>(bar.pins[1]));
  frame();
  // The switch pin is the last before the divider left of the zoom readout.
  float r = width - 4.0f;
  f.frame([&](kit::Ui& ui) {
    r -= widgets::pill::width({.label = "EXPORT", .accent = true}, ui) + 8.0f;  // the pill
    r -= 3.0f * 36.0f - 36.0f;                                                 // gear, right panel
    r -= readout_width(ui, bar.zoom) + 8.0f + 9.0f;                            // zoom, divider
  });
  const BarResponse flipped = click({r - 20.0f, 18.0f});
  ASSERT_EQ(flipped.edits.size(), 1u);
  EXPECT_EQ(flipped.edits[0].id, controls::control_from_key("grain_enabled").value());
  EXPECT_TRUE(flipped.edits[0].op.flag);
}

// The bar's own gestures ask the window to move or to toggle its maximisation, except
// where a press reaches the window buttons: their row (ending at 74, centred on 18, 12
// tall) grown by bar_reach (3) on every side.
TEST_F(Bar, DragsAndDoubleClicksOffTheWindowButtonsMoveAndMaximise) {
  enum class Gesture { Click, DoubleClick, Drag };
  struct Case {
    const char* what;
    Gesture gesture;
    kit::Vec2 at;
    std::vector<kit::ViewportCommand> expected;
  };
  using enum kit::ViewportCommand;
  const Case cases[] = {
      {"a drag on the bar's empty middle", Gesture::Drag, {600.0f, 18.0f}, {StartDrag}},
      {"a double click there", Gesture::DoubleClick, {600.0f, 18.0f}, {ToggleMaximized}},
      {"a single click there", Gesture::Click, {600.0f, 18.0f}, {}},
      {"a drag from a window button", Gesture::Drag, {40.0f, 18.0f}, {}},
      {"a double click on a window button", Gesture::DoubleClick, {40.0f, 18.0f}, {}},
      {"a drag within reach below the buttons", Gesture::Drag, {40.0f, 26.5f}, {}},
      {"a drag just past that reach", Gesture::Drag, {40.0f, 28.0f}, {StartDrag}},
      {"a drag from the left panel button", Gesture::Drag, {96.0f, 18.0f}, {}},
  };
  for (const Case& c : cases) {
    std::vector<kit::ViewportCommand> seen;
    const auto step = [&] {
      frame();
      for (const kit::ViewportCommand command : f.h.ctx().take_viewport_commands()) seen.push_back(command);
    };
    f.h.move_pointer(c.at);
    step();
    if (c.gesture == Gesture::Drag) {
      f.h.press();
      step();
      f.h.move_pointer({c.at.x + 30.0f, c.at.y + 2.0f});
      step();
      step();
      f.h.release();
      step();
    } else {
      for (int i = 0; i < (c.gesture == Gesture::DoubleClick ? 2 : 1); ++i) {
        f.h.press();
        step();
        f.h.release();
        step();
      }
    }
    // Far away and still, so that the next case starts afresh.
    f.h.move_pointer({1100.0f, 90.0f});
    f.h.set_frame_time(1.0);
    step();
    f.h.set_frame_time(1.0 / 60.0);
    EXPECT_EQ(seen, c.expected) << c.what;
  }
}

// The window follows the pointer from the point the bar was pressed at: the drag is
// noticed only once the pointer has moved on (here a step of 15, 8 points later), and
// the window is handed the press, in its own coordinates (2 to a point here).
TEST_F(Bar, AWindowDragGrabsWhereTheBarWasPressed) {
  const kit::Vec2 at{600.0f, 18.0f};
  f.h.move_pointer(at);
  frame();
  f.h.press();
  frame();
  std::optional<std::array<double, 2>> grab;
  for (int i = 1; i <= 10 && !grab; ++i) {
    f.h.move_pointer(at + kit::Vec2{15.0f, 8.0f} * static_cast<float>(i));
    frame();
    for (const kit::ViewportCommand command : f.h.ctx().take_viewport_commands())
      if (command == kit::ViewportCommand::StartDrag) grab = kit::window_grab(f.h.ctx(), 2.0);
  }
  ASSERT_TRUE(grab) << "the drag asked the window to follow";
  EXPECT_EQ(*grab, (std::array{1200.0, 36.0}));
  f.h.release();
  frame();
  EXPECT_FALSE(kit::window_grab(f.h.ctx(), 2.0)) << "nothing is held once the button is up";
}

TEST(BarMenuCaption, NamesWhatTheMenuHangsFrom) {
  TitleBar bar;
  bar.pins = {widgets::pin::PinnedSlider{.label = "Amt"}, widgets::pin::PinnedChoice{"", {"Blend", "Inpaint"}, 1, {}},
              widgets::pin::PinnedChoice{"View", {"RAW"}, 0, {}}, widgets::pin::PinnedResetAll{}};
  EXPECT_EQ(menu_caption(bar, BarMenu::overflow()), "Window");
  EXPECT_EQ(menu_caption(bar, BarMenu::pin(0)), "Amt");
  EXPECT_EQ(menu_caption(bar, BarMenu::pin(1)), "Inpaint") << "a choice without a label: its option";
  EXPECT_EQ(menu_caption(bar, BarMenu::pin(2)), "View");
  EXPECT_EQ(menu_caption(bar, BarMenu::pin(3)), "Reset");
  EXPECT_EQ(menu_caption(bar, BarMenu::pin(4)), "") << "past the shown pins";
}

}  // namespace
}  // namespace talvane::sidebar::titlebar
