/*
 * Removes colour noise from a picture on the CPU. Tile statistics of the green channel are fitted
 * to a line giving noise variance by brightness, and Stabiliser turns that line into a curve under
 * which noise is about equally strong everywhere. On a reduced grid in that domain the filter fits
 * chroma as a local linear function of luma, then applies the smoothed fit to each full-size pixel
 * and restores its luminance. Each parallel loop finishes before the next reads its results, and
 * its tasks write separate elements.
 */
#include "chroma_denoise/chroma_denoise.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "logging/logging.hpp"
#include "util/assert.hpp"

namespace talvane::chroma_denoise {

namespace {

// Created on the first call, so it does not depend on the order in which static objects are
// initialised.
const auto& log() {
  static const auto logger = logging::logger("talvane::chroma_denoise");
  return logger;
}

// Half away from zero, then saturated into u32 (negative and NaN give 0).
std::uint32_t saturate_u32(float value) {
  // The cast truncates; derive_settings rounds before calling, so 2.5 arrives as 3. NaN and values
  // out of range are caught first because casting them is undefined.
  if (!(value > 0.0f)) return 0;
  if (value >= 4294967296.0f) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(value);
}

std::size_t saturate_size(float value) {
  if (!(value > 0.0f)) return 0;
  if (value >= 18446744073709551616.0f) return std::numeric_limits<std::size_t>::max();
  return static_cast<std::size_t>(value);
}

// NaN passes through, as the bounds are never inverted for finite pictures.
float clamp_between(float v, float lo, float hi) {
  if (v < lo) v = lo;
  if (v > hi) v = hi;
  return v;
}

// Ascending in the total order of floats: -NaN, -inf, ..., -0, +0, ..., inf, NaN.
std::int32_t total_order_key(float v) {
  const auto bits = std::bit_cast<std::int32_t>(v);
  // For a negative value the shifts give a mask of 31 ones, which flips everything but the sign,
  // so larger magnitudes sort lower: -1 becomes 0xC07FFFFF and -2 becomes 0xBFFFFFFF. Positive
  // values are unchanged.
  return bits ^ static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 31) >> 1);
}

struct Ycc {
  float y = 0.0f;
  float co = 0.0f;
  float cg = 0.0f;
};

// The luma weights add up to 1 and each chroma row to 0, so a grey pixel has no chroma.
Ycc to_ycocg(float r, float g, float b) {
  return {0.25f * r + 0.5f * g + 0.25f * b, 0.5f * r + 0.0f * g - 0.5f * b, -0.25f * r + 0.5f * g - 0.25f * b};
}

Rgb from_ycocg(float y, float co, float cg) {
  const float t = y - cg;
  return {t + co, y + cg, t - co};
}

float luminance(const Rgb& c) { return 0.25f * c.r + 0.5f * c.g + 0.25f * c.b; }

// At or below this luminance hold_luminance skips its ratio, which would divide by almost nothing.
constexpr float kLuminanceFloor = 1e-12f;

// A grid of cells with `N` floats each, row-major.
template <std::size_t N>
using Cells = std::vector<std::array<float, N>>;

// Box mean of radius r along rows and then along columns, edge cells repeating.
template <std::size_t N>
Cells<N> box_mean(const Cells<N>& input, std::size_t width, std::size_t height, std::uint32_t radius) {
  // The divisor is constant because edge cells repeat: at the first cell with radius 1, cell 0
  // counts twice and cell 1 once, still 3 in all. Each window is summed afresh, so the result does
  // not depend on how the rows are split between tasks.
  const float scale = 1.0f / static_cast<float>(2 * std::uint64_t{radius} + 1);
  const std::int64_t r = radius;
  Cells<N> along_rows(input.size());
  Cells<N> out(input.size());
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, height), [&](const tbb::blocked_range<std::size_t>& rows) {
    for (std::size_t cy = rows.begin(); cy != rows.end(); ++cy)
      for (std::size_t cx = 0; cx < width; ++cx) {
        std::array<float, N> sum{};
        for (std::int64_t o = -r; o <= r; ++o) {
          const auto at = static_cast<std::size_t>(std::clamp<std::int64_t>(static_cast<std::int64_t>(cx) + o, 0,
                                                                            static_cast<std::int64_t>(width) - 1));
          const auto& v = input[cy * width + at];
          for (std::size_t n = 0; n < N; ++n) sum[n] += v[n];
        }
        for (std::size_t n = 0; n < N; ++n) sum[n] *= scale;
        along_rows[cy * width + cx] = sum;
      }
  });
  // Reads rows that other tasks of the first pass wrote, so it cannot be merged into that loop.
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, height), [&](const tbb::blocked_range<std::size_t>& rows) {
    for (std::size_t cy = rows.begin(); cy != rows.end(); ++cy)
      for (std::size_t cx = 0; cx < width; ++cx) {
        std::array<float, N> sum{};
        for (std::int64_t o = -r; o <= r; ++o) {
          const auto at = static_cast<std::size_t>(std::clamp<std::int64_t>(static_cast<std::int64_t>(cy) + o, 0,
                                                                            static_cast<std::int64_t>(height) - 1));
          const auto& v = along_rows[at * width + cx];
          for (std::size_t n = 0; n < N; ++n) sum[n] += v[n];
        }
        for (std::size_t n = 0; n < N; ++n) sum[n] *= scale;
        out[cy * width + cx] = sum;
      }
  });
  return out;
}

