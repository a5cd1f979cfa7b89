/*
 * Draws two synthetic test charts as float RGB frames, each a stack of horizontal bands. A band is
 * either a continuous ramp across the full width or a row of flat patches, and both kinds end in
 * the same rectangle fill. The charts choose the row ranges and colours, while the column ranges
 * follow from the chart width and the number of patches. Row and column ranges are half-open, so
 * neighbouring bands and patches share an edge without overlapping.
 */
#include "calibration_pattern/calibration_pattern.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

namespace talvane::calibration_pattern {

namespace {

using film_simulation::HostFrame;
using Rgb = std::array<float, 3>;

constexpr float MIDGRAY = 0.184f;

// Columns of patch k in a band of `count` patches: equal widths, the last patch takes the
// remainder (109 wide for 11 patches, the last 110; 57 for 21, the last 60).
std::size_t patch_begin(std::size_t k, std::size_t count) { return k * (CHART_WIDTH / count); }
std::size_t patch_end(std::size_t k, std::size_t count) {
  return k + 1 == count ? CHART_WIDTH : patch_begin(k + 1, count);
}

// Dividing by the width less one makes the first column exactly 0 and the last exactly 1.
float ramp_value(std::size_t x) { return static_cast<float>(x) / static_cast<float>(CHART_WIDTH - 1); }

void fill(HostFrame& f, std::size_t row_begin, std::size_t row_end, std::size_t col_begin, std::size_t col_end,
          const Rgb& rgb) {
  // Nothing is clipped here, so callers must keep the ranges inside the frame.
  for (std::size_t y = row_begin; y < row_end; ++y)
    for (std::size_t x = col_begin; x < col_end; ++x)
      for (std::size_t c = 0; c < 3; ++c) f.at(y, x, c) = rgb[c];
}

// Rows [row_begin, row_end) hold the ramp, each channel scaled by its tint.
void ramp_band(HostFrame& f, std::size_t row_begin, std::size_t row_end, const Rgb& tint) {
  for (std::size_t x = 0; x < CHART_WIDTH; ++x) {
    const float v = ramp_value(x);
    // Filled one column at a time, as the value depends on x alone; a tint of 0 keeps that channel
    // black along the whole ramp.
    fill(f, row_begin, row_end, x, x + 1, {v * tint[0], v * tint[1], v * tint[2]});
  }
}

template <std::size_t N>
void patch_band(HostFrame& f, std::size_t row_begin, std::size_t row_end, const std::array<Rgb, N>& patches) {
  for (std::size_t k = 0; k < N; ++k) fill(f, row_begin, row_end, patch_begin(k, N), patch_end(k, N), patches[k]);
}

Rgb grey(float v) { return {v, v, v}; }

// a^n by repeated squaring, the reciprocal for a negative n.
float integer_power(float a, int n) {
  const bool reciprocal = n < 0;
  // The exponent's bits are used from the lowest up. For n = -4, two squarings turn a into a^4,
  // the last bit multiplies it into r, and the result is 1 / a^4. For n = 0 no bit is set and r
  // stays 1.
  unsigned b = static_cast<unsigned>(reciprocal ? -n : n);
  float r = 1.0f;
  while (true) {
    if (b & 1u) r *= a;
    b /= 2;
    // Leaves before a squaring that nothing would use.
    if (b == 0) break;
    a *= a;
  }
  return reciprocal ? 1.0f / r : r;
}

}  // namespace

HostFrame calibration_chart() {
  HostFrame f = HostFrame::zeros(CHART_WIDTH, CHART_HEIGHT);
  const std::array<Rgb, 8> tints{{{1.0f, 1.0f, 1.0f},
                                  {1.0f, 0.0f, 0.0f},
                                  {0.0f, 1.0f, 0.0f},
                                  {0.0f, 0.0f, 1.0f},
                                  {0.0f, 1.0f, 1.0f},
                                  {1.0f, 0.0f, 1.0f},
                                  {1.0f, 1.0f, 0.0f},
                                  {1.0f, 0.6f, 0.3f}}};
  // Eight ramps of 50 rows each fill rows 0 to 399, so the patches start at row 400.
  for (std::size_t i = 0; i < tints.size(); ++i) ramp_band(f, 50 * i, 50 * (i + 1), tints[i]);

  std::array<Rgb, 11> greys{};
  std::array<Rgb, 11> primaries{};
  for (std::size_t k = 0; k < 11; ++k) {
    const float x = static_cast<float>(k) / 10.0f;
    greys[k] = grey(x);
    primaries[k] = grey(0.0f);
    // The patches cycle through grey, red, green and blue while the level rises by a tenth: patch
    // 4 is grey at 0.4, patch 5 has k % 4 - 1 = 0 and is red at 0.5, and patch 10 is green at 1.
    if (k % 4 == 0)
      primaries[k] = grey(x);
    else
      primaries[k][k % 4 - 1] = x;
  }
  patch_band(f, 400, 533, greys);
  patch_band(f, 533, 666, primaries);

  // 0, 1/4, 1/2, 3/4, 1, 3/2, 2 and 3 times mid grey, then 0.5, 0.75 and 1.
  const std::array<float, 11> around{0.0f, 0.046f, 0.092f, 0.138f, MIDGRAY, 0.276f, 0.368f, 0.552f, 0.5f, 0.75f, 1.0f};
  std::array<Rgb, 11> around_greys{};
  for (std::size_t k = 0; k < 11; ++k) around_greys[k] = grey(around[k]);
  patch_band(f, 666, 799, around_greys);
  return f;
}

HostFrame calibration_ramp_chart() {
  HostFrame f = HostFrame::zeros(CHART_WIDTH, CHART_HEIGHT);
  ramp_band(f, 0, 266, {1.0f, 1.0f, 1.0f});

  std::array<Rgb, 21> steps{};
  // Twenty-one patches make twenty equal steps of 0.05, with both black and white included.
  for (std::size_t k = 0; k < 21; ++k) steps[k] = grey(static_cast<float>(k) / 20.0f);
  patch_band(f, 266, 532, steps);

  // Half stops around mid grey, between black and white.
  const float sqrt2 = std::sqrt(2.0f);
  std::array<Rgb, 11> half_stops{};
  half_stops[0] = grey(0.0f);
  // Patch 5 has exponent 0 and is mid grey itself. Two patches make one full stop, so patch 1 is a
  // quarter of it, about 0.046, and patch 9 four times it, about 0.736, which is still below the
  // limit of 1.
  for (int k = 1; k <= 9; ++k)
    half_stops[static_cast<std::size_t>(k)] = grey(std::min(MIDGRAY * integer_power(sqrt2, k - 5), 1.0f));
  half_stops[10] = grey(1.0f);
  patch_band(f, 532, 666, half_stops);

  // 0, 1/2, 3/4, 0.9, 1, 1, 1.1, 1.25, 1.5 and 2 times mid grey, then 1.
  const std::array<float, 11> factors{0.0f, 0.5f, 0.75f, 0.9f, 1.0f, 1.0f, 1.1f, 1.25f, 1.5f, 2.0f};
  std::array<Rgb, 11> fine{};
  // Stops at ten because the list gives ten factors; patch 10 is set to white below. Factor 1
  // comes twice, so patches 4 and 5 are the same grey side by side. The largest product is 0.368,
  // within the clamp.
  for (std::size_t k = 0; k < 10; ++k) fine[k] = grey(std::clamp(MIDGRAY * factors[k], 0.0f, 1.0f));
  fine[10] = grey(1.0f);
  patch_band(f, 666, 800, fine);
  return f;
}

}  // namespace talvane::calibration_pattern
