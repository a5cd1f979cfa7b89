#pragma once
// The development rows of a film or a paper: exhaustion, the two sub-layer gammas and
// the three channel gammas, shared by Film Density and Paper Development behind their
// Advanced sections. The overall gamma is each module's own main row.
#include <cstdint>

#include "film_simulation/stages/shared_settings.hpp"
#include "sidebar/controls/control_id.hpp"
#include "sidebar/ctl.hpp"

namespace talvane::sidebar::modules::chemistry {

// Where a module's chemistry fields live among its controls. `paper` picks the track
// colours of the channel rows.
struct ControlMap {
  controls::ModuleId module;
  bool paper = false;
  std::uint8_t gamma = 0;
  std::uint8_t exhaustion = 0;
  std::uint8_t fast = 0;
  std::uint8_t slow = 0;
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
};

// The map of FilmDensity (film_ keys) or PaperDevelopment (print_ keys); any other
// module holds no chemistry.
ControlMap control_map(controls::ModuleId module);

// The six rows, in order: exhaustion, fast, slow, red, green, blue; true when a value
// changed.
bool rows(controls::Ctl& ctl, controls::ModuleId module, film_simulation::stages::Chemistry& chemistry);

}  // namespace talvane::sidebar::modules::chemistry
