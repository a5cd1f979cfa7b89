/*
 * Reduces a linear RGB frame to one reference luminance and returns the stops that carry it to
 * 0.184. The gains are folded into the luma weights once, so both metering paths read the frame as
 * it is and need no scaled copy. One path sums a centred Gaussian weighting in parallel over rows,
 * the other sorts a strided sample on the calling thread. The NaN that either gives for an empty
 * frame passes through the logarithm and the infinity test to the caller.
 */
#include "film_simulation/scan/autoexposure.hpp"

#include <fmt/format.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <compare>
#include <cstdio>
#include <limits>
#include <vector>


namespace talvane::film_simulation {

namespace {

constexpr float MIDGRAY = 0.184f;
constexpr float TWO_SIGMA_SQUARED = 0.080000006f;  // 2 x 0.2^2 in single precision
constexpr std::size_t MIN_SAMPLES = 1000;
constexpr std::size_t MAX_SAMPLES = 10000;

using Weights = std::array<float, 3>;

// Rec. 709 luma weights, each times its channel's gain.
Weights luma_weights(const std::array<float, 3>& gains) {
  return {0.2126f * gains[0], 0.7152f * gains[1], 0.0722f * gains[2]};
}

float luminance(const Weights& w, const float* rgb) { return w[0] * rgb[0] + w[1] * rgb[1] + w[2] * rgb[2]; }

float centre_weighted_luminance(const HostFrame& frame, const Weights& luma) {
  const std::size_t height = frame.height();
  const std::size_t width = frame.width();
  if (height == 0 || width == 0) return std::numeric_limits<float>::quiet_NaN();
  const float longer = static_cast<float>(std::max(height, width));
  // Both axes are scaled by the longer side, which keeps the weighting round in pixels: in a 6000
  // x 4000 frame x starts at -0.5 but y at -0.333.
  const float y_scale = static_cast<float>(height) / longer;
  const float x_scale = static_cast<float>(width) / longer;
  // Row sums, added in row order afterwards, so the result does not depend on the threads.
  std::vector<double> weights(height);
  std::vector<double> weighted(height);
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, height), [&](const tbb::blocked_range<std::size_t>& rows) {
    for (std::size_t j = rows.begin(); j != rows.end(); ++j) {
      const float y = (static_cast<float>(j) / static_cast<float>(height) - 0.5f) * y_scale;
      const std::span<const float> row = frame.row(j);
      double sw = 0.0;
      double swy = 0.0;
      for (std::size_t i = 0; i < width; ++i) {
        const float x = (static_cast<float>(i) / static_cast<float>(width) - 0.5f) * x_scale;
        // The centre weighs 1; the left edge at mid-height (x = -0.5, y = 0) weighs exp(-0.25 /
        // 0.08), about 0.044.
        const float w = std::exp(-(x * x + y * y) / TWO_SIGMA_SQUARED);
        sw += w;
        swy += static_cast<double>(w) * static_cast<double>(luminance(luma, &row[i * 3]));
      }
      // Each row writes only its own slot, so the parallel tasks need no lock.
      weights[j] = sw;
      weighted[j] = swy;
    }
  });
  double sw = 0.0;
  double swy = 0.0;
  for (std::size_t j = 0; j < height; ++j) {
    sw += weights[j];
    swy += weighted[j];
  }
  // The weights never fall below about exp(-6.25), so the divisor is above 0 even for a single
  // pixel.
  return static_cast<float>(swy / sw);
}

float median_luminance(const HostFrame& frame, const Weights& luma) {
  const std::size_t pixels = frame.pixel_count();
  if (pixels == 0) return std::numeric_limits<float>::quiet_NaN();
  const std::size_t n = std::clamp<std::size_t>(pixels / 50, MIN_SAMPLES, MAX_SAMPLES);
  // Under n pixels the stride would be 0: every pixel is taken.
  const std::size_t stride = std::max<std::size_t>(pixels / n, 1);
  std::vector<float> samples;
  // A hint, not a limit: 1999 pixels give n = 1000 and stride 1, so 1999 samples are pushed. 24
  // million give n = 10000 and stride 2400.
  samples.reserve(n);
  const std::span<const float> values = frame.values();
  for (std::size_t p = 0; p < pixels; p += stride) samples.push_back(luminance(luma, &values[p * 3]));
  // A total order, so that a NaN pixel cannot break the sort.
  std::sort(samples.begin(), samples.end(), [](float a, float b) { return std::strong_order(a, b) < 0; });
  const std::size_t k = samples.size();
  if (k % 2 == 1) return samples[k / 2];
  return (samples[k / 2 - 1] + samples[k / 2]) / 2.0f;
}

}  // namespace

float compute_autoexposure(const HostFrame& frame, AutoExposureMethod method,
                           const std::array<float, 3>& gains) {
  const Weights luma = luma_weights(gains);
  const float c = method == AutoExposureMethod::CenterWeighted ? centre_weighted_luminance(frame, luma)
                                                                        : median_luminance(frame, luma);
  // A reference of 0.092 gives e = -1, returned as +1 stop. Zero gives minus infinity and is
  // caught below; a negative reference gives NaN, which is returned.
  const float e = std::log2(c / MIDGRAY);
  if (std::isinf(e)) {
    fmt::print(stdout, "Warning: Autoexposure is Inf. Setting autoexposure compensation to 0 EV.\n");
    std::fflush(stdout);
    return 0.0f;
  }
  return -e;
}

}  // namespace talvane::film_simulation
