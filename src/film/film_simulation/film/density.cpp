/*
 * Converts linear exposure to base-10 log exposure and reads film density curves at those values,
 * one curve per channel. Curves are first stripped of NaN samples and tested for even spacing; an
 * evenly spaced curve also gets packed interval records that vector code can load directly. The
 * row functions let an AVX2 routine take the leading whole blocks, which returns how many values
 * it finished, and a scalar loop continues from that count. Blocks the vector code cannot settle
 * are redone by the scalar read, so the scalar functions define the results. The frame functions
 * apply the row functions to each row independently.
 */
#include "film_simulation/film/density.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <limits>

#include "film_simulation/core/avx2_rows.hpp"
#include "util/assert.hpp"
#include "util/for_rows.hpp"

namespace talvane::film_simulation {

namespace {

using util::for_rows;

}  // namespace

// Keeps the samples whose value is a number, then decides whether the axis is evenly spaced. The
// early returns leave the uniform flag, step and interval records unset, so those may be used only
// after is_uniform() is true. That flag also implies at least two points.
Sampled::Sampled(StridedValues axis, StridedValues values) {
  const std::size_t n = std::min(axis.size, values.size);
  for (std::size_t i = 0; i < n; ++i) {
    if (std::isnan(values[i])) continue;
    x_.push_back(axis[i]);
    y_.push_back(values[i]);
  }
  if (x_.size() < 2) return;
  const float step = x_[1] - x_[0];
  // Written as a negation so that a NaN step is refused along with a zero or descending one.
  if (!(step > 0.0f)) return;
  // Each gap is compared with the first step, to within 0.01 percent. A NaN dropped from the
  // middle therefore makes a curve non-uniform: axis 0, 0.1, 0.2, 0.3 with no value at 0.2 leaves
  // a last gap of 0.2 against a step of 0.1.
  for (std::size_t i = 1; i < x_.size(); ++i)
    if (!(std::abs(x_[i] - x_[i - 1] - step) <= 0.0001f * step)) return;
  uniform_ = true;
  first_ = x_[0];
  inv_step_ = 1.0f / step;
  // One record of four floats per interval, lower x, upper x, lower y, upper y, so a single
  // 128-bit load fetches all that an interpolation needs. Interval i starts at float 4 * i.
  intervals_.reserve((x_.size() - 1) * 4);
  for (std::size_t i = 0; i + 1 < x_.size(); ++i) intervals_.insert(intervals_.end(), {x_[i], x_[i + 1], y_[i], y_[i + 1]});
}

// Reads the half-open column range [first, end), so entry 0 of the result is column `first`. NaN
// samples are dropped per column, so the curves may differ in length and in whether they are
// uniform.
std::vector<Sampled> sampled_curves(std::span<const float> axis, const film_data::Array2D& curves, std::size_t first,
                                    std::size_t end) {
  std::vector<Sampled> out;
  for (std::size_t c = first; c < end; ++c) {
    TALVANE_ASSERT(c < curves.cols, "a curve column lies inside its array");
    out.emplace_back(StridedValues::of(axis), StridedValues::column(curves, c));
  }
  return out;
}

namespace {

#if defined(__x86_64__)
using namespace avx2;

// Eight intervals split by field: x.first and x.second are the lower and upper ends on the axis,
// y.first and y.second the densities there.
struct Intervals {
  Pairs x, y;
};

// Puts the record of lane j in the low half and that of lane j + 4 in the high half, so that
// transposing four such pairs within the halves leaves the lanes in order 0 to 7.
TALVANE_AVX2 __m256 interval_pair_avx2(const float* records, const std::int32_t* at, int j) {
  return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(records + 4 * at[j])),
                              _mm_loadu_ps(records + 4 * at[j + 4]), 1);
}

// The intervals at[j] of each lane j: a load each and a transpose.
TALVANE_AVX2 Intervals intervals_avx2(const float* records, __m256i index) {
  // The aligned store below requires a 32-byte boundary.
  alignas(32) std::int32_t at[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(at), index);
  const Quads q = transpose_quads_avx2(interval_pair_avx2(records, at, 0), interval_pair_avx2(records, at, 1),
                                       interval_pair_avx2(records, at, 2), interval_pair_avx2(records, at, 3));
  return {{q.v[0], q.v[1]}, {q.v[2], q.v[3]}};
}

