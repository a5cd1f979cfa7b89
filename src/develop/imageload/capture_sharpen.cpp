/*
 * Sharpens luminance by iterated deconvolution and carries the result back to RGB as one factor
 * per pixel. The host path derives Y, L* and clip flags in one pass, builds the mask from them,
 * then refines an estimate of Y with separable blurs. The mask comes before the iterations because
 * a picture it leaves empty is returned as a copy without any blur. The outer entry point bounds
 * the settings, tries the device and falls back to the host path, which bounds them again for
 * direct callers.
 */
#include "imageload/capture_sharpen.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "image_processing/uninitialised.hpp"
#include "imageload/develop_device.hpp"
#include "util/assert.hpp"
#include "util/for_rows.hpp"

namespace talvane::capture_sharpen {

namespace {

using image_processing::Plane;

// ProPhoto (ROMM) RGB luminance weights, ISO 22028-2.
constexpr float kWeightRed = 0.2880402f;
constexpr float kWeightGreen = 0.7118741f;
constexpr float kWeightBlue = 0.0000857f;
constexpr float kClipGuard = 0.97f;
constexpr float kContrastScale = 0.0625f;
constexpr float kSteepness = 16.0f;
constexpr float kDivisionGuard = 1e-9f;
constexpr float kEmptyMask = 0.01f;
constexpr std::size_t kBorder = 2;  // the mask's reach: the second-order differences

// The negated test sends NaN to 0 along with zero and negatives. The upper limit is 2^64, the
// first float the type cannot hold, where the cast would be undefined.
std::uint64_t ceil_to_u64(float value) {
  const float c = std::ceil(value);
  if (!(c > 0.0f)) return 0;
  if (c >= 18446744073709551616.0f) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(c);
}

constexpr std::size_t kRowsPerTask = 16;

// Blur along every row of `in` into `out`: out[n] = sum over j of weight[j] x in[n + j -
// half], the position clamped into the row, summed in order of j.
void blur_rows(const CaptureTaps& kernel, const Plane& in, Plane& out, std::size_t width, std::size_t height) {
  const std::size_t half = kernel.half;
  const std::size_t taps = kernel.weights.size();
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, height, kRowsPerTask), [&](const tbb::blocked_range<std::size_t>& rows) {
    std::vector<float> padded(width + 2 * half);
    for (std::size_t y = rows.begin(); y != rows.end(); ++y) {
      const float* src = in.data() + y * width;
      float* dst = out.data() + y * width;
      for (std::size_t i = 0; i < padded.size(); ++i) {
        // The end samples are repeated: a width of 4 with half 2 reads source positions 0 0 0 1 2
        // 3 3 3, so the tap loops need no bounds tests.
        const std::size_t at = i < half ? 0 : std::min(i - half, width - 1);
        padded[i] = src[at];
      }
      const float w0 = kernel.weights[0];
      for (std::size_t x = 0; x < width; ++x) dst[x] = w0 * padded[x];
      for (std::size_t j = 1; j < taps; ++j) {
        const float w = kernel.weights[j];
        const float* p = padded.data() + j;
        for (std::size_t x = 0; x < width; ++x) dst[x] += w * p[x];
      }
    }
  });
}

// Blur along every column of `in`, handing each finished output row to `finish` (row
// index, the blurred row) to turn into its final values.
template <class Finish>
void blur_columns(const CaptureTaps& kernel, const Plane& in, std::size_t width, std::size_t height, Finish finish) {
  const auto half = static_cast<std::int64_t>(kernel.half);
  const std::size_t taps = kernel.weights.size();
  const auto last = static_cast<std::int64_t>(height) - 1;
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, height, kRowsPerTask), [&](const tbb::blocked_range<std::size_t>& rows) {
    std::vector<float> acc(width);
    for (std::size_t y = rows.begin(); y != rows.end(); ++y) {
      auto row_at = [&](std::size_t j) {
        // Signed arithmetic is needed because the top rows reach above the picture: row 0 with
        // half 6 asks for row -6 and gets row 0.
        const auto r = std::clamp<std::int64_t>(static_cast<std::int64_t>(y) + static_cast<std::int64_t>(j) - half, 0, last);
        return in.data() + static_cast<std::size_t>(r) * width;
      };
      const float w0 = kernel.weights[0];
      const float* first = row_at(0);
      for (std::size_t x = 0; x < width; ++x) acc[x] = w0 * first[x];
      for (std::size_t j = 1; j < taps; ++j) {
        const float w = kernel.weights[j];
        const float* p = row_at(j);
        for (std::size_t x = 0; x < width; ++x) acc[x] += w * p[x];
      }
      // Tasks call this concurrently, each for its own rows, and acc is reused for the next row,
      // so the callback must be done with it on return.
      finish(y, acc.data());
    }
  });
}

