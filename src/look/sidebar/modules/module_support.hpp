#pragma once
// Pieces the module groups share: faint sections that stay editable, the option tables
// of a stage's 3D LUT and the rows that edit it.
#include <array>
#include <cstdint>
#include <string_view>
#include <utility>

#include "film_simulation/stages/shared_settings.hpp"
#include "sidebar/controls/control_id.hpp"
#include "sidebar/ctl.hpp"

namespace talvane::sidebar::modules {

// As `Ctl::dim_unless`, but the faint rows stay editable: the sections a user may set up
// before switching their feature on (grain, HDR, DIR, scatter, diffusion, ...).
template <class F>
bool fade_unless(controls::Ctl& ctl, bool on, F&& rows, std::string_view note_text = {}) {
  return ctl.dim_unless(on, std::forward<F>(rows), note_text, true);
}

inline constexpr std::array<std::string_view, 4> LUT_RESOLUTION_OPTIONS{"16³", "36³", "64³", "121³"};
inline constexpr std::array<std::string_view, 2> LUT_INTERPOLATION_OPTIONS{"Trilinear", "Tetrahedral"};

// A stage's table controls: the LUT approximation switch, its resolution and its
// interpolation.
struct LutControls {
  controls::ModuleId module;
  std::uint8_t enabled = 0;
  std::uint8_t resolution = 0;
  std::uint8_t interpolation = 0;
};

// The three rows; true when a value changed.
bool lut_rows(controls::Ctl& ctl, const LutControls& ids, film_simulation::stages::LutParams& lut);

}  // namespace talvane::sidebar::modules
