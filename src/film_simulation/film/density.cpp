/*
 * Turns exposure frames into density frames in two steps: a base-10 logarithm of each value, then
 * a curve lookup per channel. The curves are first copied out of a three-column table into sample
 * lists without NaN values, which also record whether their axis is evenly spaced. Frame rows are
 * processed in parallel and independently. Separate helpers interpolate a single value and find
 * each curve's peak.
 */
#include "film_simulation/film/density.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "util/assert.hpp"

namespace talvane::film_simulation {

namespace {

template <class F>
void for_rows(std::size_t rows, const F& body) {
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, rows), [&](const tbb::blocked_range<std::size_t>& r) {
    for (std::size_t y = r.begin(); y != r.end(); ++y) body(y);
  });
}

}  // namespace

// Keeps the pairs whose value is a number, up to the shorter of the two lengths. The uniform flag,
// start and inverse step are set only if every gap passes the check below.
Sampled::Sampled(StridedValues axis, StridedValues values) {
  const std::size_t n = std::min(axis.size, values.size);
  for (std::size_t i = 0; i < n; ++i) {
    if (std::isnan(values[i])) continue;
    x_.push_back(axis[i]);
    y_.push_back(values[i]);
  }
  if (x_.size() < 2) return;
  const float step = x_[1] - x_[0];
  // Written as a negation so that a NaN step is rejected along with zero and falling ones.
  if (!(step > 0.0f)) return;
  // Gaps may differ from the first by a ten-thousandth of it. A NaN dropped from the middle leaves
  // a double gap and fails, while one dropped at either end does no harm.
  for (std::size_t i = 1; i < x_.size(); ++i)
    if (!(std::abs(x_[i] - x_[i - 1] - step) <= 0.0001f * step)) return;
  uniform_ = true;
  first_ = x_[0];
  inv_step_ = 1.0f / step;
}

std::vector<Sampled> sampled_curves(std::span<const float> axis, const film_data::Array2D& curves, std::size_t first,
                                    std::size_t end) {
  std::vector<Sampled> out;
  for (std::size_t c = first; c < end; ++c) {
    TALVANE_ASSERT(c < curves.cols, "a curve column lies inside its array");
    out.emplace_back(StridedValues::of(axis), StridedValues::column(curves, c));
  }
  return out;
}

DensityCurves::DensityCurves(std::span<const float> axis, const film_data::Array2D& curves) {
  // The frame has three channels by construction.
  TALVANE_ASSERT(curves.cols == 3, "Density curves must have 3 CMY channels");
  TALVANE_ASSERT(curves.rows == axis.size(), "Log exposure and density curves must have same length");
  curves_ = sampled_curves(axis, curves, 0, 3);
}

HostFrame to_log_exposure(const HostFrame& exposure) {
  HostFrame out = HostFrame::uninitialised(exposure.width(), exposure.height());
  to_log_exposure(exposure, out);
  return out;
}

// Zero, negative and NaN exposures become minus infinity, because none of them passes the
// comparison; 0.01 becomes -2.
void to_log_exposure(const HostFrame& exposure, HostFrame& out) {
  TALVANE_ASSERT(out.width() == exposure.width() && out.height() == exposure.height(),
                 "a log exposure's frame has the exposure's shape");
  for_rows(exposure.height(), [&](std::size_t y) {
    const auto in = exposure.row(y);
    const auto dst = out.row(y);
    for (std::size_t i = 0; i < in.size(); ++i)
      dst[i] = in[i] > 0.0f ? std::log10(in[i]) : -std::numeric_limits<float>::infinity();
  });
}

namespace {

// out may be the input frame itself: every value is read before it is written.
void read_curves(const HostFrame& log_exposure, HostFrame& out, std::span<const float> axis,
                 const film_data::Array2D& curves) {
  // Built once before the parallel loop, then only read by the row tasks.
  const DensityCurves curve(axis, curves);
  for_rows(log_exposure.height(), [&](std::size_t y) {
    const auto in = log_exposure.row(y);
    const auto dst = out.row(y);
    for (std::size_t i = 0; i < in.size(); i += 3)
      for (std::size_t c = 0; c < 3; ++c) dst[i + c] = curve.read(c, in[i + c]);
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

// Expects xs in ascending order and holds the end values outside it. With xs 0, 1, 3 and ys 0, 10,
// 30, q = 2 finds i = 2 and returns 10 + 20 * 0.5 = 20.
float interp(std::span<const float> xs, std::span<const float> ys, float q) {
  TALVANE_ASSERT(xs.size() == ys.size(), "an interpolation reads an axis and values of one length");
  const std::size_t n = xs.size();
  if (n == 0) return 0.0f;
  if (n == 1) return ys[0];
  if (q <= xs[0]) return ys[0];
  if (q >= xs[n - 1]) return ys[n - 1];
  // NaN fails both range tests above and gets here; the binary search would otherwise settle on
  // the first entry.
  if (std::isnan(q)) {
    std::fputs("WARNING: NaN value in interpolation query, returning 0.0\n", stderr);
    return 0.0f;
  }
  const auto i = static_cast<std::size_t>(std::lower_bound(xs.begin(), xs.end(), q) - xs.begin());
  // An exact hit returns the stored value, the first one if the axis repeats. Past this point q
  // lies strictly between two neighbours, so the division below is never by zero.
  if (i < n && xs[i] == q) return ys[i];
  if (i == 0) return ys[0];
  if (i >= n) return ys[n - 1];
  return ys[i - 1] + (ys[i] - ys[i - 1]) * ((q - xs[i - 1]) / (xs[i] - xs[i - 1]));
}

// A column with no rows or only NaN values stays at minus infinity.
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
