/*
 * Checks how the results of single card bodies fold into one PanelOutcome for the whole panel, and
 * how a right click picks the next menu target. merge_body_run takes a BodyRun, turns its write
 * byte into a tri-state and folds that into the total, and it may also change the density held in
 * SidebarState. The kind of card decides which parts of a run count. The merge test feeds three
 * runs into the same outcome and state, so their order matters.
 */
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "sidebar/panel/outcome.hpp"
#include "sidebar/state.hpp"

namespace talvane::sidebar::panel {
namespace {

using controls::ControlId;
using controls::ModuleId;

// The table covers all nine pairs. No write leaves the total alone, false wins over true, and true
// stays only while no false has come: true then false gives false, and a later true does not bring
// it back.
TEST(PanelOutcome, DiscreteFoldsByOneRule) {
  struct Case {
    Discrete total, result, after;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, std::nullopt}, {std::nullopt, true, true}, {std::nullopt, false, false},
      {true, std::nullopt, true},                 {true, true, true},         {true, false, false},
      {false, std::nullopt, false},               {false, true, false},       {false, false, false},
  };
  for (const Case& c : cases) {
    Discrete total = c.total;
    fold_discrete(total, c.result);
    EXPECT_EQ(total, c.after);
  }
  // The byte form uses 2 for a run that wrote nothing.
  EXPECT_EQ(discrete_from_byte(2), std::nullopt);
  EXPECT_EQ(discrete_from_byte(1), std::optional<bool>(true));
  EXPECT_EQ(discrete_from_byte(0), std::optional<bool>(false));
}

TEST(PanelOutcome, MergeOfBodyRuns) {
  SidebarState state;
  PanelOutcome out;
  const ControlId grain_amount = ControlId::of(ModuleId::grain, 1);

  // A module tab card: the first Advanced toggle writes Full and marks the state; the
  // curation pick and the command are collected.
  merge_body_run(out, BodyRun{1, true, true, grain_amount, HeadCommand{14, 0}}, CardKind::ModuleTab,
                 settings::ModuleId::grain, state);
  EXPECT_EQ(state.density.at(settings::ModuleId::grain), ModuleDensity::Full);
  EXPECT_TRUE(state.changed);
  EXPECT_EQ(out.all_discrete, std::optional<bool>(true));
  EXPECT_TRUE(out.curve_shown);
  EXPECT_EQ(out.curation_picks, std::vector<ControlId>{grain_amount});
  EXPECT_EQ(out.commands, std::vector<HeadCommand>{(HeadCommand{14, 0})});

  // A Favs card neither toggles density nor passes its pick on; a run without writes
  // leaves the tri-state, a slider write makes it false.
  state.changed = false;
  // The toggle flag is set and a pick is given, so it is the card kind that holds both back. The
  // empty command adds nothing, and curve_shown stays true although this run shows no curve.
  merge_body_run(out, BodyRun{2, false, true, grain_amount, HeadCommand{}}, CardKind::FavsOrBasic,
                 settings::ModuleId::grain, state);
  EXPECT_EQ(state.density.at(settings::ModuleId::grain), ModuleDensity::Full);
  EXPECT_FALSE(state.changed);
  EXPECT_EQ(out.all_discrete, std::optional<bool>(true));
  EXPECT_EQ(out.curation_picks.size(), 1u);
  EXPECT_EQ(out.commands.size(), 1u);
  EXPECT_TRUE(out.curve_shown);
  // A second toggle on a module tab card takes the density from Full back to Essential.
  merge_body_run(out, BodyRun{0, false, true, std::nullopt, HeadCommand{}}, CardKind::ModuleTab,
                 settings::ModuleId::grain, state);
  EXPECT_EQ(state.density.at(settings::ModuleId::grain), ModuleDensity::Essential);
  EXPECT_EQ(out.all_discrete, std::optional<bool>(false));
}

TEST(PanelOutcome, SecondRightClickClosesTheMenu) {
  const ControlId grain1 = ControlId::of(ModuleId::grain, 1), grain2 = ControlId::of(ModuleId::grain, 2);
  const ControlId colorize0 = ControlId::of(ModuleId::colorize, 0), colorize7 = ControlId::of(ModuleId::colorize, 7);
  EXPECT_EQ(next_menu_target(std::nullopt, grain1), grain1);
  EXPECT_EQ(next_menu_target(grain1, grain1), std::nullopt);
  EXPECT_EQ(next_menu_target(grain1, grain2), grain2);
  EXPECT_EQ(next_menu_target(grain1, colorize0), colorize0);
  // Controls 0 and 7 of Colorize count as one target, so the second click closes the menu, whereas
  // Grain's 1 and 2 are separate targets and the menu moves between them.
  EXPECT_EQ(next_menu_target(colorize0, colorize7), std::nullopt);
}

}  // namespace
}  // namespace talvane::sidebar::panel
