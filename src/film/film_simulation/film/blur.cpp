#include "film_simulation/film/blur.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "util/assert.hpp"
#include "util/for_rows.hpp"

namespace talvane::film_simulation {

namespace {

using util::for_rows;

// Element-wise passes split the run into chunks of this many values.
constexpr std::size_t kChunk = 1 << 14;

template <class F>
void for_chunks(std::size_t n, const F& body) {
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n, kChunk), [&](const tbb::blocked_range<std::size_t>& r) {
    body(r.begin(), r.end());
  });
}

bool same_shape(const PlaneView& source, const Plane& p) {
  return p.height == source.height && p.width == source.width && p.values.size() == source.height * source.width;
}

std::size_t radius_for(float sigma, float truncate) {
  const float r = std::ceil(truncate * sigma);
  if (!(r > 0.0f)) return 0;  // negative or NaN
  if (r >= static_cast<float>(std::numeric_limits<std::uint32_t>::max())) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::size_t>(r);
}

std::vector<float> gaussian_taps_normalised(float sigma, std::size_t radius) {
  std::vector<float> k(2 * radius + 1);
  const float r = static_cast<float>(radius);
  for (std::size_t i = 0; i < k.size(); ++i) {
    const float d = (static_cast<float>(i) - r) / sigma;
    k[i] = std::exp((d * d) * -0.5f);
  }
  float sum = 0.0f;
  for (float t : k) sum += t;
  for (float& t : k) t /= sum;
  return k;
}

struct IirCoefficients {
  double b, a1, a2, a3;
};

IirCoefficients iir_coefficients(float sigma) {
  const double s = sigma;
  const double q = 0.98711 * s - 0.9633;
  const double q2 = q * q;
  const double q3 = q * q * q;
  const double b0 = 1.57825 + 2.44413 * q + 1.4281 * q2 + 0.422205 * q3;
  const double b1 = 2.44413 * q + 2.85619 * q2 + 1.26661 * q3;
  const double b2 = -(1.4281 * q2 + 1.26661 * q3);
  const double b3 = 0.422205 * q3;
  return {1.0 - (b1 + b2 + b3) / b0, b1 / b0, b2 / b0, b3 / b0};
}

// Forward then backward sweep along rows, in place; the state stays in double precision
// while every stored sample is single precision. Each task runs up to 8 rows side by
// side: their recursions are independent, with the same arithmetic as one row alone.
void recursive_rows(Plane& p, const IirCoefficients& c) {
  constexpr std::size_t kRows = 8;
  const std::size_t w = p.width, h = p.height;
  if (w == 0 || h == 0) return;
  const std::size_t groups = (h + kRows - 1) / kRows;
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, groups), [&](const tbb::blocked_range<std::size_t>& r) {
    for (std::size_t g = r.begin(); g != r.end(); ++g) {
      const std::size_t first = g * kRows;
      const std::size_t rows = std::min(kRows, h - first);
      float* line[kRows];
      double y1[kRows], y2[kRows], y3[kRows];
      for (std::size_t j = 0; j < rows; ++j) {
        line[j] = p.values.data() + (first + j) * w;
        y1[j] = y2[j] = y3[j] = line[j][0];
      }
      for (std::size_t i = 0; i < w; ++i) {
        for (std::size_t j = 0; j < rows; ++j) {
          const double y = ((c.b * line[j][i] + c.a1 * y1[j]) + c.a2 * y2[j]) + c.a3 * y3[j];
          line[j][i] = static_cast<float>(y);
          y3[j] = y2[j];
          y2[j] = y1[j];
          y1[j] = y;
        }
      }
      for (std::size_t j = 0; j < rows; ++j) y1[j] = y2[j] = y3[j] = line[j][w - 1];
      for (std::size_t i = w; i-- > 0;) {
        for (std::size_t j = 0; j < rows; ++j) {
          const double y = ((c.b * line[j][i] + c.a1 * y1[j]) + c.a2 * y2[j]) + c.a3 * y3[j];
          line[j][i] = static_cast<float>(y);
          y3[j] = y2[j];
          y2[j] = y1[j];
          y1[j] = y;
        }
      }
    }
  });
}

