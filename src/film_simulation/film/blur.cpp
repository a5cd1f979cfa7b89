/*
 * Adds up weighted Gaussian blurs of one plane and supplies the element-wise passes that blend
 * planes and frames. accumulate_rungs either blurs each term at full size or spreads the terms
 * over a ladder of ever coarser grids. In the second case the input is box-averaged step by step,
 * each rung is blurred on its own grid, and the sums are interpolated back from the coarsest rung
 * into the output. Single blurs use a recursive filter from sigma 3 up and a tap window below.
 */
#include "film_simulation/film/blur.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <utility>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "util/assert.hpp"

namespace talvane::film_simulation {

namespace {

// Runs body once per row, possibly on several threads, and returns when the last row is done. A
// body may therefore capture locals by reference, but must write nothing that another row reads or
// writes.
template <class F>
void for_rows(std::size_t rows, const F& body) {
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, rows), [&](const tbb::blocked_range<std::size_t>& r) {
    for (std::size_t y = r.begin(); y != r.end(); ++y) body(y);
  });
}

// Element-wise passes split the run into chunks of this many values.
constexpr std::size_t kChunk = 1 << 14;

// The chunk length is a limit for splitting, not a fixed size: body must accept any half-open
// range [first, end). It is not called for an empty run.
template <class F>
void for_chunks(std::size_t n, const F& body) {
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n, kChunk), [&](const tbb::blocked_range<std::size_t>& r) {
    body(r.begin(), r.end());
  });
}

// The value count is compared as well as the sides, because the passes index raw pointers by
// height and width without further checks.
bool same_shape(const PlaneView& source, const Plane& p) {
  return p.height == source.height && p.width == source.width && p.values.size() == source.height * source.width;
}

// Rounds up, so sigma 2.5 with truncate 4 gives radius 10 and a window of 21 taps. Values beyond
// 32 bits are capped before the cast, which would be undefined for a float out of range.
std::size_t radius_for(float sigma, float truncate) {
  const float r = std::ceil(truncate * sigma);
  if (!(r > 0.0f)) return 0;  // negative or NaN
  if (r >= static_cast<float>(std::numeric_limits<std::uint32_t>::max())) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::size_t>(r);
}

// Tap i stands for the offset i - radius. The tails that the window cuts off are made up for by
// dividing by the sum, so a flat plane keeps its level. Radius 0 gives the single tap 1 for any
// positive sigma.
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

// One step computes b times the input plus a1, a2 and a3 times the last three outputs. The four
// sum to 1, which is what lets a constant line through unchanged.
struct IirCoefficients {
  double b, a1, a2, a3;
};