// Sampled::at of eight values on a uniform curve, lane by lane the scalar read's
// operations, except that a NaN query gives NaN (which the density read turns into 0,
// as it does the 0 of the scalar read); `settled` is cleared when a lane's interval is
// not the first guess (the scalar read then walks it).
[[gnu::always_inline]] TALVANE_AVX2 __m256 uniform_at_avx2(const Sampled& curve, __m256 q, bool& settled) {
  const auto x = curve.x();
  const auto y = curve.y();
  const std::size_t n = x.size();
  const __m256 x_first = _mm256_set1_ps(x[0]), x_last = _mm256_set1_ps(x[n - 1]);
  // Index of the last interval: 5 points have intervals 0 to 3. Needs a uniform curve, whose two
  // or more points keep this from going negative.
  const int top = static_cast<int>(n - 2);
  // First guess at the interval from the even spacing: with first point -1 and step 0.5, a query
  // of 0.3 gives 1.3 / 0.5 = 2.6, interval 2, from 0 to 0.5. Every lane's index is used for a
  // load, so it must stay within 0 to top even for queries off the axis.
  const __m256i lo = saturating_avx2(
      _mm256_mul_ps(_mm256_sub_ps(q, _mm256_set1_ps(curve.first())), _mm256_set1_ps(curve.inv_step())),
      _mm256_set1_ps(static_cast<float>(top)), _mm256_set1_epi32(top));
  const Intervals at = intervals_avx2(curve.intervals().data(), lo);
  const Pairs& xs = at.x;
  const Pairs& ys = at.y;
  // Lanes on or beyond the ends are replaced by the end values below, so their guess does not
  // matter. A NaN query fails both ordered comparisons and likewise cannot clear `settled`.
  const __m256 inside = _mm256_and_ps(_mm256_cmp_ps(q, x_first, _CMP_GT_OQ), _mm256_cmp_ps(q, x_last, _CMP_LT_OQ));
  // Rounding near a sample can put the guess one interval off. The guess is too high when its
  // lower end exceeds q, and too low when its upper end is at or below q; a query equal to an
  // inner sample thus belongs to the interval that starts there.
  const __m256 below_low = _mm256_and_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(lo, _mm256_setzero_si256())),
                                         _mm256_cmp_ps(xs.first, q, _CMP_GT_OQ));
  const __m256 above_high =
      _mm256_and_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(_mm256_set1_epi32(top), lo)),
                    _mm256_cmp_ps(xs.second, q, _CMP_LE_OQ));
  if (_mm256_movemask_ps(_mm256_and_ps(inside, _mm256_or_ps(below_low, above_high))) != 0) settled = false;
  // The fraction is taken from the interval's own ends, not from inv_step, because the gaps may
  // differ slightly within the uniformity tolerance.
  __m256 v = _mm256_add_ps(ys.first, _mm256_mul_ps(_mm256_sub_ps(ys.second, ys.first),
                                                   _mm256_div_ps(_mm256_sub_ps(q, xs.first),
                                                                 _mm256_sub_ps(xs.second, xs.first))));
  // Both blends overwrite what would otherwise be an extrapolation of an edge interval, so the end
  // densities hold outside the axis.
  v = _mm256_blendv_ps(v, _mm256_set1_ps(y[n - 1]), _mm256_cmp_ps(q, x_last, _CMP_GE_OQ));
  return _mm256_blendv_ps(v, _mm256_set1_ps(y[0]), _mm256_cmp_ps(q, x_first, _CMP_LE_OQ));
}

// Eight pixels at a time; eight whose reads do not all settle on their first guess are
// read one value at a time. Returns how many values it read.
TALVANE_AVX2 std::size_t read_row_avx2(const DensityCurves& curves, const std::vector<Sampled>& sampled,
                                       std::span<const float> in, std::span<float> out) {
  // 24 floats are eight pixels of three channels. A row of 75 values gives 72 here and leaves the
  // last pixel to the caller's scalar loop.
  const std::size_t whole = in.size() / 24 * 24;
  const __m256 zero = _mm256_setzero_ps();
  for (std::size_t i = 0; i < whole; i += 24) {
    const Channels pixels = deinterleave_avx2(in.data() + i);
    bool settled = true;
    Channels d;
#pragma GCC unroll 3
    for (std::size_t c = 0; c < 3; ++c) {
      const __m256 v = uniform_at_avx2(sampled[c], pixels.v[c], settled);
      d.v[c] = _mm256_and_ps(v, _mm256_cmp_ps(v, zero, _CMP_GT_OQ));  // NaN and below 0 give 0
    }
    if (settled) {
      interleave_avx2(d, out.data() + i);
      continue;
    }
    // Nothing of this block has been written yet, so `in` still holds the queries even when it
    // shares storage with `out`. Since i is a multiple of 3, j % 3 is the channel.
    for (std::size_t j = i; j < i + 24; ++j) out[j] = curves.read(j % 3, in[j]);
  }
  return whole;
}