// N adjacent columns from x0 down and up with the line filter's arithmetic per column.
// Without `add_into` the backward result is stored in place; with it the forward result
// stays in `p` and the backward result, times `weight`, is added to `add_into`. N is
// fixed, so the columns run side by side in vector registers.
template <std::size_t N>
void recursive_column_block(Plane& p, const IirCoefficients& c, const PlaneTarget* add_into, float weight,
                            std::size_t x0) {
  const std::size_t w = p.width, h = p.height;
  const double b = c.b, a1 = c.a1, a2 = c.a2, a3 = c.a3;
  double y1[N], y2[N], y3[N];
  float* base = p.values.data() + x0;
  for (std::size_t j = 0; j < N; ++j) y1[j] = y2[j] = y3[j] = base[j];
  for (std::size_t i = 0; i < h; ++i) {
    float* row = base + i * w;
    for (std::size_t j = 0; j < N; ++j) {
      const double y = ((b * row[j] + a1 * y1[j]) + a2 * y2[j]) + a3 * y3[j];
      row[j] = static_cast<float>(y);
      y3[j] = y2[j];
      y2[j] = y1[j];
      y1[j] = y;
    }
  }
  const float* last = base + (h - 1) * w;
  for (std::size_t j = 0; j < N; ++j) y1[j] = y2[j] = y3[j] = last[j];
  for (std::size_t i = h; i-- > 0;) {
    float* row = base + i * w;
    double y[N];
    for (std::size_t j = 0; j < N; ++j) {
      y[j] = ((b * row[j] + a1 * y1[j]) + a2 * y2[j]) + a3 * y3[j];
      y3[j] = y2[j];
      y2[j] = y1[j];
      y1[j] = y[j];
    }
    if (add_into != nullptr) {
      float* sum = &add_into->at(i, x0);
      const std::ptrdiff_t step = add_into->column_stride;
      for (std::size_t j = 0; j < N; ++j)
        sum[static_cast<std::ptrdiff_t>(j) * step] += static_cast<float>(y[j]) * weight;
    } else {
      for (std::size_t j = 0; j < N; ++j) row[j] = static_cast<float>(y[j]);
    }
  }
}

// The column sweeps, 16 adjacent columns per task (the last few one by one).
void recursive_columns(Plane& p, const IirCoefficients& c, const PlaneTarget* add_into, float weight) {
  constexpr std::size_t kBlock = 16;
  const std::size_t w = p.width, h = p.height;
  if (h == 0 || w == 0) return;
  const std::size_t blocks = (w + kBlock - 1) / kBlock;
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, blocks), [&](const tbb::blocked_range<std::size_t>& r) {
    for (std::size_t blk = r.begin(); blk != r.end(); ++blk) {
      const std::size_t x0 = blk * kBlock;
      if (w - x0 >= kBlock) {
        recursive_column_block<kBlock>(p, c, add_into, weight, x0);
      } else {
        for (std::size_t x = x0; x < w; ++x) recursive_column_block<1>(p, c, add_into, weight, x);
      }
    }
  });
}

void copy_plane(const PlaneView& source, Plane& out) {
  for_rows(source.height, [&](std::size_t y) {
    float* dst = out.values.data() + y * out.width;
    for (std::size_t x = 0; x < source.width; ++x) dst[x] = source.at(y, x);
  });
}