// Bilinear position on the reduced grid: the centre of cell n sits at (n + 0.5) s.
struct Axis {
  std::size_t i0 = 0;
  std::size_t i1 = 0;
  float f = 0.0f;
};

Axis axis_at(std::size_t at, float s, std::size_t extent) {
  // With s = 4, pixel 5 lies at 5.5 / 4 - 0.5 = 0.875: cells 0 and 1, with weight 0.875 on the
  // second. Pixel 0 would lie at -0.375 and is held at 0. Past the last centre both indices are
  // the last cell, so the weight no longer matters.
  const float p = std::fmax((static_cast<float>(at) + 0.5f) / s - 0.5f, 0.0f);
  Axis a;
  a.i0 = std::min(static_cast<std::size_t>(std::floor(p)), extent - 1);
  a.i1 = std::min(a.i0 + 1, extent - 1);
  a.f = std::clamp(p - static_cast<float>(a.i0), 0.0f, 1.0f);
  return a;
}

}  // namespace

std::vector<NoiseSample> measure_noise_on_host(const HostFrame& picture) {
  const std::size_t width = picture.width();
  const std::size_t height = picture.height();
  const std::size_t tiles_x = (width + kNoiseTile - 1) / kNoiseTile;
  const std::size_t tiles_y = (height + kNoiseTile - 1) / kNoiseTile;
  std::vector<NoiseSample> samples(tiles_x * tiles_y);
  auto green = [&](std::size_t x, std::size_t y) { return picture.at(y, x, 1); };
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, samples.size()), [&](const tbb::blocked_range<std::size_t>& r) {
    for (std::size_t t = r.begin(); t != r.end(); ++t) {
      const std::size_t x0 = (t % tiles_x) * kNoiseTile;
      const std::size_t y0 = (t / tiles_x) * kNoiseTile;
      float sum_c = 0.0f;
      float sum_l2 = 0.0f;
      std::uint32_t count = 0;
      for (std::size_t y = y0; y < std::min(y0 + kNoiseTile, height); ++y)
        for (std::size_t x = x0; x < std::min(x0 + kNoiseTile, width); ++x) {
          // The picture's outermost pixels lack a neighbour. Tile borders are not skipped, as
          // neighbours are read across them.
          if (x == 0 || y == 0 || x + 1 >= width || y + 1 >= height) continue;
          const float c = green(x, y);
          // Zero on flat areas and even ramps, so what is left is noise and fine texture.
          const float l = 4.0f * c - green(x - 1, y) - green(x + 1, y) - green(x, y - 1) - green(x, y + 1);
          sum_c += c;
          sum_l2 += l * l;
          ++count;
        }
      // A tile without inner pixels keeps its default sample; fit_noise_model passes over those
      // whose count is not positive. Independent noise of variance v makes l * l average (16 +
      // 4)v, hence the division by a gain.
      if (count > 0) {
        const auto n = static_cast<float>(count);
        samples[t] = NoiseSample{sum_c / n, (sum_l2 / n) / kLaplacianGain, n};
      }
    }
  });
  return samples;
}

NoiseModel estimate_noise_on_host(const HostFrame& picture) { return fit_noise_model(measure_noise_on_host(picture)); }

