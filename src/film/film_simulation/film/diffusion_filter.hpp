#pragma once
// A diffusion filter deflects a share p_s of the light through it into a point spread of
// three lobes: a narrow core, a wider halo (tinted: with a positive warmth red reaches
// further than blue) and a wide bloom with a heavy tail. Every lobe is a few radii spaced
// evenly in log, each spread by a tail mixture of blur.hpp, so the spread of one channel
// is a list of Gaussian terms whose weights sum to about 1.
//
// The same filter serves in front of the camera lens (on linear layer exposures) and
// under the enlarger lens (print diffusion, on log10 exposures, taken to linear light
// for the spread). Sizes are micrometres of film or paper.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "film_simulation/film/blur.hpp"
#include "film_simulation/film/diffusion_params.hpp"
#include "film_simulation/core/buffer_pool.hpp"
#include "image_processing/host_frame.hpp"

namespace talvane::film_simulation {

// The built-in character of a filter family; sizes in micrometres.
struct FamilyCharacter {
  float core_size_um;
  float halo_size_um;
  float bloom_size_um;
  float bloom_exponent;
  float core_share;
  float halo_share;
  float bloom_share;
  float halo_warmth;
  float deflection_gain;
};

// By DiffusionFamily: Glimmerglass, BlackProMist, ProMist, CineBloom.
inline constexpr std::array<FamilyCharacter, 4> DIFFUSION_FAMILIES{{
    {10.0f, 50.0f, 260.0f, 3.2f, 0.60f, 0.30f, 0.10f, 0.00f, 0.65f},
    {16.0f, 95.0f, 380.0f, 3.5f, 0.40f, 0.47f, 0.13f, 0.65f, 0.75f},
    {14.0f, 150.0f, 650.0f, 2.9f, 0.28f, 0.42f, 0.30f, 0.40f, 1.05f},
    {20.0f, 200.0f, 1000.0f, 2.5f, 0.22f, 0.30f, 0.48f, 0.85f, 1.00f},
}};

const FamilyCharacter& family_character(DiffusionFamily family);

// Halo tint per channel (R, G, B), scaled by the warmth.
inline constexpr std::array<float, 3> HALO_TINT{1.3f, 0.15f, -1.45f};

enum class LobeWeighting { Equal, Power };

// One lobe: `samples` radii from size / ratio to size x ratio, weighted equally or by
// radius^(2 - exponent).
struct PsfLobe {
  LobeWeighting weighting = LobeWeighting::Equal;
  float exponent = 0.0f;
  std::size_t samples = 1;
  float size_um = 0.0f;
  float ratio = 1.0f;
};

// The point spread of one filter setting: a term list per channel (R, G, B), core terms
// first, then halo, then bloom; and the deflected share, 0 < p_s <= 0.99.
struct Psf {
  std::array<std::vector<GaussianTerm>, 3> terms;
  float p_s = 0.0f;
};

// The share t of the deflection curve at a strength: linear in log2(strength) between the
// nodes (0.125, 0.10), (0.25, 0.20), (0.5, 0.35), (1, 0.55), (2, 0.75), flat outside.
float deflection(float strength);

struct LobeSamples {
  std::vector<float> radii_um;
  std::vector<float> weights;  // summing to 1
};
LobeSamples lobe_samples(const PsfLobe& lobe, float size_multiplier);

// The lobe's weights per channel, tilted along the radii by warmth x HALO_TINT[c] about
// their weighted centre and rescaled to the lobe's total; a channel whose tilt leaves
// nothing keeps the untinted weights.
std::array<std::vector<float>, 3> tint_halo_weights(std::span<const float> weights, float warmth);

// For each channel and radius, the tail mixture of the radius (in pixels, at least 1e-6)
// with weight x share, appended to the channel's list.
void append_lobe(std::array<std::vector<GaussianTerm>, 3>& terms, std::span<const float> radii_um,
                 const std::array<std::vector<float>, 3>& weights, float share, float px_per_um, bool full_quality);

// None when the filter does nothing: off, no strength or scale, no deflection, or no lobe
// energy.
std::optional<Psf> diffusion_psf(const DiffusionParams& s, bool full_quality, float pixel_pitch_um);

// Each channel mixed with its spread: spread x p_s + channel x (1 - p_s), the spread
// through `scratch` (rung plan when its fast switch is on), whose pool is fitted to the
// frame's size. A new frame; the input is not changed.
HostFrame apply_psf(const Psf& psf, const HostFrame& frame, ScratchPlanes& scratch);

// Print diffusion of a frame of log10 exposures: to linear light, apply_psf (full-
// resolution blurs when `full_quality`), back to log10(max(x, 0) + 1e-10). The frame
// comes back unchanged when the settings give no spread.
HostFrame apply_print_diffusion(HostFrame frame, const DiffusionParams& s, bool full_quality,
                                float pixel_pitch_um, BufferPool& pool);

// 3 x the widest sigma among the terms of non-zero weight of the three lists.
float psf_reach(const Psf& psf);
// The coarsest rung grid of the three lists; at least 1.
std::uint32_t psf_grid(const Psf& psf);

}  // namespace talvane::film_simulation
