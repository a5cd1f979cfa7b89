// The right column in a headless window: what clicks on its cards and strip do to the
// sidebar state, values that arrive by key, renames that end, reveals and curation.
#include "sidebar/panel/draw/tab_body.hpp"

#include <gtest/gtest.h>

#include "sidebar/menu/panel_menus.hpp"
#include "sidebar/panel/draw/card_body.hpp"
#include "sidebar/widgets/tabs.hpp"
#include "support/module_fixture.hpp"
#include "support/widget_frame.hpp"

namespace talvane::sidebar::panel {
namespace {

using controls::ControlId;
using controls::ModuleId;
using settings::ModuleId;

ControlId key(const char* k) { return controls::control_from_key(k).value(); }

struct Column : ::testing::Test {
  testing::WidgetFrame f{true, {364.0f, 2000.0f}};
  testing::ModuleFixture m;
  SidebarState state;
  std::vector<NamedValue> queued;
  NoMenus no_menus;
  menu::SidebarMenus sidebar_menus;
  PanelMenus* menus = &no_menus;
  std::vector<HeadCommand> commands;
  PanelOutcome last;
  const widgets::module_header::HeadState* head = nullptr;

  auto frame() {
    return f.frame([&](kit::Ui& ui) {
      SidebarFrame sf{m.ctx, queued};
      sf.head = head;
      last = sidebar_tab_body(ui, state, sf, *menus, commands);
    });
  }
  void click(kit::Vec2 at) {
    f.click(at, [&] { frame(); });
  }
  void right_click(kit::Vec2 at) {
    f.h.move_pointer(at);
    frame();
    f.h.press(kit::PointerButton::Secondary);
    frame();
    f.h.release(kit::PointerButton::Secondary);
    frame();
  }
  // The Film tab with Grain leading: its switch, then Amount.
  void grain_first() {
    state.tab = Tab::Film;
    for (ModuleId m : {ModuleId::film_stock, ModuleId::spectral, ModuleId::optical, ModuleId::film_density})
      state.visible[m] = false;
  }
};

// The first card's header: a gap of 8, the card's padding of 8, then 32 points tall; the
// point is on the module's title, which collapses the card.
constexpr kit::Vec2 kFirstHeader{60.0f, 32.0f};

TEST_F(Column, TheFirstCollapseStoresFalseAndTheNextTrue) {
  frame();
  EXPECT_FALSE(state.open.contains(ModuleId::input)) << "never toggled: open without an entry";
  click(kFirstHeader);
  ASSERT_TRUE(state.open.contains(ModuleId::input));
  EXPECT_FALSE(state.open[ModuleId::input]);
  EXPECT_TRUE(state.changed);
  click(kFirstHeader);
  EXPECT_TRUE(state.open[ModuleId::input]);
}

// The window's state reaches the cards' title bars: a job's band behind the Input row as
// far as the job has come, and none without it.
TEST_F(Column, TheWindowsStateReachesTheTitleBars) {
  const kit::Color32 band = kit::Color32::from_rgba_premultiplied(60, 45, 0, 77);  // #c99500 x 0.3, rounded
  EXPECT_FALSE(testing::painted(frame(), band)) << "no state: no job";
  widgets::module_header::HeadState running;
  head = &running;
  running.progress = {{ModuleId::input, 1.0f}};
  const kit::Rect whole = testing::bounds_of(frame(), band);
  running.progress = {{ModuleId::input, 0.5f}};
  const kit::Rect half = testing::bounds_of(frame(), band);
  ASSERT_TRUE(whole.is_positive() && half.is_positive());
  EXPECT_NEAR(half.min.x, whole.min.x, 1.0f);
  EXPECT_NEAR(half.width(), whole.width() / 2.0f, 1.0f);
  EXPECT_LT(whole.max.y, 60.0f) << "the first card's header";
}

TEST_F(Column, TheResetButtonOfAModifiedModuleResetsItAndCollapsesNothing) {
  state.tab = Tab::Film;  // Film, Spectral, Optical...: the first card is Film
  frame();
  m.params.film_stock = "kodak_portra_400";
  frame();
  // The reset button at the header's right end: 364 - 8 - 8 - header_pad 8 - 16 / 2.
  click({332.0f, 32.0f});
  EXPECT_EQ(m.params.film_stock, modules::AppParams{}.film_stock);
  EXPECT_FALSE(state.open.contains(ModuleId::film_stock)) << "the press was the button's, not the strip's";
}

TEST_F(Column, DimmedCropSlidersStillTakeValuesByKey) {
  state.tab = Tab::Geom;
  ASSERT_EQ(m.crop.aspect_preset, settings::AspectPreset::Free) << "the custom sliders are dimmed";
  queued = {{key("crop_custom_width"), 8.0f}, {key("grain_amount"), 0.5f}};
  frame();
  EXPECT_EQ(m.crop.custom_ratio_w, 8.0f);
  EXPECT_EQ(last.all_discrete, false);
  queued.clear();
  m.crop.custom_ratio_w = 5.0f;  // the user's own edit
  frame();
  frame();
  EXPECT_EQ(m.crop.custom_ratio_w, 5.0f) << "a value applied once is not applied again";
  EXPECT_FALSE(modules::with_module(ModuleId::grain, m.ctx, [](modules::Module& g) { return g.is_modified(); }))
      << "a value for a module the tab does not show waits for no one";
}

TEST_F(Column, TheStripSwitchesTabsAndTheShownTabChangesNothing) {
  std::optional<kit::Rect> strip;
  const auto run = [&] {
    f.frame([&](kit::Ui& ui) {
      const kit::Rect r = widgets::tabs::allocate(ui);
      widgets::tabs::show(ui, r, state);
      strip = r;
    });
  };
  run();
  const kit::Rect file = widgets::tabs::tab_rect(*strip, 2);
  f.click(file.center(), run);
  EXPECT_FALSE(state.changed) << "File is already shown";
  const kit::Rect film = widgets::tabs::tab_rect(*strip, 5);
  f.click(film.center(), run);
  EXPECT_EQ(state.tab, Tab::Film);
  EXPECT_TRUE(state.changed);
  // The end tabs' content moves inward by (tab_end_pad - tab_gap) / 2.
  const kit::Rect first = widgets::tabs::tab_rect(*strip, 0), last_tab = widgets::tabs::tab_rect(*strip, 6);
  EXPECT_FLOAT_EQ(widgets::tabs::content_centre(first, 0) - first.center().x, 3.0f);
  EXPECT_FLOAT_EQ(widgets::tabs::content_centre(last_tab, 6) - last_tab.center().x, -3.0f);
}

TEST_F(Column, EscapeEndsARenameAndLeavingTheFieldUnshownCommitsIt) {
  state.tab = Tab::Favs;
  state.fav_groups.push_back({"Warm", {}, {}});
  force_group_state(state, 0);
  ASSERT_TRUE(state.rename);
  state.rename->text = "Cold";
  f.h.key_down(kit::Key::Escape);
  frame();
  f.h.key_up(kit::Key::Escape);
  EXPECT_FALSE(state.rename);
  EXPECT_EQ(state.fav_groups[0].name, "Warm") << "Escape wins over the focus the field loses with it";

  force_group_state(state, 0);
  state.rename->text = "  Cold ";
  frame();
  ASSERT_TRUE(state.rename) << "the field shows: the rename goes on";
  state.tab = Tab::Film;  // the field is not drawn any more
  frame();
  EXPECT_FALSE(state.rename);
  EXPECT_EQ(state.fav_groups[0].name, "Cold");
}

TEST_F(Column, ARevealScrollsToItsCardAndIsUsedOnce) {
  state.tab = Tab::Film;
  state.reveal_module = ModuleId::grain;
  frame();
  EXPECT_FALSE(state.reveal_module);
  ASSERT_TRUE(last.scroll_to);
  frame();
  EXPECT_FALSE(last.scroll_to);
  state.reveal_module = ModuleId::grain;
  state.tab = Tab::File;
  frame();
  EXPECT_EQ(state.reveal_module, ModuleId::grain) << "a module of another tab stays to be revealed";
}

TEST_F(Column, CuratingARowTogglesItsFavourite) {
  state.curation = CurationMode::favourites;
  state.tab = Tab::Geom;
  frame();
  // A row of Crop's card, well under its header.
  click({120.0f, 160.0f});
  ASSERT_EQ(state.starred.size(), 1u);
  EXPECT_EQ(state.starred.begin()->module, static_cast<std::uint8_t>(ModuleId::crop));
  EXPECT_EQ(last.curation_picks.size(), 1u);
  click({120.0f, 160.0f});
  EXPECT_TRUE(state.starred.empty()) << "a second click unstars it";
  click(kFirstHeader);
  EXPECT_TRUE(state.starred.empty()) << "the title bar is no row";
}

TEST_F(Column, ARightClickedRowAsksForItsMenuUntilClickedAgain) {
  grain_first();
  frame();
  right_click({120.0f, 100.0f});
  ASSERT_TRUE(state.control_menu);
  EXPECT_FALSE(last.control_menu) << "the row drew before it was the target: no anchor yet";
  frame();
  ASSERT_TRUE(last.control_menu) << "the row's card files the request once the row placed the anchor";
  EXPECT_EQ(last.control_menu->module, ModuleId::grain);
  frame();
  EXPECT_TRUE(last.control_menu) << "and again every frame its row draws";
  state.tab = Tab::File;
  frame();
  EXPECT_FALSE(state.control_menu) << "a menu whose row was not drawn closes";
}

// A control menu hangs from its row: with the row folded away behind its module's
// Advanced pill nothing is asked for (and the menu closes), shown it is.
TEST_F(Column, AControlMenuIsAskedForOnlyWhereItsRowIsDrawn) {
  state.tab = Tab::Film;
  state.control_menu = key("dir_samelayer");
  frame();
  EXPECT_FALSE(last.control_menu) << "an Advanced row of an Essential card";
  EXPECT_FALSE(state.control_menu);
  state.density[ModuleId::film_density] = ModuleDensity::Full;
  state.control_menu = key("dir_samelayer");
  frame();
  ASSERT_TRUE(last.control_menu);
  EXPECT_LT(last.control_menu->anchor.top, last.control_menu->anchor.bottom) << "the row's rectangle";
}

// The window's menus: the control menu learns the module's switch and the row it hangs
// from, and a press away from a menu closes it; the module header's menu the same.
TEST_F(Column, MenusOfTheWindowKnowTheModuleSwitchAndClose) {
  menus = &sidebar_menus;
  grain_first();
  frame();
  right_click({120.0f, 100.0f});
  frame();
  ASSERT_TRUE(last.control_menu);
  const ControlMenuTarget target = *last.control_menu;
  EXPECT_EQ(target.module, ModuleId::grain);
  EXPECT_EQ(target.module_switch.module, static_cast<std::uint8_t>(ModuleId::grain));
  EXPECT_EQ(target.switch_state, 0) << "the grain is off";
  EXPECT_LE(target.anchor.top, 100.0f);
  EXPECT_GE(target.anchor.bottom, 100.0f) << "the menu hangs from the row";
  frame();
  click({200.0f, 1900.0f});
  EXPECT_FALSE(state.control_menu) << "a press outside the menu closes it";

  right_click(kFirstHeader);
  ASSERT_EQ(state.module_menu, ModuleId::grain);
  ASSERT_TRUE(last.head_menu);
  EXPECT_EQ(last.head_menu->module_switch, target.module_switch);
  EXPECT_FALSE(last.head_menu->switch_pinned);
  frame();
  click({200.0f, 1900.0f});
  EXPECT_FALSE(state.module_menu);
}

TEST_F(Column, AHiddenModuleHasNoCardButItsFavouritesShow) {
  state.visible[ModuleId::input] = false;
  state.starred.insert(key("highlight_recovery"));
  frame();
  click(kFirstHeader);
  EXPECT_TRUE(state.open.contains(ModuleId::denoise)) << "Denoise is the first card now";
  state.tab = Tab::Favs;
  state.open.clear();
  frame();
  click(kFirstHeader);
  EXPECT_FALSE(state.open[ModuleId::input]) << "the loose card leads with Input's title bar";
}

// A starred Advanced control shows in the Favs tab whatever its module's density: a
// right click somewhere down the favourite card finds its row.
TEST_F(Column, AStarredAdvancedControlShowsInFavsWithItsModuleOnEssential) {
  const ControlId same_layer = key("dir_samelayer");
  state.tab = Tab::Favs;
  state.starred.insert(same_layer);
  ASSERT_FALSE(state.density.contains(ModuleId::film_density)) << "Essential: the card hides its Advanced rows";
  frame();
  bool found = false;
  for (float y = 40.0f; y < 400.0f && !found; y += 6.0f) {
    right_click({150.0f, y});
    found = state.control_menu == same_layer;
  }
  EXPECT_TRUE(found) << "no row of the favourite card is Same layer";
}

// A named group of two modules draws a strip above each; Grain's carries the module's
// switch at its right end (a List switch 32 wide ending favs_head_pad in from the card's
// content: its centre at 364 - 8 - 8 - 8 - 16), which turns the grain on from the group.
TEST_F(Column, AGroupsSubHeaderSwitchesItsModule) {
  state.tab = Tab::Favs;
  state.fav_groups.push_back({std::string("Evening look"), {key("grain_amount"), key("white_balance_tint")}, {}});
  const auto grain_on = [&] {
    return head_switch(ModuleId::grain, module_head(ModuleId::grain, m.ctx).specs).state == SwitchState::On;
  };
  ASSERT_FALSE(grain_on());
  frame();
  bool switched = false;
  for (float y = 60.0f; y < 400.0f && !switched; y += 2.0f) {
    click({324.0f, y});
    switched = grain_on();
  }
  EXPECT_TRUE(switched) << "no switch on the Grain strip";
}

// The head switch's state comes from the module's own description of it; without one
// it is unknown, not off. Crop has no switch at all.
TEST_F(Column, TheHeadSwitchIsOnOffUnknownOrNone) {
  const auto grain = module_head(ModuleId::grain, m.ctx).specs;
  EXPECT_EQ(head_switch(ModuleId::grain, grain).state, SwitchState::Off);
  EXPECT_EQ(head_switch(ModuleId::grain, grain).id, key("grain_enabled"));
  EXPECT_EQ(head_switch(ModuleId::grain, {}).state, SwitchState::Unknown);
  EXPECT_EQ(head_switch(ModuleId::grain, {}).id, key("grain_enabled"));
  EXPECT_EQ(head_switch(ModuleId::crop, module_head(ModuleId::crop, m.ctx).specs).state, SwitchState::None);
}

TEST_F(Column, AGroupTakenByItsGripMovesWhileThePointerMoves) {
  state.tab = Tab::Favs;
  for (const char* n : {"A", "B", "C"}) state.fav_groups.push_back({std::string(n), {}, {}});
  const auto order = [&] {
    std::string o;
    for (const FavGroup& g : state.fav_groups) o += *g.name;
    return o;
  };
  // Cards of a head alone, 48 tall and 8 apart from y 8: centres at 32, 88 and 144.
  f.h.move_pointer({31.0f, 32.0f});
  frame();
  f.h.press();
  frame();
  EXPECT_EQ(state.dragged_group, 0u) << "a press on the grip takes the group";
  frame();
  EXPECT_EQ(order(), "ABC") << "a press without a move reorders nothing";
  f.h.move_pointer({31.0f, 100.0f});
  frame();
  EXPECT_EQ(order(), "BAC");
  EXPECT_EQ(state.dragged_group, 1u);
  f.h.release();
  frame();
  EXPECT_FALSE(state.dragged_group);
  EXPECT_TRUE(state.changed);
}

}  // namespace
}  // namespace talvane::sidebar::panel

