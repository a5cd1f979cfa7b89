/*
 * Blurs one plane of floats and picks the method from sigma: a copy at or below zero, a recursive
 * filter from 3 up, and a windowed convolution in between. The windowed route goes from source to
 * temp by rows and from temp to out by columns; the recursive route copies the source into out and
 * filters it there, rows before columns, leaving temp alone. Each parallel pass gives its tasks
 * separate rows or column blocks to write, and a pass starts only when the one before has
 * returned.
 */
#include "film_simulation/blur.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "util/assert.hpp"

namespace talvane::film_simulation {

namespace {

// Rounds the reach up, so sigma 1.2 with truncate 4 gives ceil(4.8) = 5. The upper bound is tested
// before the cast because converting a float that does not fit the integer type is undefined.
std::size_t radius_for(float sigma, float truncate) {
  const float r = std::ceil(truncate * sigma);
  if (!(r > 0.0f)) return 0;  // negative or NaN
  if (r >= static_cast<float>(std::numeric_limits<std::uint32_t>::max())) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::size_t>(r);
}

// The centre tap has index radius. Dividing by the sum keeps a flat area at its level: sigma 1 and
// radius 1 give 0.607, 1, 0.607, which become about 0.274, 0.452, 0.274.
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

// b weighs the current input and a1 to a3 the three previous outputs, newest first. The four add
// up to 1, so a constant line passes through unchanged.
struct IirCoefficients {
  double b, a1, a2, a3;
};

// q grows linearly with sigma and would turn negative below about 0.98; blur_into calls this only
// from sigma 3 on, where q is about 1.998 and b about 0.10.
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

// Forward then backward sweep over n samples at stride `step`, in place.
void recursive_line(float* line, std::size_t n, std::ptrdiff_t step, const IirCoefficients& c) {
  if (n == 0) return;
  // Starting all three history values at the first sample acts as if that sample went on forever
  // before the line, so the border is not pulled towards zero.
  double y1 = line[0], y2 = y1, y3 = y1;
  for (std::size_t i = 0; i < n; ++i) {
    float& x = line[static_cast<std::ptrdiff_t>(i) * step];
    const double y = ((c.b * x + c.a1 * y1) + c.a2 * y2) + c.a3 * y3;
    x = static_cast<float>(y);
    y3 = y2;
    y2 = y1;
    // The history keeps the double value, not the rounded float just stored, so rounding is not
    // fed back into the recursion.
    y1 = y;
  }
  // The backward sweep filters the forward sweep's output and starts afresh from its last stored
  // sample. Running both directions cancels the shift that one sweep alone would cause.
  y1 = line[static_cast<std::ptrdiff_t>(n - 1) * step];
  y2 = y1;
  y3 = y1;
  for (std::size_t i = n; i-- > 0;) {
    float& x = line[static_cast<std::ptrdiff_t>(i) * step];
    const double y = ((c.b * x + c.a1 * y1) + c.a2 * y2) + c.a3 * y3;
    x = static_cast<float>(y);
    y3 = y2;
    y2 = y1;
    y1 = y;
  }
}

// The column sweeps, 16 adjacent columns at a time (the same arithmetic per column).
void recursive_columns(Plane& p, const IirCoefficients& c) {
  constexpr std::size_t kBlock = 16;
  // Rounds up so that leftover columns get a block: width 40 gives three blocks, the last with 8
  // columns.
  const std::size_t blocks = (p.width + kBlock - 1) / kBlock;
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, blocks), [&](const tbb::blocked_range<std::size_t>& r) {
    for (std::size_t blk = r.begin(); blk != r.end(); ++blk) {
      const std::size_t x0 = blk * kBlock;
      const std::size_t nx = std::min(kBlock, p.width - x0);
      std::array<double, kBlock> y1{}, y2{}, y3{};
      float* base = p.values.data() + x0;
      const std::size_t w = p.width;
      for (std::size_t j = 0; j < nx; ++j) y1[j] = y2[j] = y3[j] = base[j];
      for (std::size_t i = 0; i < p.height; ++i) {
        float* row = base + i * w;
        // Each column has its own history, so one step can advance the whole block along a row,
        // which touches memory in order instead of jumping a row per sample.
        for (std::size_t j = 0; j < nx; ++j) {
          const double y = ((c.b * row[j] + c.a1 * y1[j]) + c.a2 * y2[j]) + c.a3 * y3[j];
          row[j] = static_cast<float>(y);
          y3[j] = y2[j];
          y2[j] = y1[j];
          y1[j] = y;
        }
      }
      if (p.height == 0) continue;
      const float* last = base + (p.height - 1) * w;
      for (std::size_t j = 0; j < nx; ++j) y1[j] = y2[j] = y3[j] = last[j];
      for (std::size_t i = p.height; i-- > 0;) {
        float* row = base + i * w;
        for (std::size_t j = 0; j < nx; ++j) {
          const double y = ((c.b * row[j] + c.a1 * y1[j]) + c.a2 * y2[j]) + c.a3 * y3[j];
          row[j] = static_cast<float>(y);
          y3[j] = y2[j];
          y2[j] = y1[j];
          y1[j] = y;
        }
      }
    }
  });
}

