#include "sidebar/modules/module_support.hpp"

namespace talvane::sidebar::modules {

bool lut_rows(controls::Ctl& ctl, controls::ModuleKind module, std::uint8_t first,
              film_simulation::stages::LutParams& lut) {
  bool changed = ctl.switch_(module, first, "LUT approximation", lut.enabled);
  changed |= ctl.choice(module, static_cast<std::uint8_t>(first + 1), "LUT resolution", LUT_RESOLUTION_OPTIONS,
                        lut.resolution);
  changed |= ctl.choice(module, static_cast<std::uint8_t>(first + 2), "Interpolation", LUT_INTERPOLATION_OPTIONS,
                        lut.interpolation);
  return changed;
}

}  // namespace talvane::sidebar::modules
