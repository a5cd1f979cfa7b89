/*
 * Looks up a stock's grain figures by id and fits, from the film's layer curves, how large and how
 * numerous the particles of each sub-layer must be. fit_particle_model takes floors, ceilings and
 * shares from layer_shares, finds the curve point with the largest summed sublayer_variance_term
 * and solves there for one scale per channel, from which areas and counts follow. The radius
 * functions read those areas back as pixels, so they need the same particle size and pitch as the
 * fit. The state that outlives a call is the set of stock ids already warned about, held under a
 * mutex.
 */
#include "film_simulation/film/grain_model.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "film_data/profile.hpp"
#include "logging/logging.hpp"

namespace talvane::film_simulation {

namespace {

constexpr float kPi = 3.1415927f;

struct StockRow {
  std::string_view stock;
  Triple rms_granularity;
  // An empty optional falls back to the member default of StockGrainParams, field by field: the
  // kodak_vision3_200t row sets its own density_min but keeps uniformity 0.97 and areas 1, 0.4,
  // 0.25.
  std::optional<Triple> density_min;
  std::optional<Triple> uniformity;
  // Indexed by sub-layer, unlike the three fields above, which are indexed by channel.
  std::optional<Triple> sublayer_area;
};

// RMS granularity per stock (1000 x sigma of density), with the stocks' own minimum
// densities, uniformities and sub-layer areas where they depart from the defaults.
const StockRow kStockTable[] = {
    {"kodak_gold_200", {5, 5, 5}, {}, {}, {}},
    {"kodak_ultramax_400", {6, 6, 6}, {}, {}, {}},
    {"kodak_ektar_100", {4, 4, 4}, {}, {}, {}},
    {"kodak_portra_160", {3.5f, 3.5f, 3.5f}, {}, {}, {}},
    {"kodak_portra_400", {4.5f, 4.5f, 4.5f}, {}, {}, {}},
    {"kodak_portra_800", {6, 6, 6}, {}, {}, {}},
    {"kodak_portra_800_push1", {7, 7, 7}, {}, {}, {}},
    {"kodak_portra_800_push2", {9, 9, 9}, {}, {}, {}},
    {"fujifilm_c200", {4, 4, 4}, {}, {}, {}},
    {"fujifilm_xtra_400", {4, 4, 4}, {}, {}, {}},
    {"fujifilm_pro_400h", {4, 4, 4}, {}, {}, {}},
    {"kodak_ektachrome_100", {8, 8, 8}, {}, {}, {}},
    {"kodak_kodachrome_64", {10, 10, 10}, {}, {}, {}},
    {"fujifilm_velvia_100", {8, 8, 8}, {}, {}, {}},
    {"fujifilm_provia_100f", {8, 8, 8}, {}, {}, {}},
    {"kodak_vision3_50d", {7, 7, 12}, {}, Triple{0.97f, 0.95f, 0.97f}, {}},
    {"kodak_vision3_250d", {10, 11, 18}, Triple{0.10f, 0.11f, 0.12f}, Triple{0.97f, 0.94f, 0.97f}, {}},
    {"kodak_vision3_200t", {7, 8, 17}, Triple{0.03f, 0.03f, 0.12f}, {}, {}},
    {"kodak_vision3_500t", {9, 13, 30}, Triple{0.12f, 0.10f, 0.35f}, Triple{0.93f, 0.97f, 0.99f},
     Triple{1.0f, 0.3f, 0.25f}},
    // No published figures: the defaults, written out.
    {"kodak_verita_200d", {7, 7, 12}, {}, {}, {}},
};

// Sub-layer s of channel c at curve point i, NaN read as 0.
float sample(const film_data::Array3D& curves, std::size_t i, std::size_t s, std::size_t c) {
  // One NaN would spoil the three-term variance sum; at point 0 it would also become best_v, and
  // no later point could then compare larger.
  const float v = curves(i, s, c);
  return std::isnan(v) ? 0.0f : v;
}

}  // namespace

std::optional<StockGrainParams> find_stock_grain(std::string_view stock) {
  const StockGrainParams defaults;
  for (const StockRow& row : kStockTable) {
    if (row.stock != stock) continue;
    return StockGrainParams{row.rms_granularity, row.density_min.value_or(defaults.density_min),
                            row.uniformity.value_or(defaults.uniformity),
                            row.sublayer_area.value_or(defaults.sublayer_area)};
  }
  return std::nullopt;
}

StockGrainParams stock_grain_params(const film_data::Profile& film) {
  if (auto found = find_stock_grain(film.info.stock)) return *found;
  static std::mutex guard;
  static std::set<std::string, std::less<>> told;
  // The guard declared in the if lives until the warning is written, so the insertion and the log
  // line happen under one lock; insert reports true for the first sighting of an id only.
  if (const std::lock_guard hold(guard); told.insert(film.info.stock).second)
    logging::logger("talvane::film_simulation::grain")
        ->warn("the grain table has no figures for {}: its grain takes the default figures", film.info.stock);
  return StockGrainParams{};
}

Result<LayerShares> layer_shares(const film_data::Array3D& curves, const Triple& density_min) {
  // The grids below are fixed at 3 x 3, so other curve shapes must be turned away before they are
  // indexed.
  if (curves.dim1 != 3 || curves.dim2 != 3)
    return fail(fmt::format(
        "the particle model is sized per sub-layer and per channel, and this talvane has {} of one and {} of the other",
        curves.dim1, curves.dim2));
  SubLayerGrid maxd;
  // Starting from minus infinity lets the first real sample win whatever its sign.
  for (auto& row : maxd) row.fill(-std::numeric_limits<float>::infinity());
  for (std::size_t i = 0; i < curves.dim0; ++i)
    for (std::size_t s = 0; s < 3; ++s)
      for (std::size_t c = 0; c < 3; ++c) {
        const float v = curves(i, s, c);
        if (!std::isnan(v) && v > maxd[s][c]) maxd[s][c] = v;
      }
  LayerShares out;
  for (std::size_t c = 0; c < 3; ++c) {
    const float total = (maxd[0][c] + maxd[1][c]) + maxd[2][c];
    for (std::size_t s = 0; s < 3; ++s) {
      // Shares of a channel sum to 1, so its floors sum to density_min. Maxima 1.0, 0.6, 0.4 give
      // shares 0.5, 0.3, 0.2; with density_min 0.03 the floors are 0.015, 0.009, 0.006 and the
      // ceilings 1.015, 0.609, 0.406.
      out.shares[s][c] = maxd[s][c] / total;
      out.floor[s][c] = out.shares[s][c] * density_min[c];
      out.ceiling[s][c] = maxd[s][c] + out.floor[s][c];
    }
  }
  return out;
}

float sublayer_variance_term(const film_data::Array3D& curves, const LayerShares& shares, const GrainParams& params,
                             std::size_t s, std::size_t c, std::size_t i) {
  const float d = sample(curves, i, s, c) + shares.floor[s][c];
  // The header's variance law with the particle count replaced by share / area, which is what the
  // count is proportional to; scale, amount and pixel size are left for the fit. With uniformity 1
  // the term falls to zero at full density, with 0 it keeps growing with d.
  return d * (shares.ceiling[s][c] - params.uniformity[c] * d) * (params.sublayer_area[s] / shares.shares[s][c]);
}

Result<ParticleModel> fit_particle_model(const film_data::Array3D& curves, const GrainParams& params) {
  auto fitted = layer_shares(curves, params.density_min);
  if (!fitted) return fail(fitted.error());
  const LayerShares& shares = *fitted;
  ParticleModel model;
  model.floor = shares.floor;
  model.ceiling = shares.ceiling;

  const float area_term = params.particle_size_um * params.particle_size_um / kPi;
  // Amount 2 leaves a quarter of the particles and so twice the standard deviation. The lower
  // bound keeps the division finite for amount 0.
  const float pixels_per_particle_unit =
      (1.0f / std::max(params.amount * params.amount, 1e-6f)) * (params.pixel_pitch_um * params.pixel_pitch_um);
  for (std::size_t c = 0; c < 3; ++c) {
    // The curve point of largest variance; a later point wins only when strictly larger.
    std::size_t best = 0;
    float best_v = 0.0f;
    for (std::size_t i = 0; i < curves.dim0; ++i) {
      float v = sublayer_variance_term(curves, shares, params, 0, c, i);
      v += sublayer_variance_term(curves, shares, params, 1, c, i);
      v += sublayer_variance_term(curves, shares, params, 2, c, i);
      // Taking point 0 unconditionally makes best_v a value of the curve rather than the initial
      // zero.
      if (i == 0 || v > best_v) {
        best = i;
        best_v = v;
      }
    }
    // pi x 24^2: the 48 um aperture of the RMS granularity figure.
    const float target = (params.rms_granularity[c] / 1000.0f) * (params.rms_granularity[c] / 1000.0f) * 1809.5574f;
    // Closed form for particles without extent: the variance over the aperture is k x best_v /
    // aperture area, solved for k. It is the final answer for particle size 0 and the starting
    // value otherwise.
    float k = target / std::max(best_v, 1e-9f);
    if (area_term > 0.0f) {
      Triple h{};
      float saturation = 0.0f;
      for (std::size_t s = 0; s < 3; ++s) {
        const float v = sublayer_variance_term(curves, shares, params, s, c, best);
        h[s] = 144.0f * v;
        // The limit of k x g_of(k) as k grows. Particles of finite size cannot produce more
        // variance than this, so a target beyond it has no solution.
        saturation += (144.0f * v) / (area_term * params.sublayer_area[s]);
      }
      // Capping the goal at 90% of that limit keeps the equation solvable with a finite k.
      const float goal = 0.9f * saturation <= target ? 0.9f * saturation : target;
      const auto g_of = [&](float kk) {
        float g = 0.0f;
        for (std::size_t s = 0; s < 3; ++s) g += h[s] / ((kk * area_term) * params.sublayer_area[s] + 144.0f);
        return g;
      };
      // Solves k x g_of(k) = goal. For a single sub-layer with v = 1, an area product of 1 and
      // goal 36, k goes 36, 45, 47.25 and on towards 48, where 48 x 144 / 192 = 36. The step count
      // is fixed, with no convergence test.
      for (int step = 0; step < 12; ++step) k = goal / std::max(g_of(k), 1e-9f);
    }
    for (std::size_t s = 0; s < 3; ++s) {
      model.area[s][c] = k * params.sublayer_area[s];
      // Area times count stays at share x pixels_per_particle_unit, so a larger k means fewer,
      // coarser particles.
      model.particles[s][c] = (shares.shares[s][c] * pixels_per_particle_unit) / model.area[s][c];
    }
  }
  return model;
}

float sublayer_radius_px(const ParticleModel& model, const GrainParams& params, std::size_t s, std::size_t c) {
  return std::sqrt(model.area[s][c] / kPi) * params.particle_size_um / params.pixel_pitch_um;
}

// Squared radii are averaged, so the result follows particle area, and dense sub-layers count for
// more. The grid has three rows, so sublayers must not exceed 3.
float channel_radius_px(const ParticleModel& model, const GrainParams& params, std::size_t c, std::size_t sublayers) {
  float weighted = 0.0f, weight = 0.0f;
  for (std::size_t s = 0; s < sublayers; ++s) {
    const float r = sublayer_radius_px(model, params, s, c);
    weighted += model.ceiling[s][c] * (r * r);
    weight += model.ceiling[s][c];
  }
  return std::sqrt(weighted / weight);
}

std::optional<float> particle_radius(const ParticleModel& model, const GrainParams& params, std::size_t sublayers) {
  // Written as a negation so that a NaN size also yields none.
  if (!(params.particle_size_um > 0.0f)) return std::nullopt;
  std::optional<float> widest;
  for (std::size_t c = 0; c < 3; ++c) {
    const float r = channel_radius_px(model, params, c, sublayers);
    // A NaN radius fails the first comparison and is passed over.
    if (r > 0.1f && (!widest || r > *widest)) widest = r;
  }
  return widest;
}

}  // namespace talvane::film_simulation
