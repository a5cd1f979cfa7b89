#pragma once
// Chroma denoise of a developed linear picture, and the noise model it is built on.
//
// The picture goes through a variance-stabilising transform fitted to its own noise,
// into YCoCg; a guided filter on a grid of s x s cells predicts each pixel's chroma from
// its luma, clamped to the chroma seen in the 3 x 3 cells around, and the result comes
// back to linear light with its luminance held, mixed with the source by the wet amount.
//
// Rounding is half away from zero; float-to-integer conversions saturate; min and max
// skip a NaN operand. Every parallel task writes only its own outputs, so a picture
// always denoises to the same floats.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "image_processing/host_frame.hpp"
#include "settings/params.hpp"

namespace talvane::chroma_denoise {

using image_processing::HostFrame;

// Noise variance at linear level x: slope x + intercept.
struct NoiseModel {
  float slope = 0.0f;
  float intercept = 0.0f;
  friend bool operator==(const NoiseModel&, const NoiseModel&) = default;
};

// What the fit falls back on when the samples cannot carry one.
inline constexpr NoiseModel kFallbackModel{1e-4f, 1e-8f};

// One 32 x 32 tile's measurement: its mean green level, its noise variance estimate and
// the number of pixels that contributed.
struct NoiseSample {
  float mean = 0.0f;
  float variance = 0.0f;
  float count = 0.0f;
};

// The Laplacian 4c - (four neighbours) multiplies white noise's variance by 20.
inline constexpr float kLaplacianGain = 20.0f;
inline constexpr std::size_t kNoiseTile = 32;

// One sample per 32 x 32 tile of the green channel, tiles row by row.
std::vector<NoiseSample> measure_noise_on_host(const HostFrame& picture);
NoiseModel estimate_noise_on_host(const HostFrame& picture);
// Weighted least squares through the lower decile of each populated bin of means; never
// fails (degenerate samples give kFallbackModel with a warning).
NoiseModel fit_noise_model(std::span<const NoiseSample> samples);

// The widest box the filter averages over, in cells: twice what the Radius control's top
// (192 px) gives on a full decode. Each cell's mean reads 2 r + 1 cells, so a stored
// radius beyond this would keep the filter running for hours.
inline constexpr std::uint32_t MAX_BOX_RADIUS = 48;

// The denoise's settings for one decode.
struct DerivedSettings {
  std::uint32_t subsample = 2;   // cell side s: 2, 4 or 8
  std::uint32_t box_radius = 1;  // r, in cells: 1 .. MAX_BOX_RADIUS
  float threshold = 0.0f;        // t = threshold x strength x strength
  float wet = 1.0f;
};

// None when the denoise does not run (off, or strength not above 0). `scale` is 1 for a
// full decode and 2 for a half-size one.
std::optional<DerivedSettings> derive_settings(const settings::ChromaDenoiseParams& params, std::uint32_t scale);

// Anscombe-style stabiliser of a noise model, normalised so that linear 1.0 maps to 1.0.
struct Stabiliser {
  float alpha = 0.0f;
  float gain = 0.0f;
  float offset = 0.0f;
  float recover = 0.0f;
  float floor = 0.0f;
  float k = 0.0f;  // the normaliser; it scales the solve's regularisation

  static Stabiliser coefficients(const NoiseModel& model);
  float forward(float x) const;
  // The algebraic inverse of forward, not an unbiased one.
  float inverse(float d) const;
};

struct Rgb {
  float r = 0.0f;
  float g = 0.0f;
  float b = 0.0f;
};

// `filtered` scaled to the luminance of `source` (weights 0.25, 0.5, 0.25), unchanged
// when either luminance is at or below 1e-12.
Rgb hold_luminance(const Rgb& source, const Rgb& filtered);

// A new picture of the same size.
HostFrame chroma_denoise_on_host(const DerivedSettings& settings, const Stabiliser& stabiliser,
                                 const HostFrame& source);

}  // namespace talvane::chroma_denoise
