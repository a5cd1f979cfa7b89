/*
 * Groups neighbouring controls by module in one pass, comparing each control only with the last
 * run.
 */
#include "sidebar/controls/module_runs.hpp"

namespace talvane::sidebar::controls {

std::vector<ModuleRun> module_runs(std::span<const ControlId> controls,
                                   const std::set<settings::ModuleId>& titles_dropped) {
  std::vector<ModuleRun> out;
  for (const ControlId& c : controls) {
    const settings::ModuleId m = c.module_id();
    // Testing for empty first keeps back() valid; modules A, A, B, A give three runs.
    if (out.empty() || out.back().module != m) out.push_back({{}, !titles_dropped.contains(m), m});
    out.back().controls.push_back(c);
  }
  return out;
}

}  // namespace talvane::sidebar::controls
