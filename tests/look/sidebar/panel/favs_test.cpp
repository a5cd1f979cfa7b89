// The Favs tab's cards as the state gives them, the group drag, the Basic lists and what
// the sidebar's menu results do.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sidebar/panel/favs.hpp"
#include "sidebar/panel/menu_actions.hpp"
#include "sidebar/state.hpp"
#include "support/module_fixture.hpp"

namespace talvane::sidebar::panel {
namespace {

using controls::ControlId;
using controls::ModuleId;
using settings::ModuleId;

// Only keys of existing controls may be passed, because the lookup result is unwrapped without a
// check.
ControlId key(const char* k) { return controls::control_from_key(k).value(); }

// Keeps the order of the run, so a comparison with the result checks the order of the controls as
// well as which ones are there.
std::vector<std::string> keys(const controls::ModuleRun& s) {
  std::vector<std::string> out;
  for (const ControlId& c : s.controls) out.emplace_back(c.key());
  return out;
}

TEST(FavViews, GroupedControlsShowOnceAndLooseOnesGoByTabModuleAndKey) {
  SidebarState s;
  // Three of these six also sit in the Texture group below, which leaves denoise_strength,
  // input_ev and denoise_radius for the loose card.
  for (const char* k : {"grain_amount", "denoise_strength", "input_ev", "denoise_radius", "lens_blur", "halation"})
    s.starred.insert(key(k));
  // The last member names the modules whose title this group hides. Grain's section still comes,
  // with show_title false.
  s.fav_groups.push_back({"Texture", {key("halation"), key("lens_blur"), key("grain_amount")}, {ModuleId::grain}});
  // This group has no name and repeats grain_amount from Texture. Its film_stock is not starred,
  // yet it is expected below, so membership in a group is enough for a control to show.
  s.fav_groups.push_back({std::nullopt, {key("grain_amount"), key("film_stock")}, {}});
  s.fav_groups.push_back({"Empty", {}, {}});

  const auto views = fav_views(s);
  // One loose card comes first, then one card for each of the three groups, the empty one
  // included. The assertion must stop the test on a mismatch, since the lines below index into the
  // views.
  ASSERT_EQ(views.size(), 4u);
  const FavGroupView& loose = views[0];
  EXPECT_FALSE(loose.has_head);
  ASSERT_EQ(loose.sections.size(), 2u);
  EXPECT_EQ(loose.sections[0].module, ModuleId::denoise);
  // The test stars denoise_strength before denoise_radius, so the expected order is by key and not
  // by the order of starring.
  EXPECT_EQ(keys(loose.sections[0]), (std::vector<std::string>{"denoise_radius", "denoise_strength"}));
  EXPECT_EQ(loose.sections[1].module, ModuleId::exposure) << "File before Tone";

  const FavGroupView& texture = views[1];
  EXPECT_TRUE(texture.has_head);
  // The index counts in fav_groups, not in the views: with a loose card in front, views[1] is
  // group 0 and views[3] is group 2.
  EXPECT_EQ(texture.group, 0u);
  ASSERT_EQ(texture.sections.size(), 2u);
  EXPECT_EQ(keys(texture.sections[0]), (std::vector<std::string>{"halation", "lens_blur"}));
  EXPECT_TRUE(texture.sections[0].show_title);
  EXPECT_FALSE(texture.sections[1].show_title) << "the group dropped Grain's title";

  ASSERT_EQ(views[2].sections.size(), 1u);
  EXPECT_EQ(keys(views[2].sections[0]), std::vector<std::string>{"film_stock"})
      << "grain_amount shows in the first group only";
  EXPECT_TRUE(views[3].sections.empty());
  EXPECT_EQ(views[3].group, 2u);
}

TEST(FavViews, NothingStarredAndNoGroupsGivesNoCard) {
  EXPECT_TRUE(fav_views(SidebarState{}).empty());
  SidebarState s;
  s.add_group();
  const auto views = fav_views(s);
  // Without a loose card the first group's card moves to the front, so a card's place in the views
  // cannot stand in for its group index.
  ASSERT_EQ(views.size(), 1u);
  EXPECT_TRUE(views[0].has_head) << "a group without controls keeps its head and no loose card comes";
}

// One call of group_drag_step: the group held before it, the pointer's height and button state,
// then the expected order of the names and the expected dragged_group afterwards.
struct DragCase {
  const char* name;
  std::optional<std::size_t> dragged;
  float y;
  bool down;
  std::vector<std::string> order;
  std::optional<std::size_t> after;
};

// While the button is down, the held group's new place is the number of other cards whose centre
// lies above the pointer. With A held at y = 260, B's centre at 250 counts and C's at 350 does
// not, so A lands at place 1 and dragged_group follows it there. A release clears the drag without
// moving anything, even at y = 390. An index past the last group moves nothing and stays as it
// was.
TEST(GroupDrag, TheGroupMovesPastTheCentresAboveThePointer) {
  // Three group cards under a loose card: centres at 150, 250 and 350.
  const std::vector<GroupCard> cards{{0, {0, 100, 300, 200}}, {1, {0, 200, 300, 300}}, {2, {0, 300, 300, 400}}};
  const DragCase cases[] = {
      {"a press without a move", 0, 150, true, {"A", "B", "C"}, 0},
      {"below the second centre", 0, 260, true, {"B", "A", "C"}, 1},
      {"below the last centre", 0, 390, true, {"B", "C", "A"}, 2},
      {"above the first centre", 2, 20, true, {"C", "A", "B"}, 0},
      {"the release ends the drag", 0, 390, false, {"A", "B", "C"}, std::nullopt},
      {"no drag, nothing moves", std::nullopt, 390, true, {"A", "B", "C"}, std::nullopt},
      {"a group deleted meanwhile", 7, 390, true, {"A", "B", "C"}, 7},
  };
  for (const DragCase& c : cases) {
    SidebarState s;
    for (const char* n : {"A", "B", "C"}) s.fav_groups.push_back({std::string(n), {}, {}});
    s.dragged_group = c.dragged;
    group_drag_step(s, cards, c.y, c.down);
    std::vector<std::string> order;
    // The name is optional, and reading it directly is valid only because the loop above names
    // every group.
    for (const FavGroup& g : s.fav_groups) order.push_back(*g.name);
    EXPECT_EQ(order, c.order) << c.name;
    EXPECT_EQ(s.dragged_group, c.after) << c.name;
  }
}

// The rename and the open menu both refer to C by index 2. Dragging A from the top to the bottom
// gives B, C, A, so both indices have to become 1. If the rename kept its old index, the commit
// would write the new name over A.
TEST(GroupDrag, ARenameInProgressStaysWithItsGroup) {
  SidebarState s;
  for (const char* n : {"A", "B", "C"}) s.fav_groups.push_back({std::string(n), {}, {}});
  s.dragged_group = 0;
  s.rename = GroupRename{"Renamed", 2};
  s.group_menu = 2;
  // The centres are at 5, 15 and 25, so a pointer at 29 is below both other cards and A goes to
  // place 2.
  group_drag_step(s, {{0, {0, 0, 1, 10}}, {1, {0, 10, 1, 20}}, {2, {0, 20, 1, 30}}}, 29.0f, true);
  EXPECT_EQ(s.group_menu, 1u);
  s.commit_rename();
  EXPECT_EQ(s.fav_groups[1].name, "Renamed");
  EXPECT_EQ(s.fav_groups[2].name, "A");
}

TEST(BasicLists, TheFixedChoicePerModule) {
  struct Case {
    ModuleId module;
    std::vector<std::string> keys;
  };
  const Case cases[] = {
      {ModuleId::denoise, {"denoise_strength"}},
      {ModuleId::capture_sharpen, {"capture_radius"}},
      {ModuleId::crop, {"crop_ratio"}},
      {ModuleId::exposure, {"input_ev"}},
      {ModuleId::white_balance, {"white_balance_temperature", "white_balance_tint"}},
      {ModuleId::film_stock, {"film_stock"}},
      {ModuleId::optical, {"halation"}},
      {ModuleId::grain, {"grain_amount"}},
      {ModuleId::paper_stock, {"paper_stock"}},
      {ModuleId::paper_development, {"print_gamma"}},
      {ModuleId::spectral, {}},
      {ModuleId::enlarger, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> got;
    // The order counts too: white balance must list temperature before tint. Modules with an empty
    // list must yield no control at all.
    for (const ControlId& id : basic_controls(c.module)) got.emplace_back(id.key());
    EXPECT_EQ(got, c.keys) << settings::module_key(c.module);
  }
}

// Sidebar state and outcome carry over from call to call within a test, so later steps build on
// what earlier ones left. ctx refers into f, which therefore has to be declared before it.
struct MenuFixture : ::testing::Test {
  testing::ModuleFixture f;
  modules::ModuleContext& ctx = f.ctx;
  SidebarState s;
  PanelOutcome outcome;

  // Grain is passed as the module whichever control is named. The group index matters to the
  // AddToGroup calls, which are the ones that set it.
  void control(ControlMenuResult::Kind kind, const char* k, std::size_t group = 0) {
    apply_control_menu(s, {.kind = kind, .control = key(k), .group = group}, ctx, ModuleId::grain, outcome);
  }
};

TEST_F(MenuFixture, FavouritesAndGroupsFromTheControlMenu) {
  using Kind = ControlMenuResult::Kind;
  s.fav_groups.resize(2);
  control(Kind::ToggleFavourite, "grain_amount");
  EXPECT_TRUE(s.starred.contains(key("grain_amount")));
  control(Kind::AddToGroup, "grain_amount", 0);
  // Adding to a second group is a move: group 0 loses the control as group 1 gains it.
  control(Kind::AddToGroup, "grain_amount", 1);
  EXPECT_TRUE(s.fav_groups[0].controls.empty()) << "the control leaves every other group";
  EXPECT_EQ(s.fav_groups[1].controls, std::vector<ControlId>{key("grain_amount")});
  control(Kind::AddToGroup, "grain_amount", 9);
  EXPECT_EQ(s.fav_groups.size(), 2u) << "a group past the end changes nothing";

  // Puts two copies into one group directly, while group 1 still holds a third, to check that
  // removing the star clears them all and leaves halation alone.
  s.fav_groups[0].controls = {key("grain_amount"), key("halation"), key("grain_amount")};
  control(Kind::ToggleFavourite, "grain_amount");
  EXPECT_FALSE(s.starred.contains(key("grain_amount")));
  EXPECT_EQ(s.fav_groups[0].controls, std::vector<ControlId>{key("halation")}) << "every copy goes";
  EXPECT_TRUE(s.fav_groups[1].controls.empty());

  // The new group goes to the end, without a name, and takes halation out of group 0.
  control(Kind::NewGroup, "halation");
  ASSERT_EQ(s.fav_groups.size(), 3u);
  EXPECT_EQ(s.fav_groups[2].controls, std::vector<ControlId>{key("halation")});
  EXPECT_FALSE(s.fav_groups[2].name);
  EXPECT_TRUE(s.fav_groups[0].controls.empty());
}

TEST_F(MenuFixture, ValuesResetsAndShowingAModule) {
  using Kind = ControlMenuResult::Kind;
  // The value to write travels in the result. Here 0.25 differs from the module's own default, so
  // the module counts as modified after this reset.
  apply_control_menu(s, {.kind = Kind::ResetToDefault, .control = key("grain_amount"), .value = 0.25f}, ctx,
                     ModuleId::grain, outcome);
  // Tells whether the Grain module differs from its defaults; it does not return the amount
  // itself.
  const auto amount = [&] {
    return modules::with_module(ModuleId::grain, ctx, [](modules::Module& m) { return m.is_modified(); });
  };
  EXPECT_TRUE(amount());
  EXPECT_EQ(outcome.all_discrete, false) << "a slider wrote";
  apply_control_menu(s, {.kind = Kind::ResetModule, .module = ModuleId::grain}, ctx, ModuleId::grain, outcome);
  EXPECT_FALSE(amount());

  // Hidden beforehand, so that showing the module has to do three things: switch to its tab, make
  // it visible and ask for it to be revealed.
  s.visible[ModuleId::grain] = false;
  apply_control_menu(s, {.kind = Kind::ShowModule, .module = ModuleId::grain}, ctx, ModuleId::grain, outcome);
  EXPECT_EQ(s.tab, Tab::Film);
  EXPECT_TRUE(s.visible[ModuleId::grain]);
  EXPECT_EQ(s.reveal_module, ModuleId::grain);
}

TEST_F(MenuFixture, GroupAndHeaderMenus) {
  s.fav_groups.push_back({"Warm", {}, {}});
  apply_group_menu(s, 0, GroupMenuResult::Rename);
  ASSERT_TRUE(s.rename);
  EXPECT_EQ(s.rename->text, "Warm");
  EXPECT_TRUE(s.rename_focus);
  // The rename opened above is still in progress here; left in place, it would refer to a group
  // that no longer exists.
  apply_group_menu(s, 0, GroupMenuResult::Delete);
  EXPECT_TRUE(s.fav_groups.empty());
  EXPECT_FALSE(s.rename) << "deleting the group drops its edit";

  using Kind = HeadMenuResult::Kind;
  // Opened by hand, so the check below proves that picking an entry closes the menu.
  s.module_menu = ModuleId::grain;
  apply_head_menu(s, ModuleId::grain, {.kind = Kind::Curate, .curation = CurationMode::favourites});
  EXPECT_EQ(s.curation, CurationMode::favourites);
  EXPECT_FALSE(s.module_menu);
  apply_head_menu(s, ModuleId::grain, {.kind = Kind::Curate, .curation = CurationMode::favourites});
  EXPECT_EQ(s.curation, CurationMode::off) << "the same choice twice turns curation off";
  apply_head_menu(s, ModuleId::grain, {.kind = Kind::Hide});
  EXPECT_FALSE(s.visible[ModuleId::grain]);
}

}  // namespace
}  // namespace talvane::sidebar::panel
