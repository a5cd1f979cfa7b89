#pragma once
// A grey ramp shot by a camera with a real camera's D65 matrix: each column a grey whose
// green photosites run from black to 0.9 of the raw range across the frame, the red and
// blue ones at the as-shot neutral's share of green, 14-bit photosites above a black of
// 512. Under tungsten the red photosites of a grey lie far below green, under daylight
// close to the camera's own daylight neutral.
#include <array>
#include <cmath>
#include <cstdint>

#include "support/dng_writer.hpp"

namespace talvane::testing {

// XYZ (D65) to camera of a real camera, row-major.
inline constexpr std::array<double, 9> kRealCameraMatrix = {0.4716,  0.0603, -0.0830, -0.7798, 1.5474,
                                                            0.2480,  -0.1496, 0.1937, 0.6651};

// The camera's neutral under D65: the matrix applied to the D65 white, green at 1.
inline std::array<double, 3> real_camera_daylight_neutral() {
  constexpr std::array<double, 3> d65 = {0.95047, 1.0, 1.08883};
  std::array<double, 3> n{};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) n[r] += kRealCameraMatrix[r * 3 + c] * d65[c];
  return {n[0] / n[1], 1.0, n[2] / n[1]};
}

inline constexpr std::array<double, 3> kTungstenNeutral = {0.705, 1.0, 0.342};
inline constexpr double kRampTop = 0.9;  // of the raw range, in green

// The ramp's green share of the raw range at column `col` of a frame `width` wide.
inline double ramp_level(std::uint32_t col, std::uint32_t width) { return kRampTop * col / (width - 1); }

inline DngSpec grey_ramp_dng(const std::array<double, 3>& neutral, std::uint32_t width = 256,
                             std::uint32_t height = 32) {
  DngSpec s;
  s.width = width;
  s.height = height;
  s.black_level = {512};
  s.white_level = 16383;
  s.color_matrix = kRealCameraMatrix;
  s.as_shot_neutral = neutral;
  s.rows_per_strip = 32;
  s.samples = mosaic_samples(width, height, s.cfa, [&](std::uint32_t, std::uint32_t col, unsigned k) {
    const double level = ramp_level(col, width) * neutral[k];
    return static_cast<std::uint16_t>(512 + std::lround(level * (16383 - 512)));
  });
  return s;
}

}  // namespace talvane::testing