// Row y of the horizontal windowed pass: sample x is the sum over the taps of
// source[x - r + i] x k[i], added in tap order from zero. The interior goes tap by tap
// over the whole span (the same order per sample); the ends read through reflect().
void convolve_row(const PlaneView& source, std::size_t y, const std::vector<float>& k, std::size_t radius,
                  float* dst) {
  const std::size_t n = source.width;
  const auto ni = static_cast<std::int32_t>(n);
  const auto ri = static_cast<std::int32_t>(radius);
  const auto at_reflected = [&](std::size_t x) {
    float sum = 0.0f;
    for (std::int32_t i = 0; i <= 2 * ri; ++i)
      sum += source.at(y, static_cast<std::size_t>(reflect(static_cast<std::int32_t>(x) - ri + i, ni))) *
             k[static_cast<std::size_t>(i)];
    return sum;
  };
  if (2 * radius >= n) {
    for (std::size_t x = 0; x < n; ++x) dst[x] = at_reflected(x);
    return;
  }
  const std::size_t first = radius, end = n - radius;
  std::fill(dst + first, dst + end, 0.0f);
  const float* row = source.data + static_cast<std::ptrdiff_t>(y) * source.row_stride;
  for (std::size_t i = 0; i < k.size(); ++i) {
    const float ki = k[i];
    if (source.column_stride == 1) {
      for (std::size_t x = first; x < end; ++x) dst[x] += row[x - radius + i] * ki;
    } else {
      for (std::size_t x = first; x < end; ++x) dst[x] += source.at(y, x - radius + i) * ki;
    }
  }
  for (std::size_t x = 0; x < first; ++x) dst[x] = at_reflected(x);
  for (std::size_t x = end; x < n; ++x) dst[x] = at_reflected(x);
}

void convolve_rows(const PlaneView& source, Plane& temp, const std::vector<float>& k, std::size_t radius) {
  for_rows(source.height, [&](std::size_t y) { convolve_row(source, y, k, radius, temp.values.data() + y * temp.width); });
}

// Output row y from the horizontal result: for every tap in order, row reflect(y + i - r)
// times the tap factor is added. Without `weight` the row is cleared first and the factor
// is k[i]; with it the row keeps its sum and the factor is weight x k[i].
void convolve_columns(const Plane& temp, const PlaneTarget& out, const std::vector<float>& k, std::size_t radius,
                      const float* weight) {
  const std::size_t w = temp.width;
  const auto rows = static_cast<std::int32_t>(temp.height);
  const auto ri = static_cast<std::int32_t>(radius);
  const std::ptrdiff_t step = out.column_stride;
  for_rows(temp.height, [&](std::size_t y) {
    float* dst = &out.at(y, 0);
    if (weight == nullptr)
      for (std::size_t x = 0; x < w; ++x) dst[static_cast<std::ptrdiff_t>(x) * step] = 0.0f;
    for (std::int32_t i = 0; i <= 2 * ri; ++i) {
      const auto src_row = static_cast<std::size_t>(reflect(static_cast<std::int32_t>(y) + i - ri, rows));
      const float* src = temp.values.data() + src_row * w;
      const float ki = k[static_cast<std::size_t>(i)];
      const float factor = weight == nullptr ? ki : *weight * ki;
      if (step == 1)
        for (std::size_t x = 0; x < w; ++x) dst[x] += factor * src[x];
      else
        for (std::size_t x = 0; x < w; ++x) dst[static_cast<std::ptrdiff_t>(x) * step] += factor * src[x];
    }
  });
}

std::uint64_t saturating_u64(float x) {
  if (!(x > 0.0f)) return 0;  // negative or NaN
  if (x >= 18446744073709551616.0f) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(x);
}

}  // namespace

std::int32_t total_order_key(float f) {
  auto bits = std::bit_cast<std::int32_t>(f);
  bits ^= static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 31) >> 1);
  return bits;
}

Plane zero_plane(std::size_t height, std::size_t width) {
  return Plane{height, width, zero_values(height * width)};
}

std::int32_t reflect(std::int32_t position, std::int32_t length) {
  const std::int32_t period = 2 * length;
  std::int32_t j = position % period;
  if (j < 0) j += period;
  if (j >= length) j = period - 1 - j;
  return j;
}

std::array<double, 4> recursive_gaussian_coefficients(float sigma) {
  const IirCoefficients c = iir_coefficients(sigma);
  return {c.b, c.a1, c.a2, c.a3};
}

