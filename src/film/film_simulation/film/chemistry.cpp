/*
 * Rebuilds characteristic curves from a sub-layer model under a set of contrast factors.
 * develop_channel rescales one channel's sub-layers and, with developer exhaustion, moves their
 * centres by a shift found with a root search. That search evaluates the same sublayer_densities
 * that develop_paper then samples along the log-exposure axis, so the anchor at log exposure 0
 * carries over to the finished curve. No state is kept between calls.
 */
#include "film_simulation/film/chemistry.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "util/assert.hpp"

namespace talvane::film_simulation {

namespace {

// The Gumbel step with G(0) = 0.5 and the normal's slope at 0: 0.36651292 = −ln ln 2,
// 0.86873114 = ln 2 / (2 · 0.39894228).
float gumbel_step(float z) { return std::exp(-std::exp(-(z / 0.86873114f + 0.36651292f))); }

// The complementary error function keeps small steps accurate far below the centre, where 1 + erf
// would cancel; z = 0 gives 0.5.
float normal_step(float z) { return static_cast<float>(0.5 * std::erfc(-static_cast<double>(z) / std::sqrt(2.0))); }

// The IEEE total order of floats as signed integers.
std::int32_t total_order_key(float v) {
  const auto bits = std::bit_cast<std::int32_t>(v);
  // For a negative float the mask is 0x7FFFFFFF, which reverses the order of magnitudes; -0
  // becomes -1, just under +0 at 0.
  return bits ^ static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 31) >> 1);
}

float density_sum(const DevelopedChannel& ch, bool positive, float x) {
  const std::array<float, 3> d = sublayer_densities(ch, positive, x);
  return (d[0] + d[1]) + d[2];
}

DevelopedChannel shifted(DevelopedChannel ch, float t) {
  for (float& c : ch.centers) c += t;
  return ch;
}

// The common shift of the centres that keeps the exhausted channel's density at log
// exposure 0 where the unexhausted one has it; 0 when no bracket of the search holds a
// root.
float exhaustion_shift(const DevelopedChannel& ch, bool positive) {
  DevelopedChannel plain = ch;
  plain.exhaustion = 0.0f;
  const float ref = density_sum(plain, positive, 0.0f);
  const float cur = density_sum(ch, positive, 0.0f);
  if (std::fabs(cur - ref) <= 1e-12f) return 0.0f;
  const auto f = [&](float t) { return density_sum(shifted(ch, t), positive, 0.0f) - ref; };
  float lo = -0.25f;
  float hi = 0.25f;
  // The bracket doubles from ±0.25 to at most ±512 in twelve tries. If both ends give NaN, none of
  // the tests below passes and the result is 0.
  for (int attempt = 0; attempt < 12; ++attempt) {
    const float flo = f(lo);
    const float fhi = f(hi);
    if (flo == 0.0f) return lo;
    if (fhi == 0.0f) return hi;
    if (flo * fhi < 0.0f) {
      const bool lo_non_negative = flo >= 0.0f;
      while (hi - lo > 1e-10f) {
        const float mid = (lo + hi) * 0.5f;
        // Neighbouring floats can lie more than 1e-10 apart, so the width test alone might never
        // end the loop; a midpoint equal to an end does.
        if (!(mid > lo && mid < hi)) break;
        if ((f(mid) < 0.0f) != lo_non_negative)
          lo = mid;
        else
          hi = mid;
      }
      return (lo + hi) * 0.5f;
    }
    lo *= 2.0f;
    hi *= 2.0f;
  }
  return 0.0f;
}

}  // namespace

std::array<float, 3> sublayer_densities(const DevelopedChannel& ch, bool positive, float x) {
  std::array<float, 3> out{};
  for (std::size_t k = 0; k < 3; ++k) {
    float z = (x - ch.centers[k]) / ch.sigmas[k];
    if (positive) z = -z;
    float step = normal_step(z);
    // An exhaustion of 0.2 mixes 0.2 of the Gumbel step with 0.8 of the normal one; at a
    // sub-layer's own centre both are 0.5, so the mix leaves that point alone.
    if (ch.exhaustion > 0.0f) step = ch.exhaustion * gumbel_step(z) + (1.0f - ch.exhaustion) * step;
    out[k] = ch.amplitudes[k] * step;
  }
  return out;
}

DevelopedChannel develop_channel(const film_data::DensityCurvesModel& model, std::size_t c,
                                 const ChemistryParams& chem, bool positive) {
  const float own[3] = {chem.gamma_factor_red, chem.gamma_factor_green, chem.gamma_factor_blue};
  const float e = chem.gamma_factor * own[c];

  DevelopedChannel ch;
  for (std::size_t k = 0; k < 3; ++k) {
    ch.centers[k] = model.centers(c, k);
    ch.amplitudes[k] = model.amplitudes(c, k);
    ch.sigmas[k] = model.sigmas(c, k);
  }
  std::array<std::size_t, 3> order{0, 1, 2};
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return total_order_key(ch.centers[a]) < total_order_key(ch.centers[b]);
  });
  std::array<float, 3> gamma{};
  gamma.fill(e * chem.gamma_factor_slow);
  gamma[order[0]] = e * chem.gamma_factor_fast;

  for (std::size_t k = 0; k < 3; ++k) {
    // Dividing centre and width by gamma squeezes the step towards log exposure 0: gamma 1.5 takes
    // a centre of 0.6 to 0.4 and makes the step 1.5 times as steep.
    ch.centers[k] = ch.centers[k] / gamma[k];
    const float sigma = ch.sigmas[k] / gamma[k];
    // std::max would hand back a NaN first argument, hence the separate test. A width of 0.06
    // under gamma 1.5 would be 0.04 and is held at 0.05.
    ch.sigmas[k] = std::isnan(sigma) ? 0.05f : std::max(sigma, 0.05f);
  }
  ch.exhaustion = chem.developer_exhaustion;
  if (ch.exhaustion > 0.0f) ch = shifted(ch, exhaustion_shift(ch, positive));
  return ch;
}

DevelopedCurves develop_paper(const film_data::DensityCurvesModel& model, std::span<const float> log_exposure,
                              const ChemistryParams& chemistry, bool positive) {
  TALVANE_ASSERT(model.centers.rows == 3 && model.centers.cols == 3 && model.amplitudes.rows == 3 &&
                     model.amplitudes.cols == 3 && model.sigmas.rows == 3 && model.sigmas.cols == 3,
                 "the morph identifies a fast, a mid and a slow sub-layer, and this model has neither");
  const std::array<DevelopedChannel, 3> channels{develop_channel(model, 0, chemistry, positive),
                                                 develop_channel(model, 1, chemistry, positive),
                                                 develop_channel(model, 2, chemistry, positive)};
  const std::size_t n = log_exposure.size();
  DevelopedCurves out;
  out.density_curves = {n, 3, std::vector<float>(n * 3)};
  out.density_curves_layers = {n, 3, 3, std::vector<float>(n * 9)};
  for (std::size_t l = 0; l < n; ++l) {
    for (std::size_t c = 0; c < 3; ++c) {
      const std::array<float, 3> d = sublayer_densities(channels[c], positive, log_exposure[l]);
      out.density_curves.values[l * 3 + c] = (d[0] + d[1]) + d[2];
      for (std::size_t k = 0; k < 3; ++k) out.density_curves_layers.values[(l * 3 + k) * 3 + c] = d[k];
    }
  }
  return out;
}

}  // namespace talvane::film_simulation
