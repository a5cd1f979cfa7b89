#pragma once
// Paper development: a paper's three dye layers are each the sum of three sub-layers of
// different speed, each a smooth step of density over log exposure (a normal
// distribution function, skewed towards a Gumbel one by developer exhaustion). The
// chemistry scales the contrast of channels and of fast against slow sub-layers, and
// develop_paper rebuilds the characteristic curves from the sub-layer model under it.
#include <array>
#include <cstddef>
#include <span>

#include "film_data/profile_data.hpp"
#include "film_simulation/film/chemistry_params.hpp"

namespace talvane::film_simulation {

// One channel's developed sub-layers in stored order, and the exhaustion weight.
struct DevelopedChannel {
  std::array<float, 3> centers{};
  std::array<float, 3> amplitudes{};
  std::array<float, 3> sigmas{};
  float exhaustion = 0.0f;
};

struct DevelopedCurves {
  film_data::Array2D density_curves;         // n x 3
  film_data::Array3D density_curves_layers;  // n x 3 x 3, [sample][sub-layer][channel]
};

// Each sub-layer's density at log exposure x, in stored order. A positive paper's steps
// fall with exposure.
std::array<float, 3> sublayer_densities(const DevelopedChannel& channel, bool positive, float x);

// Channel c (0–2) of a 3 x 3 sub-layer model under the chemistry. The sub-layer with the
// lowest centre is the fast one (ties keep the stored order).
DevelopedChannel develop_channel(const film_data::DensityCurvesModel& model, std::size_t channel,
                                 const ChemistryParams& chemistry, bool positive);

// The curves of every channel over the paper's log-exposure axis.
DevelopedCurves develop_paper(const film_data::DensityCurvesModel& model, std::span<const float> log_exposure,
                              const ChemistryParams& chemistry, bool positive);

}  // namespace talvane::film_simulation