void blur_into(const PlaneView& source, Plane& temp, Plane& out, float sigma, float truncate) {
  if (!same_shape(source, temp)) fatal("Temp buffer size mismatch");
  if (!same_shape(source, out)) fatal("Output buffer size mismatch");
  if (source.height == 0 || source.width == 0) return;

  if (sigma <= 0.0f) {
    copy_plane(source, out);
    return;
  }
  if (sigma >= RECURSIVE_BLUR_FROM) {
    copy_plane(source, out);
    const IirCoefficients c = iir_coefficients(sigma);
    recursive_rows(out, c);
    recursive_columns(out, c, nullptr, 0.0f);
    return;
  }
  const std::size_t radius = radius_for(sigma, truncate);
  const std::vector<float> k = gaussian_taps_normalised(sigma, radius);
  convolve_rows(source, temp, k, radius);
  convolve_columns(temp, PlaneTarget::of(out), k, radius, nullptr);
}

namespace {

// out += weight x source, value by value.
void add_weighted(const PlaneView& source, const PlaneTarget& out, float weight) {
  for_rows(source.height, [&](std::size_t y) {
    for (std::size_t x = 0; x < source.width; ++x) out.at(y, x) += weight * source.at(y, x);
  });
}

// out += weight x the recursive blur of `p`, which the rows pass leaves blurred.
void recursive_accumulate(Plane& p, const PlaneTarget& out, float sigma, float weight) {
  const IirCoefficients c = iir_coefficients(sigma);
  recursive_rows(p, c);
  recursive_columns(p, c, &out, weight);
}

// out += weight x the windowed blur of `source`; `temp` holds the rows pass.
void windowed_accumulate(const PlaneView& source, Plane& temp, const PlaneTarget& out, float sigma, float weight) {
  const std::size_t radius = radius_for(sigma, 4.0f);
  const std::vector<float> k = gaussian_taps_normalised(sigma, radius);
  convolve_rows(source, temp, k, radius);
  convolve_columns(temp, out, k, radius, &weight);
}

// The box-mean grids of the plan's coarse rungs, levels[k - 1] for rung k.
std::vector<Plane> rung_levels(const Plane& source, const RungPlan& plan) {
  std::vector<Plane> levels;
  if (plan.rungs.size() < 2) return levels;
  levels.push_back(box_decimate(source, plan.rungs[1].relative_factor));
  for (std::size_t k = 2; k < plan.rungs.size(); ++k)
    levels.push_back(box_decimate(levels.back(), plan.rungs[k].relative_factor));
  return levels;
}

// out += the coarse rungs' terms, each rung blurred on its level and added up from the
// coarsest towards the full resolution.
void add_coarse_rungs(const RungPlan& plan, const std::vector<Plane>& levels, const PlaneTarget& out) {
  if (plan.rungs.size() < 2) return;
  std::vector<Plane> sums;  // sums[k - 1] accumulates rung k
  for (std::size_t k = 1; k < plan.rungs.size(); ++k) {
    const Plane& level = levels[k - 1];
    Plane sum = zero_plane(level.height, level.width);
    Plane window = zero_plane(level.height, level.width);
    Plane recursive = zero_plane(level.height, level.width);
    for (const GaussianTerm& t : plan.rungs[k].terms)
      blur_accumulate(PlaneView::of(level), window, recursive, sum, t.sigma, t.weight);
    sums.push_back(std::move(sum));
  }
  while (sums.size() > 1) {
    const std::size_t k = sums.size();
    const Plane coarse = std::move(sums.back());
    sums.pop_back();
    upsample_accumulate(coarse, sums.back(), plan.rungs[k].relative_factor);
  }
  upsample_accumulate(sums.front(), out, plan.rungs[1].relative_factor);
}

}  // namespace

void blur_accumulate(const PlaneView& source, Plane& window_temp, Plane& recursive_temp, Plane& out, float sigma,
                     float weight) {
  TALVANE_ASSERT(same_shape(source, window_temp) && same_shape(source, recursive_temp) && same_shape(source, out),
                 "a blur's scratch and output planes have the source's shape");
  if (source.height == 0 || source.width == 0) return;

  const PlaneTarget target = PlaneTarget::of(out);
  if (sigma <= 0.0f) {
    add_weighted(source, target, weight);
    return;
  }
  if (sigma >= 3.0f) {
    copy_plane(source, recursive_temp);
    recursive_accumulate(recursive_temp, target, sigma, weight);
    return;
  }
  windowed_accumulate(source, window_temp, target, sigma, weight);
}

