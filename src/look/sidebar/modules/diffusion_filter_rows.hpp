#pragma once
// The diffusion-filter rows shared by Optical (controls 17 to 27) and Enlarger (9 to 19):
// the switch-and-strength row with the filter family in the module's main rows, and the
// size, warmth and core / halo / bloom pairs behind its Advanced section. Both modules
// hold the eleven controls in the same order, so a host names only its module and the
// index of its first diffusion control.
#include <cstdint>
#include <string_view>

#include "film_simulation/stages/shared_settings.hpp"
#include "sidebar/controls/control_id.hpp"
#include "sidebar/controls/ctl.hpp"

namespace talvane::sidebar::modules::diffusion_filter {

// Optical or Enlarger and the index of its on/off control; the other ten follow it.
struct Host {
  controls::ModuleKind module;
  std::uint8_t first = 0;
};

// Optical's and Enlarger's diffusion controls.
Host host_of(controls::ModuleKind module);

// The strength (left) and "Size" (right) sliders of one row.
struct PairIds {
  std::string_view strength_label;
  controls::ModuleKind module;
  std::uint8_t strength_index = 0;
  std::uint8_t size_index = 0;
};
bool strength_size_pair(controls::Ctl& ctl, const PairIds& pair, float& strength, float& size,
                        float strength_default, float size_default);

// The filter family: "Glimmer", "BPM", "Mist", "Bloom", stored as the option's number.
bool family(controls::Ctl& ctl, controls::ModuleKind module, std::uint8_t index,
            film_simulation::stages::DiffusionFamily& value);

// The "Diffusion" switch riding its strength, then the family (dimmed while off).
bool section(controls::Ctl& ctl, Host host, film_simulation::stages::DiffusionSettings& diffusion);

// Size, halo warmth and the three strength-and-size pairs; defaults from `defaults`.
bool rows(controls::Ctl& ctl, Host host, film_simulation::stages::DiffusionSettings& diffusion,
          const film_simulation::stages::DiffusionSettings& defaults);

}  // namespace talvane::sidebar::modules::diffusion_filter
