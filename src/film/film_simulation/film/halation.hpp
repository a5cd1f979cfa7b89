#pragma once
// Light spread inside the camera film, on the frame of linear layer exposures (channels
// red-, green- and blue-sensitive layer):
// - scatter: light spread sideways in the sensitive layers, per channel a narrow core
//   Gaussian and a wide tail (the tail mixture of blur.hpp), mixed into the channel by
//   scatter_amount;
// - halation: light reflected at the back of the base, returning as a few bounces of
//   growing width (bounce k has variance (k + 1) b^2), scaled by the stock's strength.
// Sizes are micrometres of film and become pixels by division by the pixel pitch.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "film_simulation/core/buffer_pool.hpp"
#include "film_simulation/film/blur.hpp"
#include "film_simulation/film/halation_params.hpp"
#include "image_processing/host_frame.hpp"

namespace talvane::film_data {
struct Profile;
}

namespace talvane::film_simulation {

// What the stock brings to halation: strength and radius per channel.
struct HalationBaseline {
  std::array<float, 3> strength{};
  std::array<float, 3> radius_um{};
};

// Strengths (R, G, B) by the stock's antihalation layer: strong, weak, none.
inline constexpr std::array<std::array<float, 3>, 3> HALATION_STRENGTH{{
    {0.015f, 0.005f, 0.0f},
    {0.08f, 0.02f, 0.0f},
    {0.30f, 0.10f, 0.015f},
}};
// Halation radius by the stock's use: still, cine.
inline constexpr std::array<float, 2> HALATION_RADIUS_UM{65.0f, 50.0f};

// Bounces beyond this many are not evaluated: the count comes from settings as any u32,
// and every bounce costs a term and a blur per channel.
inline constexpr std::uint32_t kMaxHalationBounces = 16;

// The strengths of the stock's antihalation kind and its use's radius in all channels.
HalationBaseline stock_halation_baseline(const film_data::Profile& film);

// decay^k for k < n (integer powers, decay^0 = 1), divided by their sum; n is
// min(n_bounces, kMaxHalationBounces). Empty for no bounces.
std::vector<float> bounce_weights(std::uint32_t n_bounces, float decay);

// One term per bounce weight, zero weights included: (p_k, max(sqrt(k + 1) x b, 1e-6)).
std::vector<GaussianTerm> halation_terms(std::span<const float> weights, float base_sigma);

// Channel c's core (1 - tail weight) and tail terms in pixels, zero weights left out;
// none when neither the core nor the tail size is positive (NaN counts as positive).
std::optional<std::vector<GaussianTerm>> scatter_terms(const HalationParams& s, std::size_t channel,
                                                       bool full_quality, float px_per_um);

// The halation as one term list for all channels: halated channel c is
// direct[c] x channel + halo[c] x (the mixture blur of the channel).
struct HalationPlan {
  std::vector<GaussianTerm> terms;
  std::array<float, 3> direct{};
  std::array<float, 3> halo{};
};

// The scatter mixture of each channel.
struct ScatterPlan {
  std::array<std::vector<GaussianTerm>, 3> terms;
};

// None without bounces or when the three radii are not all equal.
std::optional<HalationPlan> halation_plan(const HalationParams& s, const HalationBaseline& baseline,
                                          float pixel_pitch_um);
// None when scatter_amount is not positive or any channel has no scatter.
std::optional<ScatterPlan> scatter_plan(const HalationParams& s, bool full_quality, float pixel_pitch_um);

// What a halation run keeps for a run that changes halation_amount alone: the frame the
// bounces return from (after the scatter) and each halated channel's mixture blur of it
// (empty for a channel it did not halate).
struct HalationSpread {
  HostFrame scattered;
  std::array<Plane, 3> spread;
};

// Scatter (when scatter_amount > 0), then halation on the scattered frame (when there are
// bounces), channel by channel: a new frame; the input is not changed. The mixtures run
// through `scratch` (rung plan when its fast switch is on), whose pool is fitted to the
// frame's size. With `keep`, the spread of a run with bounces is copied into it.
HostFrame apply_halation(const HostFrame& frame, const HalationParams& s, const HalationBaseline& baseline,
                         bool full_quality, ScratchPlanes& scratch, float pixel_pitch_um,
                         HalationSpread* keep = nullptr);

// apply_halation's frame at the amount of `s` from the spread a run with the same other
// settings kept; none when a channel halated now was not then.
std::optional<HostFrame> halation_from_spread(const HalationSpread& kept, const HalationParams& s,
                                              const HalationBaseline& baseline);

// 3 x the widest sigma among the terms of non-zero weight; 0 for none.
float mixture_reach(std::span<const GaussianTerm> terms);

}  // namespace talvane::film_simulation