void copy_plane(const PlaneView& source, Plane& out) {
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, source.height), [&](const tbb::blocked_range<std::size_t>& r) {
    for (std::size_t y = r.begin(); y != r.end(); ++y)
      for (std::size_t x = 0; x < source.width; ++x) out.values[y * out.width + x] = source.at(y, x);
  });
}

}  // namespace

// Needs a positive length whose double fits in 32 bits. With length 4, position -2 becomes 6 and
// folds to 1, while 9 wraps to 1 directly.
std::int32_t reflect(std::int32_t position, std::int32_t length) {
  const std::int32_t period = 2 * length;
  std::int32_t j = position % period;
  // The remainder takes the sign of the dividend in C++, so negative positions need one period
  // added.
  if (j < 0) j += period;
  if (j >= length) j = period - 1 - j;
  return j;
}

void blur_into(const PlaneView& source, Plane& temp, Plane& out, float sigma, float truncate) {
  if (temp.height != source.height || temp.width != source.width ||
      temp.values.size() != source.height * source.width)
    fatal("Temp buffer size mismatch");
  if (out.height != source.height || out.width != source.width || out.values.size() != source.height * source.width)
    fatal("Output buffer size mismatch");
  const std::size_t h = source.height, w = source.width;
  // An empty side would make reflect() divide by zero and leave the recursive filter without a
  // first sample.
  if (h == 0 || w == 0) return;

  if (sigma <= 0.0f) {
    copy_plane(source, out);
    return;
  }
  // The recursion costs the same per sample for every sigma, and truncate plays no part in it.
  if (sigma >= 3.0f) {
    copy_plane(source, out);
    const IirCoefficients c = iir_coefficients(sigma);
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, h), [&](const tbb::blocked_range<std::size_t>& r) {
      for (std::size_t y = r.begin(); y != r.end(); ++y) recursive_line(out.values.data() + y * w, w, 1, c);
    });
    recursive_columns(out, c);
    return;
  }

  const std::size_t radius = radius_for(sigma, truncate);
  const std::vector<float> k = gaussian_taps_normalised(sigma, radius);
  const auto n = static_cast<std::int32_t>(w);
  const auto rr = static_cast<std::int32_t>(radius);
  // Rows: sample x sums source[x - r + i] * k[i] in tap order.
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, h), [&](const tbb::blocked_range<std::size_t>& r) {
    for (std::size_t y = r.begin(); y != r.end(); ++y) {
      float* dst = temp.values.data() + y * w;
      for (std::int32_t x = 0; x < n; ++x) {
        float sum = 0.0f;
        // Only samples whose whole window lies inside the row may skip reflect(): with width 10
        // and radius 3 these are x = 3 to 6.
        const bool interior = x >= rr && x + rr < n;
        for (std::int32_t i = 0; i <= 2 * rr; ++i) {
          const std::int32_t p = x - rr + i;
          sum += source.at(y, static_cast<std::size_t>(interior ? p : reflect(p, n))) * k[static_cast<std::size_t>(i)];
        }
        dst[x] = sum;
      }
    }
  });
  // Columns: output row y adds k[i] times row reflect(y + i - r) in tap order.
  const auto rows = static_cast<std::int32_t>(h);
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, h), [&](const tbb::blocked_range<std::size_t>& r) {
    for (std::size_t y = r.begin(); y != r.end(); ++y) {
      float* dst = out.values.data() + y * w;
      // The taps are added onto the row, so whatever out held before has to be cleared first.
      std::fill(dst, dst + w, 0.0f);
      for (std::int32_t i = 0; i <= 2 * rr; ++i) {
        const auto src_row = static_cast<std::size_t>(reflect(static_cast<std::int32_t>(y) + i - rr, rows));
        const float* src = temp.values.data() + src_row * w;
        const float ki = k[static_cast<std::size_t>(i)];
        for (std::size_t x = 0; x < w; ++x) dst[x] += ki * src[x];
      }
    }
  });
}

}  // namespace talvane::film_simulation