void add_scaled(std::span<const float> source, std::span<float> out, float weight) {
  TALVANE_ASSERT(source.size() == out.size(), "an element-wise pass reads and writes runs of one length");
  for_chunks(out.size(), [&](std::size_t first, std::size_t end) {
    for (std::size_t i = first; i < end; ++i) out[i] += weight * source[i];
  });
}

void mix_into(std::span<const float> source, std::span<float> out, float p) {
  TALVANE_ASSERT(source.size() == out.size(), "an element-wise pass reads and writes runs of one length");
  const float q = 1.0f - p;
  for_chunks(out.size(), [&](std::size_t first, std::size_t end) {
    for (std::size_t i = first; i < end; ++i) out[i] = source[i] * p + out[i] * q;
  });
}

void add_then_scale(std::span<const float> source, std::span<float> out, float f, float g) {
  TALVANE_ASSERT(source.size() == out.size(), "an element-wise pass reads and writes runs of one length");
  for_chunks(out.size(), [&](std::size_t first, std::size_t end) {
    for (std::size_t i = first; i < end; ++i) out[i] = (out[i] + source[i] * f) * g;
  });
}

void exp10_in_place(std::span<float> values) {
  for_chunks(values.size(), [&](std::size_t first, std::size_t end) {
    for (std::size_t i = first; i < end; ++i) values[i] = std::pow(10.0f, values[i]);
  });
}

void log10_in_place(std::span<float> values) {
  for_chunks(values.size(), [&](std::size_t first, std::size_t end) {
    for (std::size_t i = first; i < end; ++i) values[i] = std::log10(std::fmax(values[i], 0.0f) + 1e-10f);
  });
}

void mix_into_channel(const Plane& source, HostFrame& frame, std::size_t c, float p) {
  TALVANE_ASSERT(source.height == frame.height() && source.width == frame.width() && c < 3,
                 "a channel mix reads a plane of the frame's size");
  const float q = 1.0f - p;
  for_rows(frame.height(), [&](std::size_t y) {
    const float* src = source.values.data() + y * source.width;
    float* dst = frame.row(y).data() + c;
    for (std::size_t x = 0; x < source.width; ++x) dst[3 * x] = src[x] * p + dst[3 * x] * q;
  });
}

void add_then_scale_channel(const Plane& source, HostFrame& frame, std::size_t c, float f, float g) {
  TALVANE_ASSERT(source.height == frame.height() && source.width == frame.width() && c < 3,
                 "a channel mix reads a plane of the frame's size");
  for_rows(frame.height(), [&](std::size_t y) {
    const float* src = source.values.data() + y * source.width;
    float* dst = frame.row(y).data() + c;
    for (std::size_t x = 0; x < source.width; ++x) dst[3 * x] = (dst[3 * x] + src[x] * f) * g;
  });
}

RungLadder::Place RungLadder::place(float s) {
  if (s < 8.0f) return {0, s};
  TALVANE_ASSERT(!factors_.empty(), "rung 0 always exists");
  const std::uint64_t f = factors_.back().second;
  const std::uint64_t h = saturating_u64(s / 3.0f) / f;
  if (h >= 2) {
    variances_.push_back(static_cast<float>(f * f) * static_cast<float>(h * h) * 0.25f + variances_.back());
    factors_.push_back({h, f * h});
  }
  TALVANE_ASSERT(variances_.size() == factors_.size(), "a variance per rung");
  const float residual = std::sqrt(std::fmax(s * s - variances_.back(), 0.0f)) /
                         static_cast<float>(factors_.back().second);
  return {factors_.size() - 1, residual};
}

RungPlan plan_rungs(std::span<const GaussianTerm> terms) {
  return plan_rungs_of(terms, [](const GaussianTerm& t) { return t.weight == 0.0f; });
}