NoiseModel fit_noise_model(std::span<const NoiseSample> samples) {
  std::vector<NoiseSample> kept;
  for (const NoiseSample& s : samples)
    if (s.count > 0.0f) kept.push_back(s);
  float lowest = std::numeric_limits<float>::max();
  float highest = std::numeric_limits<float>::lowest();
  for (const NoiseSample& s : kept) {
    lowest = std::fmin(lowest, s.mean);
    highest = std::fmax(highest, s.mean);
  }
  // Equal means would also make the bin width zero.
  if (kept.size() < 16 || !(highest > lowest)) {
    log()->warn("chroma denoise: noise fit degenerate, using the fallback model");
    return kFallbackModel;
  }

  constexpr std::size_t kBins = 32;
  const float bin_width = (highest - lowest) * 0.03125f;
  std::array<std::vector<float>, kBins> variances;
  std::array<float, kBins> mean_sums{};
  for (const NoiseSample& s : kept) {
    // The brightest sample divides to about 32, one past the last bin, and is held in bin 31.
    const std::size_t bin = std::min(saturate_size(std::floor((s.mean - lowest) / bin_width)), kBins - 1);
    variances[bin].push_back(s.variance);
    mean_sums[bin] += s.mean;
  }

  struct Point {
    float x, y, weight;
  };
  std::vector<Point> points;
  for (std::size_t b = 0; b < kBins; ++b) {
    auto& v = variances[b];
    if (v.size() < 4) continue;
    const auto n = static_cast<float>(v.size());
    // Takes a low variance, not the average, because texture only adds to what noise alone gives;
    // the smoothest tiles are the best witnesses. With 21 samples the rank is 2, the third
    // smallest. Sorting by total_order_key keeps the ordering valid even with NaN among the
    // values.
    const std::size_t rank = saturate_size(std::round((n - 1.0f) * 0.1f));
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(rank), v.end(),
                     [](float a, float c) { return total_order_key(a) < total_order_key(c); });
    points.push_back({mean_sums[b] / n, v[rank], n});
  }
  if (points.size() < 4) {
    log()->warn("chroma denoise: only {} populated bins, using the fallback model", points.size());
    return kFallbackModel;
  }

  // Least squares weighted by the samples in each bin. The line passes through the weighted
  // centre, so at x_bar 0.2, y_bar 0.001 and slope 0.004 the intercept is 0.001 - 0.0008 = 0.0002.
  float total = 0.0f, wx = 0.0f, wy = 0.0f;
  for (const Point& p : points) {
    total += p.weight;
    wx += p.weight * p.x;
    wy += p.weight * p.y;
  }
  const float x_bar = wx / total;
  const float y_bar = wy / total;
  float sxx = 0.0f, sxy = 0.0f;
  for (const Point& p : points) {
    const float dx = p.x - x_bar;
    sxx += p.weight * (dx * dx);
    sxy += p.weight * dx * (p.y - y_bar);
  }
  if (sxx > 0.0f && sxy / sxx > 1e-6f) {
    const float slope = sxy / sxx;
    return {slope, std::fmax(y_bar - x_bar * slope, 0.0f)};
  }
  // Noise that does not grow with brightness is taken as constant. The slope stays above zero
  // because Stabiliser divides by it.
  return {1e-6f, std::fmax(y_bar, 0.0f)};
}

std::optional<DerivedSettings> derive_settings(const settings::ChromaDenoiseParams& params, std::uint32_t scale) {
  // The negated comparison also turns away a NaN strength.
  if (!params.enabled || !(params.strength > 0.0f)) return std::nullopt;
  const float reach = std::fmax(params.radius / static_cast<float>(scale), 1.0f);
  // An eighth of the reach, raised to a power of two, becomes the cell size. Radius 20 at scale 1
  // gives 2.5, rounded to 3, so cells of 4 and a box radius of 20 / 4 = 5 before the upper limit.
  const std::uint32_t a = saturate_u32(std::fmax(std::round(0.125f * reach), 1.0f));
  DerivedSettings d;
  if (a < 2) {
    d.subsample = 2;
  } else {
    // Tested in 64 bits first, since std::bit_ceil is undefined when its result does not fit the
    // type.
    const std::uint32_t power = std::bit_ceil(std::uint64_t{a}) > 0x8000'0000u ? 0 : std::bit_ceil(a);
    d.subsample = power == 0 ? 2 : std::min<std::uint32_t>(power, 8);
  }
  d.box_radius =
      std::clamp<std::uint32_t>(saturate_u32(std::round(reach / static_cast<float>(d.subsample))), 1, MAX_BOX_RADIUS);
  // Strength above 1 still raises the threshold while the blend stops at 1: strength 2 gives four
  // times the threshold and wet 1, strength 0.5 a quarter and wet 0.5.
  d.threshold = params.threshold * params.strength * params.strength;
  d.wet = std::fmin(params.strength, 1.0f);
  return d;
}

