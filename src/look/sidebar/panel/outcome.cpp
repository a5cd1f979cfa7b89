/*
 * Folds the report of one module body run into the frame's running outcome, and picks the control
 * menu's next target after a right click. merge_body_run takes a run's discrete byte through
 * discrete_from_byte into fold_discrete, so one slider write settles the whole frame as not
 * discrete.
 */
#include "sidebar/panel/outcome.hpp"

#include "sidebar/state.hpp"

namespace talvane::sidebar::panel {

void fold_discrete(Discrete& total, Discrete result) {
  // An empty optional does not equal false, so only a settled false leaves here; the `!total` test
  // below then means none, not false.
  if (total == false) return;
  if (!total) {
    total = result;
    return;
  }
  if (result == false) total = false;
}

Discrete discrete_from_byte(std::uint8_t all_discrete) {
  if (all_discrete == 2) return std::nullopt;
  // A byte above 2 also reads as false.
  return all_discrete == 1;
}

void merge_body_run(PanelOutcome& outcome, const BodyRun& run, CardKind card, settings::ModuleId module,
                    SidebarState& state) {
  if (card == CardKind::ModuleTab && run.advanced_toggled) {
    const auto it = state.density.find(module);
    const bool full = it != state.density.end() && it->second == ModuleDensity::Full;
    state.density[module] = full ? ModuleDensity::Essential : ModuleDensity::Full;
    state.changed = true;
  }
  fold_discrete(outcome.all_discrete, discrete_from_byte(run.all_discrete));
  outcome.curve_shown = outcome.curve_shown || run.curve_shown;
  if (card == CardKind::ModuleTab && run.curated) outcome.curation_picks.push_back(*run.curated);
  if (!run.command.is_none()) outcome.commands.push_back(run.command);
}

std::optional<controls::ControlId> next_menu_target(std::optional<controls::ControlId> target,
                                                    controls::ControlId clicked) {
  // ControlId equality already compares the three single-control modules by module alone.
  if (target && *target == clicked) return std::nullopt;
  return clicked;
}

}  // namespace talvane::sidebar::panel
