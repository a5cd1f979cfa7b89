#pragma once
// The diffusion-filter rows shared by Optical (the diffusion_ keys) and Enlarger (the
// print_diffusion_ keys): the switch-and-strength row with the filter family in the
// module's main rows, and the size, warmth and core / halo / bloom pairs behind its
// Advanced section.
#include <array>
#include <cstdint>
#include <string_view>

#include "film_simulation/stages/shared_settings.hpp"
#include "sidebar/controls/control_id.hpp"
#include "sidebar/ctl.hpp"

namespace talvane::sidebar::modules::diffusion_filter {

// Optical or Enlarger and the indices of its eleven diffusion controls: on/off, strength,
// family, size, warmth, core, core size, halo, halo size, bloom, bloom size.
struct Host {
  controls::ModuleId module;
  std::array<std::uint8_t, 11> index{};
};

// Optical's and Enlarger's diffusion controls.
Host host_of(controls::ModuleId module);

// The strength (left) and "Size" (right) sliders of one row.
struct PairIds {
  std::string_view strength_label;
  controls::ModuleId module;
  std::uint8_t strength_index = 0;
  std::uint8_t size_index = 0;
};
bool strength_size_pair(controls::Ctl& ctl, const PairIds& pair, float& strength, float& size,
                        float strength_default, float size_default);

// The filter family: "Glimmer", "BPM", "Mist", "Bloom", stored as the option's number.
bool family(controls::Ctl& ctl, controls::ModuleId module, std::uint8_t index,
            film_simulation::stages::DiffusionFamily& value);

// The "Diffusion" switch riding its strength, then the family (dimmed while off).
bool section(controls::Ctl& ctl, Host host, film_simulation::stages::DiffusionSettings& diffusion);

// Size, halo warmth and the three strength-and-size pairs; defaults from `defaults`.
bool rows(controls::Ctl& ctl, Host host, film_simulation::stages::DiffusionSettings& diffusion,
          const film_simulation::stages::DiffusionSettings& defaults);

}  // namespace talvane::sidebar::modules::diffusion_filter
