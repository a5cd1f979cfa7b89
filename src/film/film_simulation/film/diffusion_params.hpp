#pragma once
#include <cstdint>

namespace talvane::film_simulation {

enum class DiffusionFamily : std::uint8_t { Glimmerglass, BlackProMist, ProMist, CineBloom };

// The diffusion filter's settings as the model reads them.
struct DiffusionParams {
  bool enabled = false;
  DiffusionFamily family = DiffusionFamily::BlackProMist;
  float strength = 0.5f;
  float spatial_scale = 1.0f;
  float halo_warmth = 0.0f;
  float core_intensity = 1.0f;
  float halo_intensity = 1.0f;
  float bloom_intensity = 1.0f;
  float core_size = 1.0f;
  float halo_size = 1.0f;
  float bloom_size = 1.0f;

  // Inactive: off, or no strength, or no spatial scale.
  bool is_active() const { return enabled && strength > 0.0f && spatial_scale > 0.0f; }
};

}  // namespace talvane::film_simulation