Stabiliser Stabiliser::coefficients(const NoiseModel& model) {
  Stabiliser s;
  s.alpha = std::fmax(model.slope, 1e-6f);
  // The 3/8 term is that of the generalised Anscombe transform, which makes noise with variance
  // linear in the signal nearly constant.
  s.offset = std::fmax(model.intercept, 0.0f) + 0.375f * s.alpha * s.alpha;
  // Chosen so that forward(1) is 1: gain comes to 1 / sqrt(alpha + offset). Noise then has a
  // standard deviation of about k.
  s.k = 1.0f / ((2.0f / s.alpha) * std::sqrt(s.alpha + s.offset));
  s.gain = (2.0f / s.alpha) * s.k;
  // recover and floor solve forward for x, so inverse needs no division or root.
  s.recover = 1.0f / (s.alpha * s.gain * s.gain);
  s.floor = s.offset / s.alpha;
  return s;
}

float Stabiliser::forward(float x) const { return gain * std::sqrt(std::fmax(alpha * x + offset, 0.0f)); }

// Never below zero, so a negative sample does not survive the round trip.
float Stabiliser::inverse(float d) const { return std::fmax(d * d * recover - floor, 0.0f); }

Rgb hold_luminance(const Rgb& source, const Rgb& filtered) {
  // Needed because keeping luma in the stabilised domain does not keep it in the picture's own
  // values, the curve being nonlinear. A source of 0.4 against a filtered 0.5 scales all three
  // channels by 0.8, which leaves the hue as filtered.
  const float had = luminance(filtered);
  const float want = luminance(source);
  if (!(had > kLuminanceFloor && want > kLuminanceFloor)) return filtered;
  const float ratio = want / had;
  return {filtered.r * ratio, filtered.g * ratio, filtered.b * ratio};
}