// Meant for the sigmas of 3 and more that the callers pass; the linear formula for q drops below
// zero near sigma 0.98. For sigma 3, b0 is about 15.53 and b about 0.10.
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
  // Rounds up so that the last rows form a smaller group: 20 rows make groups of 8, 8 and 4.
  const std::size_t groups = (h + kRows - 1) / kRows;
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, groups), [&](const tbb::blocked_range<std::size_t>& r) {
    for (std::size_t g = r.begin(); g != r.end(); ++g) {
      const std::size_t first = g * kRows;
      const std::size_t rows = std::min(kRows, h - first);
      // Only the first `rows` entries of these arrays are set, so no loop below may run to kRows.
      float* line[kRows];
      double y1[kRows], y2[kRows], y3[kRows];
      for (std::size_t j = 0; j < rows; ++j) {
        line[j] = p.values.data() + (first + j) * w;
        // The history begins as if the first sample repeated endlessly to the left, which avoids a
        // dark border.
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
      // The second sweep reads what the first one stored and takes its start from the last stored
      // sample, not from the double state left over.
      for (std::size_t j = 0; j < rows; ++j) y1[j] = y2[j] = y3[j] = line[j][w - 1];
      // Counts from w - 1 down to 0; testing before the decrement keeps the unsigned index from
      // wrapping.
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

// The column sweeps, 16 adjacent columns per task with the line filter's arithmetic per
// column. Without `add_into` the backward result is stored in place; with it the
// forward result stays in `p` and the backward result, times `weight`, is added to
// `add_into`.
void recursive_columns(Plane& p, const IirCoefficients& c, Plane* add_into, float weight) {
  constexpr std::size_t kBlock = 16;
  const std::size_t w = p.width, h = p.height;
  if (h == 0 || w == 0) return;
  const std::size_t blocks = (w + kBlock - 1) / kBlock;
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, blocks), [&](const tbb::blocked_range<std::size_t>& r) {
    for (std::size_t blk = r.begin(); blk != r.end(); ++blk) {
      const std::size_t x0 = blk * kBlock;
      const std::size_t nx = std::min(kBlock, w - x0);
      double y1[kBlock], y2[kBlock], y3[kBlock];
      float* base = p.values.data() + x0;
      // Each column starts from its own top sample, taken before the sweep overwrites it.
      for (std::size_t j = 0; j < nx; ++j) y1[j] = y2[j] = y3[j] = base[j];
      for (std::size_t i = 0; i < h; ++i) {
        float* row = base + i * w;
        for (std::size_t j = 0; j < nx; ++j) {
          const double y = ((c.b * row[j] + c.a1 * y1[j]) + c.a2 * y2[j]) + c.a3 * y3[j];
          row[j] = static_cast<float>(y);
          y3[j] = y2[j];
          y2[j] = y1[j];
          y1[j] = y;
        }
      }
      const float* last = base + (h - 1) * w;
      for (std::size_t j = 0; j < nx; ++j) y1[j] = y2[j] = y3[j] = last[j];
      for (std::size_t i = h; i-- > 0;) {
        float* row = base + i * w;
        // Uses p's row width for the offset, so add_into must have the same shape as p.
        float* sum = add_into != nullptr ? add_into->values.data() + x0 + i * w : nullptr;
        for (std::size_t j = 0; j < nx; ++j) {
          const double y = ((c.b * row[j] + c.a1 * y1[j]) + c.a2 * y2[j]) + c.a3 * y3[j];
          // The value is rounded to float before it is weighted, so the amount added is exactly
          // weight times what the in-place form would have stored. The history goes on with the
          // unrounded y in both cases.
          if (sum != nullptr)
            sum[j] += static_cast<float>(y) * weight;
          else
            row[j] = static_cast<float>(y);
          y3[j] = y2[j];
          y2[j] = y1[j];
          y1[j] = y;
        }
      }
    }
  });
}

// Brings a source of any strides into packed rows, the layout that the recursive sweeps and
// box_decimate work on.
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
  // Handles a sample whose window may stick out of the row by folding every index back with
  // reflect().
  const auto at_reflected = [&](std::size_t x) {
    float sum = 0.0f;
    for (std::int32_t i = 0; i <= 2 * ri; ++i)
      sum += source.at(y, static_cast<std::size_t>(reflect(static_cast<std::int32_t>(x) - ri + i, ni))) *
             k[static_cast<std::size_t>(i)];
    return sum;
  };
  // Here no sample has its whole window inside the row, and the split below could not be formed:
  // with 5 samples and radius 3 the interior would start at 3 and end at 2.
  if (2 * radius >= n) {
    for (std::size_t x = 0; x < n; ++x) dst[x] = at_reflected(x);
    return;
  }
  // With 10 samples and radius 3 the interior is x = 3 to 6, and its windows together read exactly
  // samples 0 to 9.
  const std::size_t first = radius, end = n - radius;
  std::fill(dst + first, dst + end, 0.0f);
  // Indexing this pointer directly is right only for a column stride of 1; the other branch goes
  // through at().
  const float* row = source.data + static_cast<std::ptrdiff_t>(y) * source.row_stride;
  for (std::size_t i = 0; i < k.size(); ++i) {
    const float ki = k[i];
    if (source.column_stride == 1) {
      // x is at least radius here, so x - radius cannot wrap, and the largest index reached is n -
      // 1.
      for (std::size_t x = first; x < end; ++x) dst[x] += row[x - radius + i] * ki;
    } else {
      for (std::size_t x = first; x < end; ++x) dst[x] += source.at(y, x - radius + i) * ki;
    }
  }
  for (std::size_t x = 0; x < first; ++x) dst[x] = at_reflected(x);
  for (std::size_t x = end; x < n; ++x) dst[x] = at_reflected(x);
}

// temp must not share memory with source, because a row's results are written while its
// neighbouring samples are still to be read.
void convolve_rows(const PlaneView& source, Plane& temp, const std::vector<float>& k, std::size_t radius) {
  for_rows(source.height, [&](std::size_t y) { convolve_row(source, y, k, radius, temp.values.data() + y * temp.width); });
}

