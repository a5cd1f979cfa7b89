/*
 * Spreads light within a frame by Gaussian mixtures, scatter first and halation second, and
 * describes the same stages as plans of terms and gains. apply_halation clones the frame, blurs
 * one channel at a time into a single borrowed plane and mixes that back, so halation works on the
 * channel as scatter left it. A run can keep its scattered frame and blurs, from which
 * halation_from_spread repeats just the final mix at another amount. The term builders are shared
 * by the plans and the direct run, so a change to them reaches both.
 */
#include "film_simulation/film/halation.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "film_data/profile.hpp"
#include "util/assert.hpp"

namespace talvane::film_simulation {

namespace {

// Channel c's halation amount; at most 0 adds nothing (a NaN strength is processed).
float halation_strength(const HalationBaseline& baseline, const HalationParams& s, std::size_t c) {
  return baseline.strength[c] * s.halation_amount;
}

// Adds channel c's spread at amount a, then renormalises the channel when asked.
void add_halation(const Plane& spread, HostFrame& work, std::size_t c, float a, const HalationParams& s) {
  add_then_scale_channel(spread, work, c, a, s.halation_renormalize ? 1.0f / (1.0f + a) : 1.0f);
}

// d^k by repeated squaring.
float integer_power(float d, std::uint32_t k) {
  // For k = 5, binary 101, the result takes d, skips d^2 and takes d^4. With k = 0 it stays 1,
  // even for d = 0.
  float result = 1.0f;
  float base = d;
  while (k != 0) {
    if ((k & 1u) != 0) result *= base;
    k >>= 1;
    // Skipped after the last bit, whose square would go unused.
    if (k != 0) base *= base;
  }
  return result;
}

template <std::size_t N>
void append_tail(std::vector<GaussianTerm>& terms, const std::array<TailPair, N>& tail, float share, float size) {
  for (const TailPair& p : tail) {
    const float weight = share * p.weight;
    if (weight != 0.0f) terms.push_back({weight, size * p.sigma_multiplier});
  }
}

}  // namespace

HalationBaseline stock_halation_baseline(const film_data::Profile& film) {
  const auto kind = static_cast<std::size_t>(film.info.antihalation);
  const auto use = static_cast<std::size_t>(film.info.use);
  // The enum values index the tables directly, so their order must match the table rows; this
  // check precedes the first lookup.
  TALVANE_ASSERT(kind < HALATION_STRENGTH.size() && use < HALATION_RADIUS_UM.size(),
                 "a stock's antihalation kind and use are known variants");
  const float radius = HALATION_RADIUS_UM[use];
  return {HALATION_STRENGTH[kind], {radius, radius, radius}};
}

std::vector<float> bounce_weights(std::uint32_t n_bounces, float decay) {
  const std::uint32_t n = std::min(n_bounces, kMaxHalationBounces);
  std::vector<float> weights(n);
  for (std::uint32_t k = 0; k < n; ++k) weights[k] = integer_power(decay, k);
  float sum = 0.0f;
  for (float w : weights) sum += w;
  // Weights sum to 1, so the blur keeps the channel's overall level: decay 0.5 with three bounces
  // gives 1, 0.5, 0.25 over 1.75, or 0.571, 0.286, 0.143. Without bounces the loop has nothing to
  // divide.
  for (float& w : weights) w /= sum;
  return weights;
}

std::vector<GaussianTerm> halation_terms(std::span<const float> weights, float base_sigma) {
  std::vector<GaussianTerm> terms;
  terms.reserve(weights.size());
  for (std::size_t k = 0; k < weights.size(); ++k)
    terms.push_back({weights[k], std::fmax(std::sqrt(static_cast<float>(k + 1)) * base_sigma, 1e-6f)});
  return terms;
}

std::optional<std::vector<GaussianTerm>> scatter_terms(const HalationParams& s, std::size_t channel,
                                                       bool full_quality, float px_per_um) {
  const float core = s.scatter_core_um[channel] * px_per_um;
  const float tail = s.scatter_tail_um[channel] * px_per_um;
  // A NaN size fails both comparisons and goes on; fmax below then turns it into 1e-6.
  if (core <= 0.0f && tail <= 0.0f) return std::nullopt;
  const float w = s.scatter_tail_weight[channel];
  // When just one of the two sizes is positive, the other gets a tiny sigma instead of being
  // dropped, so its weight stays in the mixture.
  const float core_sigma = std::fmax(core, 1e-6f);
  const float tail_sigma = std::fmax(tail, 1e-6f);
  std::vector<GaussianTerm> terms;
  if (1.0f - w != 0.0f) terms.push_back({1.0f - w, core_sigma});
  if (full_quality)
    append_tail(terms, TAIL_TERMS_FULL, w, tail_sigma);
  else
    append_tail(terms, TAIL_TERMS_FAST, w, tail_sigma);
  return terms;
}

std::optional<HalationPlan> halation_plan(const HalationParams& s, const HalationBaseline& baseline,
                                          float pixel_pitch_um) {
  if (s.halation_n_bounces == 0) return std::nullopt;
  const auto& r = baseline.radius_um;
  // One term list can serve all channels only if their radii agree; a NaN radius fails the test
  // too.
  if (!(r[0] == r[1] && r[1] == r[2])) return std::nullopt;
  HalationPlan plan;
  const std::vector<float> weights = bounce_weights(s.halation_n_bounces, s.halation_bounce_decay);
  // The scale over the pitch converts micrometres to pixels: radius 65 at scale 1 and pitch 5
  // gives a base sigma of 13.
  plan.terms = halation_terms(weights, r[0] * (s.halation_spatial_scale / pixel_pitch_um));
  for (std::size_t c = 0; c < 3; ++c) {
    const float a = baseline.strength[c] * s.halation_amount;
    if (s.halation_renormalize) {
      // With renormalisation direct and halo sum to 1, so an even area keeps its exposure: a =
      // 0.25 gives 0.8 and 0.2. Without it the halo is added on top and the channel gets brighter.
      plan.direct[c] = a > 0.0f ? 1.0f / (1.0f + a) : 1.0f;
      plan.halo[c] = a > 0.0f ? a / (1.0f + a) : 0.0f;
    } else {
      plan.direct[c] = 1.0f;
      plan.halo[c] = a > 0.0f ? a : 0.0f;
    }
  }
  return plan;
}

std::optional<ScatterPlan> scatter_plan(const HalationParams& s, bool full_quality, float pixel_pitch_um) {
  if (!(s.scatter_amount > 0.0f)) return std::nullopt;  // as the host: NaN scatters nothing
  const float k = s.scatter_spatial_scale / pixel_pitch_um;
  ScatterPlan plan;
  for (std::size_t c = 0; c < 3; ++c) {
    auto terms = scatter_terms(s, c, full_quality, k);
    // One channel without terms voids the whole plan, whereas apply_halation skips just that
    // channel. The plan does not carry scatter_amount, which the caller has to apply.
    if (!terms) return std::nullopt;
    plan.terms[c] = std::move(*terms);
  }
  return plan;
}

HostFrame apply_halation(const HostFrame& frame, const HalationParams& s, const HalationBaseline& baseline,
                         bool full_quality, ScratchPlanes& scratch, float pixel_pitch_um, HalationSpread* keep) {
  HostFrame work = frame.clone();
  const bool scatters = s.scatter_amount > 0.0f;
  const std::vector<float> weights = bounce_weights(s.halation_n_bounces, s.halation_bounce_decay);
  // Leaves before a plane is borrowed, so this path has nothing to give back.
  if (!scatters && weights.empty()) return work;

  Plane sum = scratch.pool().take_temp_2d();
  if (scatters) {
    const float k = s.scatter_spatial_scale / pixel_pitch_um;
    for (std::size_t c = 0; c < 3; ++c) {
      const auto terms = scatter_terms(s, c, full_quality, k);
      if (!terms) continue;
      // The blur is complete in sum before the channel is overwritten; sum is then reused for the
      // next channel.
      accumulate_rungs(PlaneView::channel(work, c), *terms, sum, scratch);
      mix_into_channel(sum, work, c, s.scatter_amount);
    }
  }
  if (!weights.empty()) {
    // Has to sit after scatter and before the loop, which changes the channels in place.
    if (keep != nullptr) keep->scattered = work.clone();
    const float k = s.halation_spatial_scale / pixel_pitch_um;
    for (std::size_t c = 0; c < 3; ++c) {
      const float a = halation_strength(baseline, s, c);
      // A NaN amount passes this test and is processed. For a skipped channel keep->spread is not
      // touched, so it is empty only if it came in empty.
      if (a <= 0.0f) continue;
      const std::vector<GaussianTerm> terms = halation_terms(weights, baseline.radius_um[c] * k);
      accumulate_rungs(PlaneView::channel(work, c), terms, sum, scratch);
      // Stored before the amount is applied, which is what lets another amount reuse it.
      if (keep != nullptr) keep->spread[c] = sum;
      add_halation(sum, work, c, a, s);
    }
  }
  scratch.pool().give_temp_2d(std::move(sum));
  return work;
}

std::optional<HostFrame> halation_from_spread(const HalationSpread& kept, const HalationParams& s,
                                              const HalationBaseline& baseline) {
  HostFrame work = kept.scattered.clone();
  for (std::size_t c = 0; c < 3; ++c) {
    const float a = halation_strength(baseline, s, c);
    if (a <= 0.0f) continue;
    // An amount raised from zero needs a blur that was not kept, so the caller has to do a full
    // run.
    if (kept.spread[c].values.empty()) return std::nullopt;
    add_halation(kept.spread[c], work, c, a, s);
  }
  return work;
}

float mixture_reach(std::span<const GaussianTerm> terms) {
  float widest = 0.0f;
  for (const GaussianTerm& t : terms)
    if (t.weight != 0.0f) widest = std::fmax(widest, t.sigma);
  return 3.0f * widest;
}

}  // namespace talvane::film_simulation
