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

// The diffusion filter and the chemistry are read by the models as they are stored.
using DiffusionSettings = film_simulation::DiffusionParams;

using Chemistry = film_simulation::ChemistryParams;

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
