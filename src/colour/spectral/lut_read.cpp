/*
 * Interpolates a square multi-channel table at fractional node positions. Both readers refuse NaN
 * first, clamp the position to the table, split it into a node index and a fraction, and then work
 * channel by channel. The bicubic reader hands positions too close to the border to the bilinear
 * one, which needs only a 2 x 2 neighbourhood.
 */
#include "spectral/lut_read.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "util/assert.hpp"

namespace talvane::spectral {

namespace {

// The Catmull-Rom cubic through p1 (x = 0) and p2 (x = 1); not clamped, so it can
// overshoot its neighbours.
float catmull_rom(float p0, float p1, float p2, float p3, float x) {
  const float x2 = x * x;
  const float x3 = x2 * x;
  // With the points 0, 1, 1, 0 and x = 0.5 this gives 0.5 * (2 + 0.5 - 0.25) = 1.125, above all
  // four of them.
  return 0.5f * (2.0f * p1 + (p2 - p0) * x + (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) * x2 +
                 (-p0 + 3.0f * p1 - 3.0f * p2 + p3) * x3);
}

// The row count bounds both coordinates: tables are square.
float clamp_position(float p, std::size_t rows) {
  return std::min(std::max(p, 0.0f), static_cast<float>(rows - 1));
}

void fill_nan(std::span<float> out) {
  std::fill(out.begin(), out.end(), std::numeric_limits<float>::quiet_NaN());
}

}  // namespace

// The strides make the channels of one node adjacent in memory: a step in column skips channels
// values, a step in row skips columns * channels.
SpectralLut::SpectralLut(std::size_t rows, std::size_t columns, std::size_t channels, std::vector<float> values)
    : shape_{rows, columns, channels}, strides_{columns * channels, channels, 1}, values_(std::move(values)) {
  TALVANE_ASSERT(rows > 0 && rows == columns, "a spectral table is square and not empty");
  TALVANE_ASSERT(values_.size() == rows * columns * channels, "a spectral table holds rows x columns x channels values");
}

void SpectralLut::sample_bilinear(std::span<float> out, float u, float v) const {
  const std::size_t n = std::min(out.size(), channels());
  // NaN has to be caught here, because it passes through the clamp unchanged and converting it to
  // an index is undefined.
  if (std::isnan(u) || std::isnan(v)) {
    fill_nan(out.first(n));
    return;
  }
  const std::size_t last = rows() - 1;
  u = clamp_position(u, rows());
  v = clamp_position(v, rows());
  const std::size_t i0 = static_cast<std::size_t>(std::floor(u));
  const std::size_t j0 = static_cast<std::size_t>(std::floor(v));
  // On the last node i0 + 1 would leave the table; the index is held there and the fraction is 0,
  // so the node's own value comes out.
  const std::size_t i1 = std::min(i0 + 1, last);
  const std::size_t j1 = std::min(j0 + 1, last);
  const float s = u - static_cast<float>(i0);
  const float t = v - static_cast<float>(j0);
  for (std::size_t k = 0; k < n; ++k) {
    out[k] = (at(i1, j1, k) * s + at(i0, j1, k) * (1.0f - s)) * t +
             (at(i1, j0, k) * s + at(i0, j0, k) * (1.0f - s)) * (1.0f - t);
  }
}

void SpectralLut::sample(std::span<float> out, float u, float v) const {
  TALVANE_ASSERT(out.size() == channels(), "output slice must match LUT channels");
  if (std::isnan(u) || std::isnan(v)) {
    fill_nan(out);
    return;
  }
  const std::size_t r = rows();
  u = clamp_position(u, r);
  v = clamp_position(v, r);
  // The 4 x 4 neighbourhood must lie inside the table; near the border read bilinearly.
  const float upper = static_cast<float>(r) - 2.0f;
  // With 192 rows, upper is 190: the highest i0 is then 189, and i0 + 2 = 191 is the last row.
  if (r < 4 || u < 1.0f || u >= upper || v < 1.0f || v >= upper) {
    sample_bilinear(out, u, v);
    return;
  }
  const std::size_t i0 = static_cast<std::size_t>(std::floor(u));
  const std::size_t j0 = static_cast<std::size_t>(std::floor(v));
  const float s = u - static_cast<float>(i0);
  const float t = v - static_cast<float>(j0);
  for (std::size_t k = 0; k < out.size(); ++k) {
    float across[4];
    for (std::size_t c = 0; c < 4; ++c) {
      // Interpolates along the rows in four neighbouring columns first, then across those four
      // results with t.
      const std::size_t j = j0 - 1 + c;
      across[c] = catmull_rom(at(i0 - 1, j, k), at(i0, j, k), at(i0 + 1, j, k), at(i0 + 2, j, k), s);
    }
    out[k] = catmull_rom(across[0], across[1], across[2], across[3], t);
  }
}

}  // namespace talvane::spectral
