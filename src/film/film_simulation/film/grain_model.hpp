#pragma once
// The grain's particle model: a film layer's three sub-layers each hold a finite number
// of developable particles per pixel, and a pixel's density follows the Poisson-Binomial
// law of those counts. Everything here runs before a random number is drawn: the
// per-stock figures, the parameters a run hands the grain code, and the fit that chooses
// the particle scale reproducing the stock's RMS granularity.
//
// Arrays of the model are indexed [sub-layer][channel], channel 0, 1, 2 the red-, green-
// and blue-sensitive layer, sub-layers in the order of the profile's layer curves.
// Variance law at a pixel whose sub-layer densities are d_s (floor included):
//   mean = sum_s d_s,  variance = sum_s d_s (ceiling[s][c] - u_c d_s) / particles[s][c].
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "util/result.hpp"

namespace talvane::film_data {
struct Array3D;
struct Profile;
}  // namespace talvane::film_data

namespace talvane::film_simulation {

// How a density is drawn: Poisson counts (exact up to a mean of 500, or normal from 30 on)
// or one normal deviate with the law's mean and variance.
enum class Statistics : std::uint8_t { Exact, Fast, Gaussian };
// What the acutance works on: the grained picture, or the grain alone.
enum class Texture : std::uint8_t { WholeField, GrainOnly };

using Triple = std::array<float, 3>;
using SubLayerGrid = std::array<Triple, 3>;  // [sub-layer][channel]

struct StockGrainParams {
  Triple rms_granularity{7.0f, 7.0f, 12.0f};  // 1000 x the standard deviation of density
  Triple density_min{0.03f, 0.03f, 0.03f};
  Triple uniformity{0.97f, 0.97f, 0.97f};     // 0 Poisson, 1 binomial
  Triple sublayer_area{1.0f, 0.4f, 0.25f};    // per sub-layer
};

// The figures of the grain table's stock with exactly this id.
std::optional<StockGrainParams> find_stock_grain(std::string_view stock);
// The figures of the film's stock, or the defaults in every field for a stock the table
// does not hold (which is logged, once per stock).
StockGrainParams stock_grain_params(const film_data::Profile& film);

struct GrainParams {
  std::uint32_t seed = 0;  // base of the random streams
  // The frame's first column and row in the full picture: the random numbers are drawn
  // at full-picture coordinates, so a region gets the same grain as the whole.
  std::uint32_t origin_x = 0;
  std::uint32_t origin_y = 0;
  bool acutance_on = false;
  float acutance_px = 0.0f;  // radius of the acutance blur
  float acutance = 0.0f;     // strength of the adjacency effect
  float pixel_pitch_um = 1.0f;
  Triple rms_granularity{};
  float amount = 1.0f;  // noise amplitude; particle counts scale with 1 / amount^2
  Triple density_min{};
  Triple uniformity{};
  Triple sublayer_area{};
  float particle_size_um = 0.0f;
  float blur_px = 0.0f;  // radius of the grain blur
  float luma = 0.0f;     // share of the grain common to the three channels
  Texture texture = Texture::WholeField;
  Statistics statistics = Statistics::Gaussian;
};

struct LayerShares {
  SubLayerGrid shares{};   // each sub-layer's part of its channel's summed maximum density
  SubLayerGrid floor{};    // share x the channel's density_min
  SubLayerGrid ceiling{};  // the sub-layer's maximum density plus its floor
};

struct ParticleModel {
  SubLayerGrid floor{};
  SubLayerGrid ceiling{};    // density of a fully developed sub-layer
  SubLayerGrid particles{};  // per pixel of the frame; one particle is ceiling / particles
  SubLayerGrid area{};       // in the fit's units; particle_radius turns it into pixels
};

// Fails unless the curves ([point][sub-layer][channel]) have 3 sub-layers and 3 channels.
// NaN samples are left out of the maxima.
Result<LayerShares> layer_shares(const film_data::Array3D& layer_curves, const Triple& density_min);

// d (ceiling - u d) (sublayer_area / share) of sub-layer s of channel c at curve point i,
// with d the sample (NaN read as 0) plus the floor.
float sublayer_variance_term(const film_data::Array3D& layer_curves, const LayerShares& shares,
                             const GrainParams& params, std::size_t s, std::size_t c, std::size_t i);

// Per channel the particle scale K for which the law reproduces the stock's RMS
// granularity at the curve point of largest variance, refined by twelve fixed-point steps
// for the particle size; then areas and counts per sub-layer.
Result<ParticleModel> fit_particle_model(const film_data::Array3D& layer_curves, const GrainParams& params);

// Radius in pixels of one sub-layer's particles: sqrt(area / pi) x size / pitch.
float sublayer_radius_px(const ParticleModel& model, const GrainParams& params, std::size_t s, std::size_t c);
// The ceiling-weighted RMS of a channel's sub-layer radii, in pixels.
float channel_radius_px(const ParticleModel& model, const GrainParams& params, std::size_t c,
                        std::size_t sublayers = 3);

// The largest channel radius above 0.1 pixel; none for a particle size <= 0 or when no
// channel exceeds 0.1.
std::optional<float> particle_radius(const ParticleModel& model, const GrainParams& params, std::size_t sublayers);

}  // namespace talvane::film_simulation
