#pragma once
// Camera log encodings and wide gamuts as their makers publish them: the decoding curves
// and the primaries, and the matrices that take such RGB into the pipeline's working RGB.
#include <array>

#include "settings/params.hpp"
#include "util/assert.hpp"

namespace talvane::spectral {

using Mat3d = std::array<std::array<double, 3>, 3>;  // rows

constexpr double det(const Mat3d& m) {
  return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
         m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

// Stops the program on a singular matrix.
constexpr Mat3d inverse(const Mat3d& m) {
  const double d = det(m);
  TALVANE_ASSERT(d > 1e-12 || d < -1e-12, "singular primary matrix");
  Mat3d r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      const int a = (j + 1) % 3, b = (j + 2) % 3, c = (i + 1) % 3, e = (i + 2) % 3;
      r[i][j] = (m[a][c] * m[b][e] - m[a][e] * m[b][c]) / d;
    }
  return r;
}

constexpr Mat3d mul(const Mat3d& a, const Mat3d& b) {
  Mat3d out{};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) out[r][c] = a[r][0] * b[0][c] + a[r][1] * b[1][c] + a[r][2] * b[2][c];
  return out;
}

constexpr std::array<double, 3> mul(const Mat3d& m, const std::array<double, 3>& v) {
  return {m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2], m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
          m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]};
}

// XYZ (Y = 1) of a chromaticity.
constexpr std::array<double, 3> white_xyz(double x, double y) { return {x / y, 1.0, (1.0 - x - y) / y}; }

// RGB-to-XYZ of primaries (xr, yr, xg, yg, xb, yb) and white (xw, yw); stops the program
// on degenerate primaries.
constexpr Mat3d primary_matrix(const std::array<double, 8>& p) {
  const auto r = white_xyz(p[0], p[1]), g = white_xyz(p[2], p[3]), b = white_xyz(p[4], p[5]);
  Mat3d m{};
  for (int row = 0; row < 3; ++row) m[row] = {r[row], g[row], b[row]};
  const auto s = mul(inverse(m), white_xyz(p[6], p[7]));
  for (int row = 0; row < 3; ++row)
    for (int c = 0; c < 3; ++c) m[row][c] *= s[c];
  return m;
}

// Bradford's adaptation of XYZ from one white to another (chromaticities).
constexpr Mat3d bradford_adaptation(double from_x, double from_y, double to_x, double to_y) {
  constexpr Mat3d cones{{{0.8951, 0.2664, -0.1614}, {-0.7502, 1.7135, 0.0367}, {0.0389, -0.0685, 1.0296}}};
  const auto src = mul(cones, white_xyz(from_x, from_y));
  const auto dst = mul(cones, white_xyz(to_x, to_y));
  Mat3d gain{};
  for (int i = 0; i < 3; ++i) gain[i][i] = dst[i] / src[i];
  return mul(mul(inverse(cones), gain), cones);
}

inline constexpr double D65_X = 0.3127, D65_Y = 0.3290;
inline constexpr double D50_X = 0.3457, D50_Y = 0.3585;

// The working primaries: ProPhoto RGB (ROMM RGB), D50.
inline constexpr std::array<double, 8> WORKING_PRIMARIES{0.7347, 0.2653, 0.1596, 0.8404, 0.0366, 0.0001, D50_X, D50_Y};

// Linear RGB of primaries on the D65 white into the working RGB: to XYZ, Bradford from
// D65 to D50, XYZ to ProPhoto RGB.
constexpr Mat3d d65_primaries_to_working(const std::array<double, 8>& primaries) {
  return mul(mul(inverse(primary_matrix(WORKING_PRIMARIES)), bradford_adaptation(D65_X, D65_Y, D50_X, D50_Y)),
             primary_matrix(primaries));
}

inline constexpr std::array<double, 8> REC709_PRIMARIES{0.6400, 0.3300, 0.3000, 0.6000, 0.1500, 0.0600, D65_X, D65_Y};

// Linear Rec.709 to the pipeline's working RGB (rows give working red, green, blue): every
// way into the working space (still decoding, the raw development's output, the LUT
// export) takes Rec.709 through this one matrix.
inline constexpr Mat3d REC709_TO_WORKING = d65_primaries_to_working(REC709_PRIMARIES);

// The gamut's primaries, all on the D65 white.
Mat3d gamut_to_xyz(settings::Gamut gamut);

// Linear RGB of `gamut` into the working RGB.
Mat3d gamut_to_working(settings::Gamut gamut);

// One code value of DaVinci Intermediate, Canon Log, Log 2, Log 3 or sRGB decoded to linear light.
double decode_input(settings::InputGamma gamma, double code);

}  // namespace talvane::spectral