std::uint32_t rung_grid(std::span<const GaussianTerm> terms) {
  const RungPlan plan = plan_rungs(terms);
  TALVANE_ASSERT(!plan.rungs.empty(), "rung 0 exists");
  return static_cast<std::uint32_t>(
      std::min<std::uint64_t>(plan.rungs.back().cumulative_factor, std::numeric_limits<std::uint32_t>::max()));
}

Plane box_decimate(const Plane& plane, std::uint64_t factor) {
  TALVANE_ASSERT(factor > 0, "a decimation factor is at least 1");
  const auto boxes = [factor](std::size_t n) {
    return static_cast<std::size_t>(n / factor + (n % factor != 0 ? 1 : 0));
  };
  const std::size_t h = plane.height, w = plane.width;
  Plane out = zero_plane(boxes(h), boxes(w));
  for_rows(out.height, [&](std::size_t oy) {
    float* sums = out.values.data() + oy * out.width;
    const std::size_t y0 = static_cast<std::size_t>(oy * factor);
    const std::size_t rows = static_cast<std::size_t>(std::min<std::uint64_t>(factor, h - y0));
    // Row by row, left to right: within every box the samples are added in that order.
    for (std::size_t y = y0; y < y0 + rows; ++y) {
      const float* src = plane.values.data() + y * w;
      std::size_t x = 0;
      for (std::size_t ox = 0; ox < out.width; ++ox) {
        const std::size_t end = w - x <= factor ? w : static_cast<std::size_t>(x + factor);
        float sum = sums[ox];
        for (; x < end; ++x) sum += src[x];
        sums[ox] = sum;
      }
    }
    for (std::size_t ox = 0; ox < out.width; ++ox) {
      const std::size_t x0 = static_cast<std::size_t>(ox * factor);
      const std::size_t cols = static_cast<std::size_t>(std::min<std::uint64_t>(factor, w - x0));
      sums[ox] /= static_cast<float>(rows * cols);
    }
  });
  return out;
}

void upsample_accumulate(const Plane& coarse, Plane& fine, std::uint64_t factor) {
  upsample_accumulate(coarse, PlaneTarget::of(fine), factor);
}

void upsample_accumulate(const Plane& coarse, const PlaneTarget& fine, std::uint64_t factor) {
  if (coarse.height == 0 || coarse.width == 0) return;
  const float inv = 1.0f / static_cast<float>(factor);
  const float off = static_cast<float>(factor - 1) / 2.0f;
  struct Tap {
    std::size_t i0, i1;
    float t;
  };
  const auto tap = [&](std::size_t i, std::size_t n) {
    const float fi = std::clamp((static_cast<float>(i) - off) * inv, 0.0f, static_cast<float>(n - 1));
    const auto i0 = static_cast<std::size_t>(std::floor(fi));
    return Tap{i0, std::min(i0 + 1, n - 1), fi - static_cast<float>(i0)};
  };
  std::vector<Tap> columns(fine.width);
  for (std::size_t x = 0; x < fine.width; ++x) columns[x] = tap(x, coarse.width);
  const std::ptrdiff_t step = fine.column_stride;
  for_rows(fine.height, [&](std::size_t y) {
    const Tap r = tap(y, coarse.height);
    const float* c0 = coarse.values.data() + r.i0 * coarse.width;
    const float* c1 = coarse.values.data() + r.i1 * coarse.width;
    float* dst = &fine.at(y, 0);
    for (std::size_t x = 0; x < fine.width; ++x) {
      const Tap& c = columns[x];
      const float top = c0[c.i0] * (1.0f - c.t) + c0[c.i1] * c.t;
      const float bottom = c1[c.i0] * (1.0f - c.t) + c1[c.i1] * c.t;
      dst[static_cast<std::ptrdiff_t>(x) * step] += top * (1.0f - r.t) + bottom * r.t;
    }
  });
}

ScratchPlanes::ScratchPlanes(BufferPool& pool, bool fast_switch) : fast(fast_switch), pool_(pool) {
  a = pool_.take_temp_2d();
  b = pool_.take_temp_2d();
  c = pool_.take_temp_2d();
}

