/*
 * Runs the three LUT rows on the control context, joining their results with `|=` so that each row
 * runs even after an earlier one reported a change.
 */
#include "sidebar/modules/module_support.hpp"

namespace talvane::sidebar::modules {

bool lut_rows(controls::Ctl& ctl, const LutControls& ids, film_simulation::stages::LutParams& lut) {
  bool changed = ctl.switch_(ids.module, ids.enabled, "LUT approximation", lut.enabled);
  changed |= ctl.choice(ids.module, ids.resolution, "LUT resolution", LUT_RESOLUTION_OPTIONS, lut.resolution);
  changed |= ctl.choice(ids.module, ids.interpolation, "Interpolation", LUT_INTERPOLATION_OPTIONS, lut.interpolation);
  return changed;
}

}  // namespace talvane::sidebar::modules