using util::for_rows;

}  // namespace

float luminance(float r, float g, float b) { return (kWeightRed * r + kWeightGreen * g) + kWeightBlue * b; }

float lightness(float y) {
  // CIE 1976: (6/29)^3, 3 (6/29)^2 and 4/29.
  const float f = y > 0.008856452f ? std::cbrt(y) : y / 0.12841856f + 0.13793103f;
  return 116.0f * f - 16.0f;
}

float blend_factor(float contrast, float threshold) {
  const float x = (kSteepness / threshold) * contrast - kSteepness;
  return (x / std::sqrt(x * x + 1.0f) + 1.0f) * 0.5f;
}

std::vector<float> gaussian_taps(std::int64_t first, std::int64_t last, float sigma) {
  std::vector<float> taps;
  for (std::int64_t k = first; k <= last; ++k)
    taps.push_back(std::exp(-static_cast<float>(k * k) / ((sigma * 2.0f) * sigma)));
  return taps;
}

CaptureTaps capture_taps(float sigma) {
  CaptureTaps kernel;
  sigma = std::fmin(sigma, MAX_SIGMA);
  // A sigma of 0.7 gives ceil(2.1) = 3 and so 7 weights; the lower bound keeps 3 weights for a
  // tiny sigma.
  kernel.half = std::clamp<std::uint64_t>(ceil_to_u64(3.0f * sigma), 1, ceil_to_u64(3.0f * MAX_SIGMA));
  const auto half = static_cast<std::int64_t>(kernel.half);
  kernel.weights = gaussian_taps(-half, half, sigma);
  float sum = 0.0f;
  for (float w : kernel.weights) sum += w;
  // Weights that sum to 1 leave a constant area unchanged by the blur, up to rounding, so the
  // deconvolution ratio there stays near 1.
  for (float& w : kernel.weights) w /= sum;
  return kernel;
}

bool degenerate(const CaptureSettings& settings) { return !(settings.sigma > 0.0f) || settings.iterations == 0; }

CaptureSettings bounded(CaptureSettings settings) {
  settings.iterations = std::min(settings.iterations, MAX_ITERATIONS);
  // A NaN sigma fails this comparison and passes through unchanged, so that degenerate still
  // recognises it; a minimum that skips NaN would turn it into the full radius.
  if (settings.sigma > MAX_SIGMA) settings.sigma = MAX_SIGMA;
  if (!std::isfinite(settings.contrast)) settings.contrast = 0.0f;
  return settings;
}