// The same for the values of one channel, eight at a time.
TALVANE_AVX2 std::size_t read_channel_avx2(const DensityCurves& curves, const Sampled& sampled, std::size_t c,
                                           std::span<const float> in, std::span<float> out) {
  const std::size_t whole = in.size() / 8 * 8;
  const __m256 zero = _mm256_setzero_ps();
  for (std::size_t i = 0; i < whole; i += 8) {
    bool settled = true;
    const __m256 v = uniform_at_avx2(sampled, _mm256_loadu_ps(in.data() + i), settled);
    if (settled) {
      _mm256_storeu_ps(out.data() + i, _mm256_and_ps(v, _mm256_cmp_ps(v, zero, _CMP_GT_OQ)));
      continue;
    }
    for (std::size_t j = i; j < i + 8; ++j) out[j] = curves.read(c, in[j]);
  }
  return whole;
}

// read_less eight pixels at a time; eight whose reads do not all settle on their first
// guess are read one value at a time. Returns how many values it read.
TALVANE_AVX2 std::size_t read_less_avx2(const DensityCurves& curves, const std::vector<Sampled>& sampled,
                                        std::span<float> row, const std::array<const float*, 3>& less) {
  // The row is interleaved, while each `less` plane holds one value per pixel, hence the separate
  // pixel index x = i / 3 for the planes.
  const std::size_t whole = row.size() / 24 * 24;
  const __m256 zero = _mm256_setzero_ps();
  for (std::size_t i = 0; i < whole; i += 24) {
    const std::size_t x = i / 3;
    Channels pixels = deinterleave_avx2(row.data() + i);
    bool settled = true;
#pragma GCC unroll 3
    for (std::size_t c = 0; c < 3; ++c) {
      // A channel without a plane keeps the values just loaded, and the interleave writes them
      // back unchanged.
      if (less[c] == nullptr) continue;
      const __m256 q = _mm256_sub_ps(pixels.v[c], _mm256_loadu_ps(less[c] + x));
      const __m256 v = uniform_at_avx2(sampled[c], q, settled);
      pixels.v[c] = _mm256_and_ps(v, _mm256_cmp_ps(v, zero, _CMP_GT_OQ));  // NaN and below 0 give 0
    }
    if (settled) {
      interleave_avx2(pixels, row.data() + i);
      continue;
    }
    // The row still holds its original values here, because the subtraction was done only in
    // registers; storing it earlier would make this loop subtract twice.
    for (std::size_t j = 0; j < 8; ++j)
      for (std::size_t c = 0; c < 3; ++c)
        if (less[c] != nullptr) row[i + 3 * j + c] = curves.read(c, row[i + 3 * j + c] - less[c][x + j]);
  }
  return whole;
}
#endif

}  // namespace

// The curves must have one row per axis point and exactly three columns; the row reads index
// curves_ by channel on that basis.
DensityCurves::DensityCurves(std::span<const float> axis, const film_data::Array2D& curves) {
  // The frame has three channels by construction.
  TALVANE_ASSERT(curves.cols == 3, "Density curves must have 3 CMY channels");
  TALVANE_ASSERT(curves.rows == axis.size(), "Log exposure and density curves must have same length");
  curves_ = sampled_curves(axis, curves, 0, 3);
}

// Takes the vector path only when all three curves are uniform, since one block mixes the three
// channels and the interval guess needs an even step. Otherwise `first` stays 0 and the scalar
// loop reads the whole row.
void DensityCurves::read_row(std::span<const float> in, std::span<float> out) const {
  TALVANE_ASSERT(in.size() == out.size() && in.size() % 3 == 0, "a curve row's input and output hold the same pixels");
  std::size_t first = 0;
#if defined(__x86_64__)
  // Static, so the processor is queried once and not for each row.
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2 && curves_[0].is_uniform() && curves_[1].is_uniform() && curves_[2].is_uniform())
    first = read_row_avx2(*this, curves_, in, out);
