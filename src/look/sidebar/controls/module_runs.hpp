#pragma once
// A favourites group's controls cut into runs of one module, each under its module's
// sub-header.
#include <set>
#include <span>
#include <vector>

#include "settings/module_id.hpp"
#include "sidebar/controls/control_id.hpp"

namespace talvane::sidebar::controls {

// A run of consecutive controls of one module within a favourites group.
struct ModuleRun {
  std::vector<ControlId> controls;
  bool show_title = true;  // false: the group dropped this module's title
  settings::ModuleId module = settings::ModuleId::input;
};

// The list cut into runs by module, in order; controls of one module apart from each
// other form separate runs. A run's title shows unless `titles_dropped` holds its module.
std::vector<ModuleRun> module_runs(std::span<const ControlId> controls,
                                   const std::set<settings::ModuleId>& titles_dropped);

}  // namespace talvane::sidebar::controls