// Output row y from the horizontal result: for every tap in order, row reflect(y + i - r)
// times the tap factor is added. Without `weight` the row is cleared first and the factor
// is k[i]; with it the row keeps its sum and the factor is weight x k[i].
void convolve_columns(const Plane& temp, Plane& out, const std::vector<float>& k, std::size_t radius,
                      const float* weight) {
  // The horizontal pass has to be complete before this starts, as one output row reads up to 2r +
  // 1 rows of temp. For the same reason temp and out must be different planes.
  const std::size_t w = temp.width;
  const auto rows = static_cast<std::int32_t>(temp.height);
  const auto ri = static_cast<std::int32_t>(radius);
  for_rows(temp.height, [&](std::size_t y) {
    float* dst = out.values.data() + y * w;
    if (weight == nullptr) std::fill(dst, dst + w, 0.0f);
    for (std::int32_t i = 0; i <= 2 * ri; ++i) {
      const auto src_row = static_cast<std::size_t>(reflect(static_cast<std::int32_t>(y) + i - ri, rows));
      const float* src = temp.values.data() + src_row * w;
      const float ki = k[static_cast<std::size_t>(i)];
      // The weight goes into the tap before the sample is multiplied, so no separate plane is
      // needed to hold the unweighted blur.
      const float factor = weight == nullptr ? ki : *weight * ki;
      for (std::size_t x = 0; x < w; ++x) dst[x] += factor * src[x];
    }
  });
}

// Drops the fraction and caps at both ends, since casting a float outside the target's range is
// undefined. The bound is 2^64, the first float that no longer fits.
std::uint64_t saturating_u64(float x) {
  if (!(x > 0.0f)) return 0;  // negative or NaN
  if (x >= 18446744073709551616.0f) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(x);
}

}  // namespace

// Turns a float into an integer whose ordinary comparison sorts all floats, NaN included. Negative
// floats grow in magnitude as their bits grow, so their lower 31 bits are flipped: -0.0 becomes -1
// and sorts just below 0.0, which stays 0.
std::int32_t total_order_key(float f) {
  auto bits = std::bit_cast<std::int32_t>(f);
  bits ^= static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 31) >> 1);
  return bits;
}

Plane zero_plane(std::size_t height, std::size_t width) {
  return Plane{height, width, std::vector<float>(height * width, 0.0f)};
}

// Length must be above zero, and twice the length must fit in 32 bits. With length 5, position -3
// becomes 7 and folds to 2, and position 12 wraps to 2.
std::int32_t reflect(std::int32_t position, std::int32_t length) {
  const std::int32_t period = 2 * length;
  std::int32_t j = position % period;
  if (j < 0) j += period;
  if (j >= length) j = period - 1 - j;
  return j;
}

// Overwrites out. Both planes are checked on every route, though temp is written only when sigma
// lies between 0 and 3.
void blur_into(const PlaneView& source, Plane& temp, Plane& out, float sigma, float truncate) {
  if (!same_shape(source, temp)) fatal("Temp buffer size mismatch");
  if (!same_shape(source, out)) fatal("Output buffer size mismatch");
  if (source.height == 0 || source.width == 0) return;

  if (sigma <= 0.0f) {
    copy_plane(source, out);
    return;
  }
  if (sigma >= 3.0f) {
    // The sweeps work in place, so out must hold the source before they start.
    copy_plane(source, out);
    const IirCoefficients c = iir_coefficients(sigma);
    recursive_rows(out, c);
    recursive_columns(out, c, nullptr, 0.0f);
    return;
  }
  const std::size_t radius = radius_for(sigma, truncate);
  const std::vector<float> k = gaussian_taps_normalised(sigma, radius);
  convolve_rows(source, temp, k, radius);
  convolve_columns(temp, out, k, radius, nullptr);
}