#endif
  for (std::size_t i = first; i < in.size(); i += 3)
    for (std::size_t c = 0; c < 3; ++c) out[i + c] = read(c, in[i + c]);
}

// Here only the requested channel's curve has to be uniform for the vector path.
void DensityCurves::read_channel(std::size_t c, std::span<const float> in, std::span<float> out) const {
  TALVANE_ASSERT(in.size() == out.size() && c < 3, "a channel's read has as many values in as out");
  std::size_t first = 0;
#if defined(__x86_64__)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2 && curves_[c].is_uniform()) first = read_channel_avx2(*this, curves_[c], c, in, out);
#endif
  for (std::size_t i = first; i < in.size(); ++i) out[i] = read(c, in[i]);
}

// Replaces each value by its channel's density at the value less the plane's entry for that pixel,
// in place. Channels whose pointer is null are left untouched, so a row can be developed a few
// channels at a time; each non-null plane needs one value per pixel of the row.
void DensityCurves::read_less(std::span<float> row, const std::array<const float*, 3>& less) const {
  TALVANE_ASSERT(row.size() % 3 == 0, "a curve row holds whole pixels");
  std::size_t first = 0;
#if defined(__x86_64__)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  // A channel that is not read cannot rule out the vector path, whatever the spacing of its curve.
  bool uniform = true;
  for (std::size_t c = 0; c < 3; ++c)
    if (less[c] != nullptr && !curves_[c].is_uniform()) uniform = false;
  if (avx2 && uniform) first = read_less_avx2(*this, curves_, row, less);
#endif
  for (std::size_t i = first; i < row.size(); i += 3)
    for (std::size_t c = 0; c < 3; ++c)
      if (less[c] != nullptr) row[i + c] = read(c, row[i + c] - less[c][i / 3]);
}

// The frame can start uninitialised because the conversion writes every value.
HostFrame to_log_exposure(const HostFrame& exposure) {
  HostFrame out = HostFrame::uninitialised(exposure.width(), exposure.height());
  to_log_exposure(exposure, out);
  return out;
}

