/*
 * Carries the settings of a diffusion filter as plain values with defaults, answers whether they
 * call for any work, and walks a visitor over them under fixed names.
 */
#pragma once
#include <cstdint>

#include "record/field.hpp"
#include "settings/forms.hpp"

namespace talvane::film_simulation {

enum class DiffusionFamily : std::uint8_t { Glimmerglass, BlackProMist, ProMist, CineBloom };

// The diffusion filter's settings as the model reads them.
struct DiffusionParams {
  // Off by default, so a default-made value is inactive although its strength and scale are both
  // above zero.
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

  static constexpr json::Form json_form = settings::lenient_form("DiffusionSettings");

  // Hands v each member with its key, in this order; a member added above reaches no visitor until
  // it gets a line here.
  template <class V>
  void visit(V& v) {
    using record::field;
    v(field(enabled, "enabled"));
    v(field(family, "family"));
    v(field(strength, "strength"));
    v(field(spatial_scale, "spatial_scale"));
    v(field(halo_warmth, "halo_warmth"));
    v(field(core_intensity, "core_intensity"));
    v(field(halo_intensity, "halo_intensity"));
    v(field(bloom_intensity, "bloom_intensity"));
    v(field(core_size, "core_size"));
    v(field(halo_size, "halo_size"));
    v(field(bloom_size, "bloom_size"));
  }
};

}  // namespace talvane::film_simulation