ScratchPlanes::~ScratchPlanes() {
  pool_.give_temp_2d(std::move(a));
  pool_.give_temp_2d(std::move(b));
  pool_.give_temp_2d(std::move(c));
}

ScratchPlanes take_scratch_planes(BufferPool& pool, bool fast) { return ScratchPlanes(pool, fast); }

void accumulate_rungs(const PlaneView& input, std::span<const GaussianTerm> terms, Plane& out,
                      ScratchPlanes& scratch) {
  TALVANE_ASSERT(same_shape(input, out) && same_shape(input, scratch.a) && same_shape(input, scratch.b) &&
                     same_shape(input, scratch.c),
                 "a mixture's output and scratch planes have the input's shape");
  std::fill(out.values.begin(), out.values.end(), 0.0f);
  copy_plane(input, scratch.c);
  const PlaneView source = PlaneView::of(scratch.c);

  if (!scratch.fast) {
    for (const GaussianTerm& t : terms)
      if (t.weight != 0.0f) blur_accumulate(source, scratch.a, scratch.b, out, t.sigma, t.weight);
    return;
  }

  const RungPlan plan = plan_rungs(terms);
  TALVANE_ASSERT(!plan.rungs.empty(), "rung 0 exists");
  for (const GaussianTerm& t : plan.rungs.front().terms)
    blur_accumulate(source, scratch.a, scratch.b, out, t.sigma, t.weight);
  add_coarse_rungs(plan, rung_levels(scratch.c, plan), PlaneTarget::of(out));
}

void blur_mixture_in_place(const PlaneTarget& target, std::span<const GaussianTerm> terms, bool fast,
                           BufferPool& pool) {
  if (target.height == 0 || target.width == 0) return;
  const auto borrow = [&] {
    Plane p = pool.take_temp_2d();
    TALVANE_ASSERT(p.height == target.height && p.width == target.width && p.values.size() == p.height * p.width,
                   "a mixture borrows planes of its target's shape");
    return p;
  };
  // The copy, with the target cleared for the sums, in one pass.
  Plane source = borrow();
  for_rows(target.height, [&](std::size_t y) {
    float* dst = source.values.data() + y * source.width;
    for (std::size_t x = 0; x < target.width; ++x) {
      float& v = target.at(y, x);
      dst[x] = v;
      v = 0.0f;
    }
  });

  RungPlan plan;
  std::vector<GaussianTerm> full;  // the full-resolution terms, in the order they are added
  if (fast) {
    plan = plan_rungs(terms);
    TALVANE_ASSERT(!plan.rungs.empty(), "rung 0 exists");
    full = plan.rungs.front().terms;
  } else {
    for (const GaussianTerm& t : terms)
      if (t.weight != 0.0f) full.push_back(t);
  }
  // The coarse grids are taken before the last full-resolution term may blur the copy.
  const std::vector<Plane> levels = rung_levels(source, plan);

  std::optional<Plane> window, recursive;
  const PlaneView view = PlaneView::of(source);
  for (std::size_t k = 0; k < full.size(); ++k) {
    const GaussianTerm& t = full[k];
    if (t.sigma <= 0.0f) {
      add_weighted(view, target, t.weight);
    } else if (t.sigma >= 3.0f) {
      if (k + 1 == full.size()) {
        recursive_accumulate(source, target, t.sigma, t.weight);
      } else {
        if (!recursive) recursive = borrow();
        copy_plane(view, *recursive);
        recursive_accumulate(*recursive, target, t.sigma, t.weight);
      }
    } else {
      if (!window) window = borrow();
      windowed_accumulate(view, *window, target, t.sigma, t.weight);
    }
  }
  add_coarse_rungs(plan, levels, target);

  pool.give_temp_2d(std::move(source));
  if (recursive) pool.give_temp_2d(std::move(*recursive));
  if (window) pool.give_temp_2d(std::move(*window));
}

}  // namespace talvane::film_simulation