namespace {

// The logarithm's polynomial and constants, shared by the scalar and the vector form.
constexpr float kLogPoly[9] = {7.0376836292e-2f,  -1.1514610310e-1f, 1.1676998740e-1f,
                               -1.2420140846e-1f, 1.4249322787e-1f,  -1.6668057665e-1f,
                               2.0000714765e-1f,  -2.4999993993e-1f, 3.3333331174e-1f};
constexpr float kSqrt2 = 1.41421356f;
constexpr float kLog10E = 0.43429448190325f;
// This is 1233/4096, which needs 11 significant bits. Multiplied by an exponent of magnitude up to
// 128 it still fits a float's 24 bits, so the product has no rounding error; the low part carries
// the rest of log10(2).
constexpr float kLog10TwoHigh = 0.301025390625f;  // exact times any exponent
constexpr float kLog10TwoLow = 4.6050389811952e-6f;

// log10 of a positive, normal, finite value: x = m 2^e with m in [sqrt(1/2), sqrt(2)), ln m
// by the minimax polynomial of single-precision logarithms in f = m - 1, and e log10(2) in
// two parts. Every operation is a plain rounding in this order, as the vector form's lanes.
float log10_normal(float x) {
  // The argument is positive, so the sign bit is 0 and the shift leaves only the biased exponent.
  const auto bits = std::bit_cast<std::uint32_t>(x);
  auto e = static_cast<std::int32_t>(bits >> 23) - 127;
  // Swapping in the exponent bits of 1.0 gives a mantissa in [1, 2).
  float m = std::bit_cast<float>((bits & 0x007fffffu) | 0x3f800000u);
  // Halving the upper part keeps f near 0, about -0.29 to 0.41, where the polynomial holds. For x
  // = 1.5, m becomes 0.75 and e becomes 1: ln 0.75 is -0.28768, times 0.43429 is -0.12494, plus
  // 0.30103 gives 0.17609.
  if (m > kSqrt2) {
    m = m * 0.5f;
    e += 1;
  }
  const float f = m - 1.0f;
  const float z = f * f;
  float p = kLogPoly[0];
  for (std::size_t k = 1; k < 9; ++k) p = p * f + kLogPoly[k];
  // ln(1 + f) as f - f²/2 + f³ p(f). The small corrections are combined first and added to f last,
  // which keeps the rounding error low; regrouping would change the results.
  const float ln = f + ((p * f) * z - 0.5f * z);
  const auto ef = static_cast<float>(e);
  return ef * kLog10TwoHigh + (ef * kLog10TwoLow + ln * kLog10E);
}

#if defined(__x86_64__)
// log10_normal of eight values, lane by lane the same operations.
TALVANE_AVX2 __m256 log10_normal_avx2(__m256 x) {
  const __m256i bits = _mm256_castps_si256(x);
  __m256i e = _mm256_sub_epi32(_mm256_srli_epi32(bits, 23), _mm256_set1_epi32(127));
  __m256 m = _mm256_castsi256_ps(
      _mm256_or_si256(_mm256_and_si256(bits, _mm256_set1_epi32(0x007fffff)), _mm256_set1_epi32(0x3f800000)));
  const __m256 above = _mm256_cmp_ps(m, _mm256_set1_ps(kSqrt2), _CMP_GT_OQ);
  m = _mm256_blendv_ps(m, _mm256_mul_ps(m, _mm256_set1_ps(0.5f)), above);
  e = _mm256_sub_epi32(e, _mm256_castps_si256(above));  // the mask is -1 where m was halved
  const __m256 f = _mm256_sub_ps(m, _mm256_set1_ps(1.0f));
  const __m256 z = _mm256_mul_ps(f, f);
  __m256 p = _mm256_set1_ps(kLogPoly[0]);
  // Multiply and add stay separate: a fused operation rounds once instead of twice, and its lanes
  // could then differ from the scalar form.
  for (std::size_t k = 1; k < 9; ++k) p = _mm256_add_ps(_mm256_mul_ps(p, f), _mm256_set1_ps(kLogPoly[k]));
  const __m256 ln = _mm256_add_ps(f, _mm256_sub_ps(_mm256_mul_ps(_mm256_mul_ps(p, f), z),
                                                   _mm256_mul_ps(_mm256_set1_ps(0.5f), z)));
  const __m256 ef = _mm256_cvtepi32_ps(e);
  const __m256 rest = _mm256_add_ps(_mm256_mul_ps(ef, _mm256_set1_ps(kLog10TwoLow)),
                                    _mm256_mul_ps(ln, _mm256_set1_ps(kLog10E)));
  return _mm256_add_ps(_mm256_mul_ps(ef, _mm256_set1_ps(kLog10TwoHigh)), rest);
}

// Eight values at a time where all eight are normal, finite and positive; the others go
// through log10_exposure. Returns how many values it read.
TALVANE_AVX2 std::size_t log_exposure_row_avx2(std::span<const float> in, std::span<float> out) {
  const std::size_t whole = in.size() / 8 * 8;
  // The smallest normal float, not the most negative one. Zeros, negatives, subnormals, infinities
  // and NaN all fail this pair of comparisons, and one such value sends its block of eight to the
  // scalar function.
  const __m256 lowest = _mm256_set1_ps(std::numeric_limits<float>::min());
  const __m256 highest = _mm256_set1_ps(std::numeric_limits<float>::max());
  for (std::size_t i = 0; i < whole; i += 8) {
    const __m256 x = _mm256_loadu_ps(in.data() + i);
    const __m256 normal =
        _mm256_and_ps(_mm256_cmp_ps(x, lowest, _CMP_GE_OQ), _mm256_cmp_ps(x, highest, _CMP_LE_OQ));
    if (_mm256_movemask_ps(normal) == 0xff) {
      _mm256_storeu_ps(out.data() + i, log10_normal_avx2(x));
      continue;
    }
    for (std::size_t j = i; j < i + 8; ++j) out[j] = log10_exposure(in[j]);
  }
  return whole;
}
#endif

}  // namespace

// Zero, negative and NaN exposures become minus infinity, which a curve read then maps to the
// curve's first density. Subnormal values and infinity do not fit the exponent and mantissa split
// of log10_normal, so they go to the library function.
float log10_exposure(float v) {
  if (!(v > 0.0f)) return -std::numeric_limits<float>::infinity();
  if (v < std::numeric_limits<float>::min() || v > std::numeric_limits<float>::max()) return std::log10(v);
  return log10_normal(v);
}