namespace talvane::sidebar::panel {
namespace {

// The Application tab's pages in their cards: the About page's first button files the
// window's action that opens the profile sources, and a Modules page cell hides a module.
TEST_F(Column, TheApplicationPagesAct) {
  state.tab = Tab::App;
  for (ModuleId hidden : {ModuleId::interface, ModuleId::performance, ModuleId::modules, ModuleId::debug})
    state.visible[hidden] = false;
  const auto painted = frame();
  // The two buttons are the only pills at rest: #e9e9e9 in the light palette.
  const kit::Rect pills = testing::bounds_of(painted, kit::Color32::from_gray(0xe9));
  ASSERT_TRUE(pills.is_positive());
  click({pills.min.x + 20.0f, pills.center().y});
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].code, 21u) << "open the profile sources";

  // With the Modules page shown first, a click on its first cell (Input) hides Input.
  state.visible.clear();
  for (ModuleId hidden : {ModuleId::interface, ModuleId::performance}) state.visible[hidden] = false;
  state.changed = false;
  frame();
  click({60.0f, 8.0f + 8.0f + 32.0f + 8.0f + 2.0f + 16.25f + 4.0f + 10.0f});
  EXPECT_FALSE(state.visible.at(ModuleId::input));
  EXPECT_TRUE(state.changed);
}

}  // namespace
}  // namespace talvane::sidebar::panel