// Adds weight times the blur to out and never clears it, so calls with different sigmas build up a
// mixture. The source is left unchanged for the next call. window_temp is used between sigma 0 and
// 3, recursive_temp from 3 up.
void blur_accumulate(const PlaneView& source, Plane& window_temp, Plane& recursive_temp, Plane& out, float sigma,
                     float weight) {
  TALVANE_ASSERT(same_shape(source, window_temp) && same_shape(source, recursive_temp) && same_shape(source, out),
                 "a blur's scratch and output planes have the source's shape");
  if (source.height == 0 || source.width == 0) return;

  // A blur of zero width is the source itself, and the taps could not be computed because they
  // divide by sigma.
  if (sigma <= 0.0f) {
    for_rows(source.height, [&](std::size_t y) {
      float* dst = out.values.data() + y * out.width;
      for (std::size_t x = 0; x < source.width; ++x) dst[x] += weight * source.at(y, x);
    });
    return;
  }
  if (sigma >= 3.0f) {
    copy_plane(source, recursive_temp);
    const IirCoefficients c = iir_coefficients(sigma);
    recursive_rows(recursive_temp, c);
    // The last sweep adds straight into out, so recursive_temp is left holding a half-filtered
    // plane of no further use.
    recursive_columns(recursive_temp, c, &out, weight);
    return;
  }
  // The window always reaches four sigmas here: sigma 2.9 gives radius 12 and 25 taps.
  const std::size_t radius = radius_for(sigma, 4.0f);
  const std::vector<float> k = gaussian_taps_normalised(sigma, radius);
  convolve_rows(source, window_temp, k, radius);
  convolve_columns(window_temp, out, k, radius, &weight);
}

void add_scaled(std::span<const float> source, std::span<float> out, float weight) {
  TALVANE_ASSERT(source.size() == out.size(), "an element-wise pass reads and writes runs of one length");
  for_chunks(out.size(), [&](std::size_t first, std::size_t end) {
    for (std::size_t i = first; i < end; ++i) out[i] += weight * source[i];
  });
}

// Blends towards source by p: with p = 0.25, a source of 2 and an out of 1 give 0.5 + 0.75 = 1.25.
// At p = 0 finite values leave out as it was.
void mix_into(std::span<const float> source, std::span<float> out, float p) {
  TALVANE_ASSERT(source.size() == out.size(), "an element-wise pass reads and writes runs of one length");
  const float q = 1.0f - p;
  for_chunks(out.size(), [&](std::size_t first, std::size_t end) {
    for (std::size_t i = first; i < end; ++i) out[i] = source[i] * p + out[i] * q;
  });
}

// g also scales what out already held. With g = 1 / (1 + f) equal inputs keep their level: 3 and 3
// with f = 0.5 give 4.5 / 1.5 = 3.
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

// fmax returns the other operand for NaN, so NaN and negative values count as zero. The small
// offset then makes zero come out as about -10 instead of minus infinity, and is lost in rounding
// for values near 1.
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
    // The frame stores three values per pixel side by side, so starting at c and stepping by 3
    // touches one channel and leaves the other two alone.
    float* dst = frame.row(y).data() + c;
    for (std::size_t x = 0; x < source.width; ++x) dst[3 * x] = src[x] * p + dst[3 * x] * q;
  });
}

// Applies the formula of add_then_scale to one interleaved channel; g scales the channel's old
// value too.
void add_then_scale_channel(const Plane& source, HostFrame& frame, std::size_t c, float f, float g) {
  TALVANE_ASSERT(source.height == frame.height() && source.width == frame.width() && c < 3,
                 "a channel mix reads a plane of the frame's size");
  for_rows(frame.height(), [&](std::size_t y) {
    const float* src = source.values.data() + y * source.width;
    float* dst = frame.row(y).data() + c;
    for (std::size_t x = 0; x < source.width; ++x) dst[3 * x] = (dst[3 * x] + src[x] * f) * g;
  });
}

// Chooses a grid for sigma s and returns its rung with the sigma left to apply there, in that
// grid's samples. It may append a rung and compares only with the last one, so the result depends
// on the order of calls. From a last rung of factor 1 and variance 0, s = 30 gives h = 10,
// variance 25 and a residual of sqrt(875) / 10, about 2.96.
RungLadder::Place RungLadder::place(float s) {
  if (s < 8.0f) return {0, s};
  TALVANE_ASSERT(!factors_.empty(), "rung 0 always exists");
  const std::uint64_t f = factors_.back().second;
  const std::uint64_t h = saturating_u64(s / 3.0f) / f;
  // The new cumulative factor f * h stays near or below s / 3, which keeps about three grid
  // samples per sigma. A gain below 2 is not worth a rung: after factor 10, s = 50 gives h = 1 and
  // stays, while s = 60 opens factor 20.
  if (h >= 2) {
    variances_.push_back(static_cast<float>(f * f) * static_cast<float>(h * h) * 0.25f + variances_.back());
    factors_.push_back({h, f * h});
  }
  TALVANE_ASSERT(variances_.size() == factors_.size(), "a variance per rung");
  // The variance booked for the rungs is taken off, because variances of successive blurs add.
  // fmax keeps a rounding or ordering effect from putting a negative number under the root.
  const float residual = std::sqrt(std::fmax(s * s - variances_.back(), 0.0f)) /
                         static_cast<float>(factors_.back().second);
  return {factors_.size() - 1, residual};
}