// `out` must hold at least as many values as `in`; no check is made here. The two may be the same
// storage, since each block is read before it is written.
void log_exposure_row(std::span<const float> in, std::span<float> out) {
  std::size_t first = 0;
#if defined(__x86_64__)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) first = log_exposure_row_avx2(in, out);
#endif
  for (std::size_t i = first; i < in.size(); ++i) out[i] = log10_exposure(in[i]);
}

void to_log_exposure(const HostFrame& exposure, HostFrame& out) {
  TALVANE_ASSERT(out.width() == exposure.width() && out.height() == exposure.height(),
                 "a log exposure's frame has the exposure's shape");
  for_rows(exposure.height(), [&](std::size_t y) { log_exposure_row(exposure.row(y), out.row(y)); });
}

namespace {

// out may be the input frame itself: every value is read before it is written.
void read_curves(const HostFrame& log_exposure, HostFrame& out, std::span<const float> axis,
                 const film_data::Array2D& curves) {
  // Built once per frame, so the NaN filtering and spacing test are not repeated; the rows only
  // read it.
  const DensityCurves curve(axis, curves);
  for_rows(log_exposure.height(), [&](std::size_t y) {
    curve.read_row(log_exposure.row(y), out.row(y));
  });
}

}  // namespace

HostFrame interpolate_exposure_to_density(const HostFrame& log_exposure, std::span<const float> axis,
                                          const film_data::Array2D& curves) {
  HostFrame out = HostFrame::uninitialised(log_exposure.width(), log_exposure.height());
  read_curves(log_exposure, out, axis, curves);
  return out;
}

void interpolate_exposure_to_density(const HostFrame& log_exposure, HostFrame& out, std::span<const float> axis,
                                     const film_data::Array2D& curves) {
  TALVANE_ASSERT(out.width() == log_exposure.width() && out.height() == log_exposure.height(),
                 "a curve read's output frame has its input's shape");
  read_curves(log_exposure, out, axis, curves);
}

// Linear interpolation on an ascending axis, as the binary search requires, with the end values
// held outside it. No points give 0, and a single point gives its value for any query, NaN
// included.
float interp(std::span<const float> xs, std::span<const float> ys, float q) {
  TALVANE_ASSERT(xs.size() == ys.size(), "an interpolation reads an axis and values of one length");
  const std::size_t n = xs.size();
  if (n == 0) return 0.0f;
  if (n == 1) return ys[0];
  if (q <= xs[0]) return ys[0];
  if (q >= xs[n - 1]) return ys[n - 1];
  // A NaN query fails both end comparisons and arrives here. It must be caught before the search,
  // which would otherwise return position 0 and yield the first value.
  if (std::isnan(q)) {
    std::fputs("WARNING: NaN value in interpolation query, returning 0.0\n", stderr);
    return 0.0f;
  }
  // The first point not below q. With xs 0, 1, 2, ys 0.1, 0.5, 1.3 and q = 1.25, i is 2 and the
  // result is 0.5 + 0.8 * 0.25 = 0.7.
  const auto i = static_cast<std::size_t>(std::lower_bound(xs.begin(), xs.end(), q) - xs.begin());
  if (i < n && xs[i] == q) return ys[i];
  if (i == 0) return ys[0];
  if (i >= n) return ys[n - 1];
  return ys[i - 1] + (ys[i] - ys[i - 1]) * ((q - xs[i - 1]) / (xs[i] - xs[i - 1]));
}

// Largest density in each column, skipping NaN samples. A column with no numeric sample stays at
// minus infinity, which callers dividing by or subtracting from the maximum must allow for.
std::array<float, 3> max_density(const film_data::Array2D& curves) {
  TALVANE_ASSERT(curves.cols == 3, "Density curves must have 3 CMY channels");
  std::array<float, 3> out;
  out.fill(-std::numeric_limits<float>::infinity());
  for (std::size_t r = 0; r < curves.rows; ++r)
    for (std::size_t c = 0; c < 3; ++c) {
      const float v = curves(r, c);
      if (v > out[c]) out[c] = v;  // NaN never wins
    }
  return out;
}

}  // namespace talvane::film_simulation
