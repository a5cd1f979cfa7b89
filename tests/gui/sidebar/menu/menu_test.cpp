#include <gtest/gtest.h>

#include "sidebar/menu/context_menus.hpp"
#include "sidebar/menu/menu.hpp"
#include "sidebar/theme/tokens.hpp"
#include "support/widget_frame.hpp"
#include "ui/kit/panels.hpp"

namespace talvane::sidebar::menu {
namespace {

using testing::WidgetFrame;

ControlId control(std::string_view key) { return *controls::control_from_key(key); }

TEST(Menu, Geometry) {
  WidgetFrame f;
  EXPECT_EQ(rows_h(0), 0.0f);
  EXPECT_EQ(rows_h(1), 34.0f) << "no gap after a single row";
  EXPECT_EQ(rows_h(3), 3 * 34.0f + 2 * 2.0f);
  EXPECT_EQ(caption_h(), 4.0f + 11.0f * 1.25f + 6.0f);
  EXPECT_EQ(height(2), 12.0f + caption_h() + 70.0f);
  EXPECT_EQ(row_rect(100.0f, 50.0f), (kit::Rect{{106.0f, 50.0f}, {330.0f, 84.0f}}));

  struct Corners {
    std::size_t i, n;
    kit::CornerRadius want;
  };
  for (const Corners& c : {Corners{0, 1, {12, 12, 12, 12}}, Corners{0, 3, {12, 12, 6, 6}},
                           Corners{1, 3, {6, 6, 6, 6}}, Corners{2, 3, {6, 6, 12, 12}}})
    EXPECT_EQ(row_corners(c.i, c.n), c.want) << c.i << " of " << c.n;
}

// A rule is one physical pixel whatever the scale, and each rule takes the place of a
// gap: the card is k x menu_gap shorter than the laid-out rows and both paddings.
TEST(Menu, EntryHeights) {
  for (const float ppp : {1.0f, 2.0f}) {
    WidgetFrame f(true, {800.0f, 600.0f}, ppp);
    const std::vector<MenuEntry> list{MenuEntry::row("a", "heart"), MenuEntry::rule(), MenuEntry::row("b", "heart"),
                                      MenuEntry::rule(), MenuEntry::row("c", "heart")};
    f.frame([&](kit::Ui& ui) {
      const auto rects = layout(ui, list, {0.0f, 0.0f});
      EXPECT_EQ(rects[1].height(), 10.0f + 1.0f / ppp);
      EXPECT_EQ(rects[1].width(), 236.0f) << "a rule's slot spans the card";
      EXPECT_EQ(rects[2].min.y, rects[1].max.y) << "no gap after a rule";
      const float laid = rects.back().max.y + 6.0f;
      EXPECT_FLOAT_EQ(entries_h(ui, list), laid - 2 * 2.0f) << ppp;
    });
  }
}

// The shadow's drop and blur are whole points within their ranges: fractions dropped,
// values beyond clamped.
TEST(Menu, ShadowDropIsClampedAndTruncated) {
  WidgetFrame f;
  auto shadow_top = [&](float drop) {
    theme::Tokens t = theme::TOKENS.read();
    t.metric.shadow_drop = drop;
    theme::TOKENS.replace(t);
    const auto vs = f.frame([&](kit::Ui& ui) { drop_shadow(ui.painter(), {{300.0f, 300.0f}, {400.0f, 340.0f}}, {}); });
    return testing::bounds_of(vs, kit::Color32::from_rgba_premultiplied(0, 0, 0, 40)).min.y;
  };
  EXPECT_EQ(shadow_top(20.7f), shadow_top(20.0f));
  EXPECT_EQ(shadow_top(-500.0f), shadow_top(-128.0f));
  EXPECT_LT(shadow_top(-10.0f), shadow_top(10.0f) - 19.0f) << "a negative drop lifts the shadow";
}

// A window 400 points wide: the module submenu has no room right of the card nor left of
// it, so it is moved left over the card.
struct ControlMenu : ::testing::Test {
  WidgetFrame f{true, {400.0f, 600.0f}};
  SidebarState state;
  panel::ControlMenuTarget target{.default_value = 0.5f,
                                  .anchor = {20.0f, 100.0f, 340.0f, 132.0f},
                                  .control = control("grain_amount"),
                                  .pinnable = true,
                                  .module_switch = control("grain_enabled"),
                                  .switch_state = 1,
                                  .module = ModuleId::grain};
  std::optional<ControlMenuAction> result;
  void frame() {
    f.frame([&](kit::Ui& ui) { result = control_menu(ui, target, state); });
  }
  // The middle of main row i (no rule before it): the card hangs from the anchor's middle.
  kit::Vec2 main_row(std::size_t i) const { return {60.0f, 116.0f + 6.0f + 17.0f + static_cast<float>(i) * 36.0f}; }
};

// Pointing at a submenu row opens it, pointing at a plain row closes it, and while the
// pointer is inside the open submenu the rows under it do not react.
TEST_F(ControlMenu, SubmenuOpensOnHoverAndShieldsTheRowsBelow) {
  f.h.move_pointer(main_row(1));
  frame();
  EXPECT_EQ(state.control_submenu, 0) << "Add to group opens without a click";
  EXPECT_FALSE(result);
  f.h.move_pointer(main_row(2));
  frame();
  EXPECT_EQ(state.control_submenu, kNoSubmenu) << "the pin row is a plain row";

  f.h.move_pointer(main_row(3));
  frame();
  ASSERT_EQ(state.control_submenu, 1) << "the module's submenu";
  // Its first row is level with the opening row; its third lies over "Reset to default"
  // (below the rule) of the main card.
  const kit::Vec2 over{200.0f, 116.0f + 6.0f + 4 * 36.0f + 11.0f + 33.0f};
  f.h.move_pointer(over);
  frame();
  EXPECT_EQ(state.control_submenu, 1) << "the plain row under the submenu does not close it";
  f.click(over, [&] { frame(); });
  EXPECT_EQ(result, (std::optional<ControlMenuAction>{control::ShowModule{ModuleId::grain}}))
      << "the submenu's row took the click";
  EXPECT_EQ(state.control_submenu, kNoSubmenu) << "a choice closes the submenu";

  state.control_submenu = 1;
  f.click({300.0f, main_row(3).y}, [&] { frame(); });
  EXPECT_EQ(result, (std::optional<ControlMenuAction>{control::Switch{control("grain_enabled"), false}}));
}

TEST_F(ControlMenu, PressesOutsideDismissAndInsideKeep) {
  state.control_submenu = 1;
  f.h.move_pointer({20.0f + 236.0f + 100.0f, main_row(3).y});  // on the submenu, outside the main card
  frame();
  f.h.press();
  frame();
  EXPECT_FALSE(result) << "a press on the part of the submenu beyond the card keeps both";
  f.h.release();
  frame();
  f.h.move_pointer({390.0f, 580.0f});
  frame();
  f.h.press();
  frame();
  EXPECT_EQ(result, (std::optional<ControlMenuAction>{Dismiss{}}));
  EXPECT_EQ(state.control_submenu, kNoSubmenu);
}

// Escape closes the card on top: an open submenu first, then the menu itself.
TEST_F(ControlMenu, EscapeClosesTheTopCardOnly) {
  state.control_submenu = 0;
  f.h.move_pointer({390.0f, 20.0f});
  f.h.key_down(kit::Key::Escape);
  frame();
  EXPECT_FALSE(result);
  EXPECT_EQ(state.control_submenu, kNoSubmenu);
  f.h.key_up(kit::Key::Escape);
  frame();
  f.h.key_down(kit::Key::Escape);
  frame();
  EXPECT_EQ(result, (std::optional<ControlMenuAction>{Dismiss{}}));
}

// With the pointer away from the card, Tab reaches the menu's rows and Enter chooses one.
TEST_F(ControlMenu, TheKeyboardChoosesARow) {
  f.h.move_pointer({390.0f, 20.0f});
  frame();
  f.h.key_down(kit::Key::Tab);
  frame();
  f.h.key_up(kit::Key::Tab);
  frame();
  EXPECT_FALSE(result);
  f.h.key_down(kit::Key::Enter);
  frame();
  EXPECT_EQ(result, (std::optional<ControlMenuAction>{control::ToggleFavourite{control("grain_amount")}}));
}

TEST_F(ControlMenu, GroupsSubmenu) {
  state.control_submenu = 0;
  state.fav_groups = {FavGroup{"A", {control("grain_mix")}}, FavGroup{std::nullopt, {control("grain_amount")}},
                      FavGroup{"C", {control("grain_amount")}}};
  f.h.move_pointer({390.0f, 20.0f});
  frame();
  // The submenu's rows start level with "Add to group": row 2 is the first group holding
  // the control, which the click adds to again.
  const float sub_x = 300.0f;
  f.click({sub_x, main_row(1).y + 36.0f}, [&] { frame(); });
  EXPECT_EQ(result, (std::optional<ControlMenuAction>{control::AddToGroup{control("grain_amount"), 1}}));

  state.fav_groups.clear();
  state.control_submenu = 0;
  f.click({sub_x, main_row(1).y}, [&] { frame(); });
  EXPECT_EQ(result, (std::optional<ControlMenuAction>{control::NewGroup{control("grain_amount")}}))
      << "with no group only New group, first";
}

TEST(Menu, ModuleHeadMenuRows) {
  WidgetFrame f(false);
  const kit::Rect anchor{{20.0f, 40.0f}, {368.0f, 72.0f}};
  const kit::Color32 card = kit::Color32::from_gray(0x1f);
  for (const std::uint8_t pin : {0, 1, 2}) {
    const auto vs =
        f.frame([&](kit::Ui& ui) { module_head_menu(ui, "Grain", anchor, pin, control("grain_enabled")); });
    const kit::Rect r = testing::bounds_of(vs, card).expand(0.5f);  // the fill's vertices sit inside its fringe
    EXPECT_NEAR(r.height(), height(pin == 2 ? 3 : 4), 1e-3f) << "no switch: three rows";
    EXPECT_NEAR(r.max.x, 368.0f - 8.0f, 1e-3f);
    EXPECT_NEAR(r.min.y, 40.0f + 32.5f, 1e-3f);
  }
  std::optional<HeadMenuAction> a;
  const float y = 72.5f + 6.0f + caption_h() + 2 * 36.0f + 17.0f;
  f.click({200.0f, y}, [&] { f.frame([&](kit::Ui& ui) { a = module_head_menu(ui, "Grain", anchor, 2, {}); }); });
  EXPECT_EQ(a, (std::optional<HeadMenuAction>{head::Hide{}})) << "the third row hides without a switch";
}

// Which rows a pin's placement menu offers, read by clicking its first row.
TEST(Menu, PlacementMenuRows) {
  WidgetFrame f;
  struct Case {
    std::size_t index, pins;
    PlacementAction first;
  };
  const kit::Rect anchor{{100.0f, 0.0f}, {160.0f, 36.0f}};
  for (const Case& c : {Case{0, 3, placement::Move{0, 1}}, Case{2, 3, placement::Move{2, 1}},
                        Case{0, 1, placement::Unpin{0}}, Case{0, 0, placement::Unpin{0}}}) {
    std::optional<PlacementAction> a;
    f.click({150.0f, 36.0f + 6.0f + caption_h() + 17.0f}, [&] {
      f.frame([&](kit::Ui& ui) { a = column_menu(ui, true, c.index, anchor, "Grain", true, true, c.pins); });
    });
    EXPECT_EQ(a, std::optional<PlacementAction>(c.first)) << c.index << " of " << c.pins;
  }
}

TEST(Menu, PlacementActions) {
  const ControlId a = control("grain_amount"), b = control("halation"), c = control("print_gamma");
  SidebarState s;
  s.bar_pinned = {a, b, c};
  s.bar_menu = BarMenu::pin(0);
  apply_placement_action(s, placement::Move{0, 1});
  apply_placement_action(s, placement::Move{1, 2});
  EXPECT_EQ(s.bar_pinned, (std::vector<ControlId>{b, c, a})) << "the menu follows the pin it moved";
  EXPECT_EQ(s.bar_menu, BarMenu::pin(2));
  EXPECT_TRUE(s.changed);

  struct Case {
    PlacementAction action;
    bool changed;
  };
  for (const Case& k : {Case{placement::Move{5, 0}, false}, Case{placement::Unpin{3}, false},
                        Case{placement::Application{}, false}, Case{placement::Column{true}, true},
                        Case{Dismiss{}, false}}) {
    SidebarState t;
    t.tab = Tab::App;
    t.bar_pinned = {a, b, c};
    t.bar_menu = BarMenu::overflow();
    apply_placement_action(t, k.action);
    EXPECT_EQ(t.changed, k.changed) << k.action.index();
    EXPECT_EQ(t.bar_pinned.size(), 3u);
    EXPECT_EQ(t.bar_menu.has_value(), std::holds_alternative<placement::Move>(k.action));
  }
  SidebarState t;
  apply_placement_action(t, placement::Column{false});
  apply_placement_action(t, placement::Column{true});
  EXPECT_TRUE(t.left_closed && t.right_closed) << "both columns may be hidden";
}

// Held in a floating area, a menu takes the pointer from the widgets beneath it.
TEST(Menu, AFloatingAreaGivesTheMenuThePointer) {
  WidgetFrame f;
  const kit::Rect anchor{{20.0f, 40.0f}, {368.0f, 72.0f}};
  bool beneath = false;
  std::optional<GroupMenuAction> a;
  auto frame = [&] {
    f.frame([&](kit::Ui& ui) {
      beneath = ui.interact(ui.max_rect(), ui.id().with("beneath"), kit::Sense::clicks()).clicked || beneath;
      kit::floating_area(ui.ctx(), ui.id().with("menu"), ui.clip_rect(),
                         [&](kit::Ui& area) { a = favs_group_menu(area, "Evening look", anchor); });
    });
  };
  frame();
  frame();
  f.click({200.0f, 72.5f + 6.0f + caption_h() + 17.0f}, frame);
  EXPECT_EQ(a, std::optional<GroupMenuAction>(GroupMenuAction::Rename));
  EXPECT_FALSE(beneath);
  f.click({600.0f, 500.0f}, frame);
  EXPECT_TRUE(beneath) << "outside the card the press goes through";
}

TEST(Menu, PinMenuStaysForPressesOnItsAnchor) {
  WidgetFrame f;
  const kit::Rect anchor{{20.0f, 20.0f}, {120.0f, 52.0f}};
  PinMenuResult r = PinMenuResult::Close;
  auto frame = [&] { f.frame([&](kit::Ui& ui) { r = bar_pin_menu(ui, anchor, true); }); };
  f.h.move_pointer({30.0f, 25.0f});
  frame();
  EXPECT_EQ(r, PinMenuResult::Stay);
  f.h.press();
  frame();
  EXPECT_EQ(r, PinMenuResult::Stay) << "the anchor's own press";
  f.h.release();
  frame();
  f.h.move_pointer({600.0f, 500.0f});
  frame();
  f.h.press();
  frame();
  EXPECT_EQ(r, PinMenuResult::Close);
}

}  // namespace
}  // namespace talvane::sidebar::menu