HostFrame chroma_denoise_on_host(const DerivedSettings& settings, const Stabiliser& st, const HostFrame& source) {
  const std::size_t width = source.width();
  const std::size_t height = source.height();
  const std::size_t s = settings.subsample;
  const float s_f = static_cast<float>(s);
  const std::size_t lo_w = (width + s - 1) / s;
  const std::size_t lo_h = (height + s - 1) / s;
  const std::size_t cells = lo_w * lo_h;

  // 1. Analyse: moments and chroma hull of every cell, in stabilised YCoCg.
  Cells<6> moments(cells);
  Cells<4> hull(cells);
  const float cell_pixels = static_cast<float>(s * s);
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, lo_h), [&](const tbb::blocked_range<std::size_t>& rows) {
    for (std::size_t cy = rows.begin(); cy != rows.end(); ++cy)
      for (std::size_t cx = 0; cx < lo_w; ++cx) {
        float sy = 0.0f, sco = 0.0f, scg = 0.0f;
        float co_lo = INFINITY, co_hi = -INFINITY, cg_lo = INFINITY, cg_hi = -INFINITY;
        for (std::size_t j = 0; j < s; ++j)
          for (std::size_t i = 0; i < s; ++i) {
            // Cells over the edge repeat the last pixel, so the divisor s * s always holds: width
            // 10 with s = 4 makes 3 cells, the last reading columns 8, 9, 9, 9.
            const std::size_t x = std::min(cx * s + i, width - 1);
            const std::size_t y = std::min(cy * s + j, height - 1);
            const Ycc c = to_ycocg(st.forward(source.at(y, x, 0)), st.forward(source.at(y, x, 1)),
                                   st.forward(source.at(y, x, 2)));
            sy += c.y;
            sco += c.co;
            scg += c.cg;
            co_lo = std::fmin(co_lo, c.co);
            co_hi = std::fmax(co_hi, c.co);
            cg_lo = std::fmin(cg_lo, c.cg);
            cg_hi = std::fmax(cg_hi, c.cg);
          }
        const float my = sy / cell_pixels, mco = sco / cell_pixels, mcg = scg / cell_pixels;
        // Products of cell means, not means of products, so the variance found later is that
        // between cells, not between pixels within one.
        moments[cy * lo_w + cx] = {my, my * my, mco, mcg, my * mco, my * mcg};
        hull[cy * lo_w + cx] = {co_lo, co_hi, cg_lo, cg_hi};
      }
  });

  // 2. and 3. Box means of the moments, the per-cell linear model and the widened hull.
  const Cells<6> means = box_mean(moments, lo_w, lo_h, settings.box_radius);
  // Luma weights 0.25, 0.5, 0.25 turn independent noise of variance k * k into 0.375 * k * k; the
  // threshold scales that noise level.
  const float eps = 0.375f * st.k * st.k * settings.threshold;
  Cells<4> model(cells);
  Cells<4> widened(cells);
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, lo_h), [&](const tbb::blocked_range<std::size_t>& rows) {
    for (std::size_t cy = rows.begin(); cy != rows.end(); ++cy)
      for (std::size_t cx = 0; cx < lo_w; ++cx) {
        const auto& m = means[cy * lo_w + cx];
        const float mean_y = m[0];
        // Rounding can push the difference slightly below zero.
        const float var_y = std::fmax(m[1] - mean_y * mean_y, 0.0f);
        // Where luma varies less than the noise, eps dominates, the slope goes towards 0 and
        // chroma becomes the local mean. Where it varies more, chroma follows luma: covariance
        // 0.02, variance 0.04 and eps 0.01 give 0.4.
        const float a_co = (m[4] - mean_y * m[2]) / (var_y + eps);
        const float a_cg = (m[5] - mean_y * m[3]) / (var_y + eps);
        model[cy * lo_w + cx] = {a_co, m[2] - a_co * mean_y, a_cg, m[3] - a_cg * mean_y};
        std::array<float, 4> w = {INFINITY, -INFINITY, INFINITY, -INFINITY};
        // Takes in the neighbouring cells so that the bounds also allow colours from just across a
        // cell border. The test for 0 keeps the unsigned index from wrapping.
        for (std::size_t ny = (cy == 0 ? 0 : cy - 1); ny <= std::min(cy + 1, lo_h - 1); ++ny)
          for (std::size_t nx = (cx == 0 ? 0 : cx - 1); nx <= std::min(cx + 1, lo_w - 1); ++nx) {
            const auto& h = hull[ny * lo_w + nx];
            w[0] = std::fmin(w[0], h[0]);
            w[1] = std::fmax(w[1], h[1]);
            w[2] = std::fmin(w[2], h[2]);
            w[3] = std::fmax(w[3], h[3]);
          }
        widened[cy * lo_w + cx] = w;
      }
  });

  // 4. Box mean of the model.
  const Cells<4> smooth = box_mean(model, lo_w, lo_h, settings.box_radius);

  // 5. Apply per pixel.
  HostFrame out = HostFrame::uninitialised(width, height);
  TALVANE_ASSERT(out.value_count() == width * height * 3, "the sample buffer is width * height * 3 by construction");
  // The output starts uninitialised; this loop writes all three channels of each pixel.
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, height), [&](const tbb::blocked_range<std::size_t>& rows) {
    for (std::size_t y = rows.begin(); y != rows.end(); ++y) {
      const Axis ay = axis_at(y, s_f, lo_h);
      const std::size_t hy = std::min(y / s, lo_h - 1);
      for (std::size_t x = 0; x < width; ++x) {
        const Rgb rgb{source.at(y, x, 0), source.at(y, x, 1), source.at(y, x, 2)};
        const Ycc ycc = to_ycocg(st.forward(rgb.r), st.forward(rgb.g), st.forward(rgb.b));
        const Axis ax = axis_at(x, s_f, lo_w);
        std::array<float, 4> ab{};
        const auto& a00 = smooth[ay.i0 * lo_w + ax.i0];
        const auto& a10 = smooth[ay.i0 * lo_w + ax.i1];
        const auto& a01 = smooth[ay.i1 * lo_w + ax.i0];
        const auto& a11 = smooth[ay.i1 * lo_w + ax.i1];
        // The coefficients are interpolated, not the chroma, so the result still follows the
        // full-size luma.
        for (std::size_t n = 0; n < 4; ++n) {
          const float top = a00[n] + ax.f * (a10[n] - a00[n]);
          const float bottom = a01[n] + ax.f * (a11[n] - a01[n]);
          ab[n] = top + ay.f * (bottom - top);
        }
        const auto& h = widened[hy * lo_w + std::min(x / s, lo_w - 1)];
        // Held within the chroma seen nearby, so the linear fit cannot invent a colour there; the
        // bounds come from the pixel's own cell, uninterpolated.
        const float co = clamp_between(ab[0] * ycc.y + ab[1], h[0], h[1]);
        const float cg = clamp_between(ab[2] * ycc.y + ab[3], h[2], h[3]);
        const Rgb back = from_ycocg(ycc.y, co, cg);
        const Rgb filtered = hold_luminance(rgb, {st.inverse(back.r), st.inverse(back.g), st.inverse(back.b)});
        out.at(y, x, 0) = rgb.r + settings.wet * (filtered.r - rgb.r);
        out.at(y, x, 1) = rgb.g + settings.wet * (filtered.g - rgb.g);
        out.at(y, x, 2) = rgb.b + settings.wet * (filtered.b - rgb.b);
      }
    }
  });
  return out;
}

}  // namespace talvane::chroma_denoise
