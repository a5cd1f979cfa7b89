#pragma once
// Characteristic curves: a stock's density as a function of log10 exposure, one curve per
// layer (0, 1, 2 = red-, green-, blue-sensitive; their dyes cyan, magenta, yellow).
// A curve set is an ascending axis of n log exposures and an n x 3 array of densities,
// NaN where the stock has no measurement. Every read on the host goes through Sampled.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <span>
#include <vector>

#include "film_data/profile_data.hpp"
#include "image_processing/host_frame.hpp"

namespace talvane::film_simulation {

// A run of f32 values at a fixed stride, such as one column of a row-major array.
struct StridedValues {
  const float* data = nullptr;
  std::size_t size = 0;
  std::ptrdiff_t stride = 1;

  float operator[](std::size_t i) const { return data[static_cast<std::ptrdiff_t>(i) * stride]; }
  static StridedValues of(std::span<const float> values) { return {values.data(), values.size(), 1}; }
  // Column c of a row-major array.
  static StridedValues column(const film_data::Array2D& array, std::size_t c) {
    return {array.values.data() + c, array.rows, static_cast<std::ptrdiff_t>(array.cols)};
  }
};

// One curve ready for reading: the (axis, value) pairs whose value is not NaN, in order.
// An axis whose steps all lie within 1e-4 of its first step (and that has two or more
// points rising) is uniform: a read then finds its interval by one multiplication and a
// check in each direction, otherwise by binary search. Both find the same interval.
class Sampled {
 public:
  // Walks both runs together until either ends.
  Sampled(StridedValues axis, StridedValues values);

  // The first value at or below the first point (-inf included), the last at or above
  // the last point, linear in between; 0 for a curve without points or a NaN query.
  float at(float q) const;

  bool is_uniform() const { return uniform_; }
  std::span<const float> x() const { return x_; }
  std::span<const float> y() const { return y_; }
  float first() const { return first_; }        // uniform form only
  float inv_step() const { return inv_step_; }  // uniform form only
  // Interval k as x[k], x[k + 1], y[k], y[k + 1]; uniform form only.
  std::span<const float> intervals() const { return intervals_; }

 private:
  // A float index converted with saturation: negative and NaN give 0.
  static std::size_t saturating_index(float m) {
    if (!(m > 0.0f)) return 0;
    if (m >= static_cast<float>(std::numeric_limits<std::size_t>::max())) return std::numeric_limits<std::size_t>::max();
    return static_cast<std::size_t>(m);
  }

  std::vector<float> x_;
  std::vector<float> y_;
  std::vector<float> intervals_;
  bool uniform_ = false;
  float first_ = 0.0f;
  float inv_step_ = 0.0f;
};

// Read for every value of a frame, so defined here to be inlined into the frame loops.
inline float Sampled::at(float q) const {
  const std::size_t n = x_.size();
  if (n == 0) return 0.0f;
  if (n == 1 || q <= x_[0]) return y_[0];
  if (q >= x_[n - 1]) return y_[n - 1];
  if (std::isnan(q)) return 0.0f;
  std::size_t lo;
  if (uniform_) {
    // The product is exact only up to rounding: the two walks settle on the interval a
    // search would find.
    lo = std::min(saturating_index((q - first_) * inv_step_), n - 2);
    while (lo > 0 && x_[lo] > q) --lo;
    while (lo + 2 < n && x_[lo + 1] <= q) ++lo;
  } else {
    lo = static_cast<std::size_t>(std::upper_bound(x_.begin(), x_.end(), q) - x_.begin()) - 1;
  }
  return y_[lo] + (y_[lo + 1] - y_[lo]) * ((q - x_[lo]) / (x_[lo + 1] - x_[lo]));
}

// One curve per column in [first, end) of an n x k array over an axis of n values.
std::vector<Sampled> sampled_curves(std::span<const float> axis, const film_data::Array2D& curves, std::size_t first,
                                    std::size_t end);

// The three density curves of a stock as a pixel reads them: channel c through column c,
// never below 0 (a negative or NaN read gives 0). The curves must have 3 columns and as
// many rows as the axis has values.
class DensityCurves {
 public:
  DensityCurves(std::span<const float> axis, const film_data::Array2D& curves);
  float read(std::size_t channel, float log_exposure) const {
    const float d = curves_[channel].at(log_exposure);
    return d > 0.0f ? d : 0.0f;  // NaN too
  }
  // A row of interleaved pixels, channel c through curve c, each value as read() gives
  // it; `out` holds as many values and may be `in`.
  void read_row(std::span<const float> in, std::span<float> out) const;
  // Values of channel c alone through curve c, each as read() gives it; `out` may be `in`.
  void read_channel(std::size_t c, std::span<const float> in, std::span<float> out) const;
  // The channels c of a row of interleaved pixels that have a row `less[c]` become what
  // read() gives at themselves less less[c][x]; the others stay as they are.
  void read_less(std::span<float> row, const std::array<const float*, 3>& less) const;

 private:
  std::vector<Sampled> curves_;
};

// The log exposure of one sample: log10 (by a polynomial within a few units in the last
// place, the same on every processor) for a positive one; zero, negative and NaN
// exposures give -inf, which every curve reads as its first point.
float log10_exposure(float exposure);

// log10_exposure of every value of a row; `out` may be `in` itself.
void log_exposure_row(std::span<const float> in, std::span<float> out);
// log10_exposure of every sample.
HostFrame to_log_exposure(const HostFrame& exposure);
// The same into `out`, a frame of the exposure's shape that may be the exposure itself.
void to_log_exposure(const HostFrame& exposure, HostFrame& out);

// Channel c of every pixel read through column c of `curves` over `axis`, never below 0
// (a negative or NaN read gives 0). The curves must have 3 columns and as many rows as
// the axis has values.
HostFrame interpolate_exposure_to_density(const HostFrame& log_exposure, std::span<const float> axis,
                                          const film_data::Array2D& curves);
// The same read into `out`, a frame of the input's shape that may be the input itself.
void interpolate_exposure_to_density(const HostFrame& log_exposure, HostFrame& out, std::span<const float> axis,
                                     const film_data::Array2D& curves);

// A plain piecewise-linear read of ys over the ascending xs, clamped to the end values; a
// NaN query prints a warning to standard error and gives 0.
float interp(std::span<const float> xs, std::span<const float> ys, float q);

// The largest value of each of the three columns, NaN passed over; -inf for a column
// without values.
std::array<float, 3> max_density(const film_data::Array2D& curves);

}  // namespace talvane::film_simulation
