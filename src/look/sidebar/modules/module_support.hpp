#pragma once
// Pieces the film and print groups share: the option tables of a stage's 3D LUT and the
// rows that edit it.
#include <array>
#include <cstdint>
#include <string_view>

#include "film_simulation/stages/shared_settings.hpp"
#include "sidebar/controls/control_id.hpp"
#include "sidebar/controls/ctl.hpp"

namespace talvane::sidebar::modules {

inline constexpr std::array<std::string_view, 4> LUT_RESOLUTION_OPTIONS{"16³", "36³", "64³", "121³"};
inline constexpr std::array<std::string_view, 2> LUT_INTERPOLATION_OPTIONS{"Trilinear", "Tetrahedral"};

// A stage's table controls: the LUT approximation switch, its resolution and its
// interpolation.
struct LutControls {
  controls::ModuleKind module;
  std::uint8_t enabled = 0;
  std::uint8_t resolution = 0;
  std::uint8_t interpolation = 0;
};

// The three rows; true when a value changed.
bool lut_rows(controls::Ctl& ctl, const LutControls& ids, film_simulation::stages::LutParams& lut);

}  // namespace talvane::sidebar::modules
