#pragma once
// Settings records that several stages hold: the baked-table switches of the spectral,
// enlarger and scanner stages, the diffusion filter of the optical and enlarger stages,
// and the development chemistry of the film density and paper stages.
#include <array>
#include <cstdint>
#include <string_view>

#include "film_simulation/core/lut_interpolation.hpp"
#include "film_simulation/film/chemistry_params.hpp"
#include "film_simulation/film/diffusion_params.hpp"
#include "record/field.hpp"
#include "settings/forms.hpp"

namespace talvane::film_simulation::stages {

enum class LutResolution : std::uint8_t { Small, Medium, Large, Huge };
using film_simulation::LutInterpolation;

// Nodes per axis: 16, 36, 64, 121.
std::uint32_t lut_nodes(LutResolution resolution);

struct LutParams {
  bool enabled = true;
  LutResolution resolution = LutResolution::Medium;
  LutInterpolation interpolation = LutInterpolation::Tetrahedral;

  static constexpr json::Form json_form = settings::lenient_form("LutParams");

  template <class V>
  void visit(V& v) {
    using record::field;
    v(field(enabled, "enabled"));
    v(field(resolution, "resolution"));
    v(field(interpolation, "interpolation"));
  }
};

using film_simulation::DiffusionFamily;

struct DiffusionSettings {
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

  // The model's parameters.
  operator DiffusionParams() const {
    return {enabled, family, strength, spatial_scale, halo_warmth, core_intensity, halo_intensity, bloom_intensity,
            core_size, halo_size, bloom_size};
  }

  static constexpr json::Form json_form = settings::lenient_form("DiffusionSettings");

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

// Development of a film or a paper.
struct Chemistry {
  float gamma_factor = 1.0f;
  float gamma_factor_fast = 1.0f;
  float gamma_factor_slow = 1.0f;
  float gamma_factor_red = 1.0f;
  float gamma_factor_green = 1.0f;
  float gamma_factor_blue = 1.0f;
  float developer_exhaustion = 0.0f;

  // The model's parameters.
  operator ChemistryParams() const {
    return {gamma_factor, gamma_factor_fast, gamma_factor_slow, gamma_factor_red, gamma_factor_green, gamma_factor_blue,
            developer_exhaustion};
  }

  static constexpr json::Form json_form = settings::lenient_form("Chemistry");

  template <class V>
  void visit(V& v) {
    using record::field;
    v(field(gamma_factor, "gamma_factor"));
    v(field(gamma_factor_fast, "gamma_factor_fast"));
    v(field(gamma_factor_slow, "gamma_factor_slow"));
    v(field(gamma_factor_red, "gamma_factor_red"));
    v(field(gamma_factor_green, "gamma_factor_green"));
    v(field(gamma_factor_blue, "gamma_factor_blue"));
    v(field(developer_exhaustion, "developer_exhaustion"));
  }
};

}  // namespace talvane::film_simulation::stages

namespace talvane::record {

template <>
struct EnumNames<film_simulation::stages::LutResolution> {
  static constexpr std::array<std::string_view, 4> names{"Small", "Medium", "Large", "Huge"};
};
template <>
struct EnumNames<film_simulation::stages::LutInterpolation> {
  static constexpr std::array<std::string_view, 2> names{"Trilinear", "Tetrahedral"};
};
template <>
struct EnumNames<film_simulation::stages::DiffusionFamily> {
  static constexpr std::array<std::string_view, 4> names{"Glimmerglass", "BlackProMist", "ProMist",
                                                         "CineBloom"};
};

}  // namespace talvane::record