// The predicate marks the terms of weight zero, the same ones that the direct route of
// accumulate_rungs skips.
RungPlan plan_rungs(std::span<const GaussianTerm> terms) {
  return plan_rungs_of(terms, [](const GaussianTerm& t) { return t.weight == 0.0f; });
}

// Reports how many input samples one sample of the coarsest rung spans per side, capped at 32 bits
// instead of wrapping.
std::uint32_t rung_grid(std::span<const GaussianTerm> terms) {
  const RungPlan plan = plan_rungs(terms);
  TALVANE_ASSERT(!plan.rungs.empty(), "rung 0 exists");
  return static_cast<std::uint32_t>(
      std::min<std::uint64_t>(plan.rungs.back().cumulative_factor, std::numeric_limits<std::uint32_t>::max()));
}

// Averages boxes of factor by factor samples. Boxes at the right and bottom edge may be smaller: a
// width of 10 with factor 4 gives boxes of 4, 4 and 2 columns.
Plane box_decimate(const Plane& plane, std::uint64_t factor) {
  TALVANE_ASSERT(factor > 0, "a decimation factor is at least 1");
  const auto boxes = [factor](std::size_t n) {
    // Written without n + factor - 1, which could overflow for a very large factor.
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
        // Comparing the remaining width with factor avoids forming x + factor when that could
        // overflow.
        const std::size_t end = w - x <= factor ? w : static_cast<std::size_t>(x + factor);
        float sum = sums[ox];
        for (; x < end; ++x) sum += src[x];
        sums[ox] = sum;
      }
    }
    for (std::size_t ox = 0; ox < out.width; ++ox) {
      const std::size_t x0 = static_cast<std::size_t>(ox * factor);
      const std::size_t cols = static_cast<std::size_t>(std::min<std::uint64_t>(factor, w - x0));
      // Dividing by the samples actually summed keeps a flat plane flat in the cut-off boxes too;
      // 4 rows by 2 columns divide by 8.
      sums[ox] /= static_cast<float>(rows * cols);
    }
  });
  return out;
}

// Adds a bilinear enlargement of coarse to fine and keeps what fine already holds, so a finer
// rung's own sum survives.
void upsample_accumulate(const Plane& coarse, Plane& fine, std::uint64_t factor) {
  if (coarse.height == 0 || coarse.width == 0) return;
  const float inv = 1.0f / static_cast<float>(factor);
  // The centre of the first box lies (factor - 1) / 2 fine samples in. For factor 4 that is 1.5,
  // so fine sample 5 maps to (5 - 1.5) / 4 = 0.875, between coarse samples 0 and 1.
  const float off = static_cast<float>(factor - 1) / 2.0f;
  struct Tap {
    std::size_t i0, i1;
    float t;
  };
  const auto tap = [&](std::size_t i, std::size_t n) {
    // Samples outside the outermost box centres are clamped and so repeat the edge value. n must
    // be at least 1, which the early return guarantees.
    const float fi = std::clamp((static_cast<float>(i) - off) * inv, 0.0f, static_cast<float>(n - 1));
    const auto i0 = static_cast<std::size_t>(std::floor(fi));
    return Tap{i0, std::min(i0 + 1, n - 1), fi - static_cast<float>(i0)};
  };
  // The column positions are the same for every row, so they are worked out once and then only
  // read by the tasks.
  std::vector<Tap> columns(fine.width);
  for (std::size_t x = 0; x < fine.width; ++x) columns[x] = tap(x, coarse.width);
  for_rows(fine.height, [&](std::size_t y) {
    const Tap r = tap(y, coarse.height);
    const float* c0 = coarse.values.data() + r.i0 * coarse.width;
    const float* c1 = coarse.values.data() + r.i1 * coarse.width;
    float* dst = fine.values.data() + y * fine.width;
    for (std::size_t x = 0; x < fine.width; ++x) {
      const Tap& c = columns[x];
      const float top = c0[c.i0] * (1.0f - c.t) + c0[c.i1] * c.t;
      const float bottom = c1[c.i0] * (1.0f - c.t) + c1[c.i1] * c.t;
      dst[x] += top * (1.0f - r.t) + bottom * r.t;
    }
  });
}