HostFrame capture_sharpen_on_host(const HostFrame& source, const CaptureSettings& asked,
                                  const std::function<void(float)>& progress) {
  const CaptureSettings settings = bounded(asked);
  auto report = [&](float fraction) {
    if (progress) progress(fraction);
  };
  if (degenerate(settings)) {
    report(1.0f);
    return source.clone();
  }
  report(0.0f);
  const std::size_t width = source.width();
  const std::size_t height = source.height();
  const std::size_t n = width * height;

  Plane y(n), lstar(n), mask(n);
  const bool has_clip = settings.has_clip == 1;
  // One byte per pixel rather than packed bits, since parallel tasks write neighbouring rows and
  // must not share a byte.
  std::vector<std::uint8_t> clipped(has_clip ? n : 0);
  const float clip_at = kClipGuard * settings.clip;
  for_rows(height, [&](std::size_t row) {
    for (std::size_t x = 0; x < width; ++x) {
      const std::size_t i = row * width + x;
      const float r = source.at(row, x, 0), g = source.at(row, x, 1), b = source.at(row, x, 2);
      y[i] = luminance(r, g, b);
      lstar[i] = lightness(y[i]);
      if (has_clip) clipped[i] = std::fmax(std::fmax(r, g), b) >= clip_at ? 1 : 0;
    }
  }, kRowsPerTask);

  const float threshold = settings.contrast / 100.0f;
  for_rows(height, [&](std::size_t row) {
    for (std::size_t x = 0; x < width; ++x) {
      const std::size_t i = row * width + x;
      // The sums stand on the left because height - kBorder would wrap for a tiny unsigned height.
      // A picture under 5 pixels in either direction is all border and comes back as a copy.
      if (row < kBorder || row + kBorder >= height || x < kBorder || x + kBorder >= width) {
        mask[i] = 0.0f;
        continue;
      }
      const float d1x = lstar[i + 1] - lstar[i - 1];
      const float d1y = lstar[i + width] - lstar[i - width];
      const float d2x = lstar[i + 2] - lstar[i - 2];
      const float d2y = lstar[i + 2 * width] - lstar[i - 2 * width];
      // A ramp of 1 L* per pixel along x gives differences of 2 and 4, so sqrt(20) / 16, about
      // 0.28; a contrast setting of 10 puts the threshold at 0.1, well below it.
      const float contrast = std::sqrt(d1x * d1x + d1y * d1y + d2x * d2x + d2y * d2y) * kContrastScale;
      float m = threshold > 0.0f ? blend_factor(contrast, threshold) : 1.0f;
      if (has_clip) {
        bool near_clip = false;
        // The border test above keeps this 5 x 5 window inside the picture. The break leaves only
        // the inner loop, so the outer condition tests the flag as well.
        for (std::size_t wy = row - kBorder; wy <= row + kBorder && !near_clip; ++wy)
          for (std::size_t wx = x - kBorder; wx <= x + kBorder; ++wx)
            if (clipped[wy * width + wx]) {
              near_clip = true;
              break;
            }
        if (near_clip) m = 0.0f;
      }
      mask[i] = m;
    }
  }, kRowsPerTask);
  // Frees the lightness plane before three more planes of the same size are allocated.
  Plane().swap(lstar);
  report(0.05f);
  if (std::none_of(mask.begin(), mask.end(), [](float m) { return m > kEmptyMask; })) {
    report(1.0f);
    return source.clone();
  }

  const CaptureTaps kernel = capture_taps(settings.sigma);

  Plane estimate(n), ratio(n), scratch(n);
  std::copy(y.begin(), y.end(), estimate.begin());
  // Each round blurs the estimate, divides y by it, blurs that ratio and multiplies it in. The
  // same kernel serves both blurs because it is symmetric. The estimate can be updated in place,
  // since the second column pass reads only scratch.
  for (std::uint64_t iteration = 1; iteration <= settings.iterations; ++iteration) {
    blur_rows(kernel, estimate, scratch, width, height);
    blur_columns(kernel, scratch, width, height, [&](std::size_t row, const float* blurred) {
      const float* source_y = y.data() + row * width;
      float* out = ratio.data() + row * width;
      for (std::size_t x = 0; x < width; ++x) out[x] = source_y[x] / std::fmax(blurred[x], kDivisionGuard);
    });
    blur_rows(kernel, ratio, scratch, width, height);
    blur_columns(kernel, scratch, width, height, [&](std::size_t row, const float* correction) {
      float* e = estimate.data() + row * width;
      for (std::size_t x = 0; x < width; ++x) e[x] = e[x] * correction[x];
    });
    report(static_cast<float>(iteration) * 0.85f / static_cast<float>(settings.iterations) + 0.05f);
  }

  HostFrame out = HostFrame::uninitialised(width, height);
  TALVANE_ASSERT(out.value_count() == n * 3, "the sample buffer is width * height * 3 by construction");
  for_rows(height, [&](std::size_t row) {
    for (std::size_t x = 0; x < width; ++x) {
      const std::size_t i = row * width + x;
      // With y 0.2, estimate 0.25 and mask 0.5 the factor is 0.25 x 0.5 + 1 = 1.125. One factor
      // for all three channels keeps their proportions, and a mask of 0 gives exactly 1 for a
      // finite ratio.
      const float factor = (estimate[i] / std::fmax(y[i], kDivisionGuard) - 1.0f) * mask[i] + 1.0f;
      for (std::size_t c = 0; c < 3; ++c) out.at(row, x, c) = std::fmax(source.at(row, x, c) * factor, 0.0f);
    }
  }, kRowsPerTask);
  report(1.0f);
  return out;
}

imageload::DevelopPtr capture_sharpen(const imageload::DevelopPtr& develop, const CaptureSettings& asked,
                                      std::shared_ptr<const HostFrame> thumbnail,
                                      const imageload::ProgressSender* progress, film_simulation::GpuContext* gpu) {
  const CaptureSettings settings = bounded(asked);
  auto report = [&](float fraction) {
    imageload::send_progress(progress, imageload::load_message::Sharpening{fraction});
  };
  // The early-outs come before any device work: a sigma of 0 would turn the device's
  // taps, and so the picture, into NaN.
  if (degenerate(settings)) {
    report(1.0f);
    return imageload::Develop::with_thumbnail(develop, std::move(thumbnail));
  }
  auto image = imageload::run_on_device(gpu, develop, "capture sharpen",
                                       [&](imageload::DevelopDevice& device, const GpuImage& source) {
                                         report(0.0f);
                                         return device.capture_sharpen(source, settings);
                                       });
  if (image) {
    report(1.0f);
    return imageload::Develop::from_device(std::move(image), std::move(thumbnail));
  }
  // Reading host() downloads the pixels first if they are only on the device. The host path sends
  // its own final fraction, and after a failed device attempt it starts again from 0.
  auto sharpened = capture_sharpen_on_host(*develop->host(), settings, report);
  return imageload::Develop::with_thumbnail(imageload::Develop::from_host(std::move(sharpened)), std::move(thumbnail));
}

}  // namespace talvane::capture_sharpen