// Borrows three planes for the lifetime of the object. Their old contents do not matter, since
// accumulate_rungs and the blurs write each one before reading it, but their shape has to match
// the input.
ScratchPlanes::ScratchPlanes(BufferPool& pool, bool fast_switch) : fast(fast_switch), pool_(pool) {
  a = pool_.take_temp_2d();
  b = pool_.take_temp_2d();
  c = pool_.take_temp_2d();
}

// Hands the planes back however the scope is left, so each take is paired with one give.
ScratchPlanes::~ScratchPlanes() {
  pool_.give_temp_2d(std::move(a));
  pool_.give_temp_2d(std::move(b));
  pool_.give_temp_2d(std::move(c));
}

// The object is built directly in the caller's variable, with no copy or move, so the destructor
// returns the planes only once.
ScratchPlanes take_scratch_planes(BufferPool& pool, bool fast) { return ScratchPlanes(pool, fast); }

void accumulate_rungs(const PlaneView& input, std::span<const GaussianTerm> terms, Plane& out,
                      ScratchPlanes& scratch) {
  TALVANE_ASSERT(same_shape(input, out) && same_shape(input, scratch.a) && same_shape(input, scratch.b) &&
                     same_shape(input, scratch.c),
                 "a mixture's output and scratch planes have the input's shape");
  // Cleared before the input is read, so input must not be a view of out.
  std::fill(out.values.begin(), out.values.end(), 0.0f);
  // The packed copy has a column stride of 1, which lets the blurs use the direct loop, and
  // box_decimate can take it as a plane.
  copy_plane(input, scratch.c);
  const PlaneView source = PlaneView::of(scratch.c);

  if (!scratch.fast) {
    for (const GaussianTerm& t : terms)
      if (t.weight != 0.0f) blur_accumulate(source, scratch.a, scratch.b, out, t.sigma, t.weight);
    return;
  }

  const RungPlan plan = plan_rungs(terms);
  TALVANE_ASSERT(!plan.rungs.empty(), "rung 0 exists");
  // Rung 0 is the full-size grid, so its terms go straight into out without resampling.
  for (const GaussianTerm& t : plan.rungs.front().terms)
    blur_accumulate(source, scratch.a, scratch.b, out, t.sigma, t.weight);
  if (plan.rungs.size() == 1) return;

  std::vector<Plane> levels;  // levels[k - 1] is rung k's grid
  levels.push_back(box_decimate(scratch.c, plan.rungs[1].relative_factor));
  // Each grid is averaged from the one before, which is why the relative factor is used, and which
  // costs far less than going back to the full plane.
  for (std::size_t k = 2; k < plan.rungs.size(); ++k)
    levels.push_back(box_decimate(levels.back(), plan.rungs[k].relative_factor));

  std::vector<Plane> sums;  // sums[k - 1] accumulates rung k
  for (std::size_t k = 1; k < plan.rungs.size(); ++k) {
    const Plane& level = levels[k - 1];
    Plane sum = zero_plane(level.height, level.width);
    // The pooled scratch planes have the input's shape and would fail the shape check here, so
    // each rung gets its own.
    Plane window = zero_plane(level.height, level.width);
    Plane recursive = zero_plane(level.height, level.width);
    for (const GaussianTerm& t : plan.rungs[k].terms)
      blur_accumulate(PlaneView::of(level), window, recursive, sum, t.sigma, t.weight);
    sums.push_back(std::move(sum));
  }
  // Folds the coarsest sum into the next finer one until rung 1 is left. The last entry belongs to
  // rung k = sums.size(), so k is read before the pop; with three sums, 3 goes into 2, then 2 into
  // 1.
  while (sums.size() > 1) {
    const std::size_t k = sums.size();
    const Plane coarse = std::move(sums.back());
    sums.pop_back();
    upsample_accumulate(coarse, sums.back(), plan.rungs[k].relative_factor);
  }
  upsample_accumulate(sums.front(), out, plan.rungs[1].relative_factor);
}

}  // namespace talvane::film_simulation
