/*
 * Builds the matrix that takes linear RGB of a camera gamut into the working RGB, and decodes
 * single log code values to linear light. The matrix goes through XYZ: primaries and white give
 * RGB to XYZ, and the inverse of the Rec.709 matrix leads on to the working space. The gamuts
 * share one white point, so no chromatic adaptation stands between them. Decoding has to come
 * before the matrix, which holds for linear values only.
 */
#include "spectral/camera_encoding.hpp"

#include <cmath>

#include "util/assert.hpp"

namespace talvane::spectral {

using settings::Gamut;
using settings::InputGamma;

namespace {

constexpr double kWhiteX = 0.3127;
constexpr double kWhiteY = 0.3290;

double det(const Mat3d& m) {
  return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
         m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

}  // namespace

Mat3d inverse(const Mat3d& m) {
  const double d = det(m);
  TALVANE_ASSERT(std::abs(d) > 1e-12, "singular primary matrix");
  Mat3d r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      // The wrapped indices give each cofactor its sign, and rows and columns are swapped as the
      // adjugate needs: r[0][1] has a, b, c, e = 2, 0, 1, 2 and so m[2][1] * m[0][2] - m[2][2] *
      // m[0][1], over d.
      const int a = (j + 1) % 3, b = (j + 2) % 3, c = (i + 1) % 3, e = (i + 2) % 3;
      r[i][j] = (m[a][c] * m[b][e] - m[a][e] * m[b][c]) / d;
    }
  return r;
}

Mat3d mul(const Mat3d& a, const Mat3d& b) {
  Mat3d out{};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) out[r][c] = a[r][0] * b[0][c] + a[r][1] * b[1][c] + a[r][2] * b[2][c];
  return out;
}

Mat3d primary_matrix(const std::array<double, 8>& p) {
  // Scaled to Y = 1, so y must not be 0; the negative y of a wide gamut's blue is allowed.
  auto xyz = [](double x, double y) { return std::array<double, 3>{x / y, 1.0, (1.0 - x - y) / y}; };
  const auto r = xyz(p[0], p[1]), g = xyz(p[2], p[3]), b = xyz(p[4], p[5]), w = xyz(p[6], p[7]);
  Mat3d m{};
  for (int row = 0; row < 3; ++row) m[row] = {r[row], g[row], b[row]};
  TALVANE_ASSERT(std::abs(det(m)) > 1e-12, "singular primary matrix");
  const Mat3d inv = inverse(m);
  std::array<double, 3> s{};
  // The amounts of the three primaries that add up to the white. With the columns scaled by them,
  // RGB (1, 1, 1) gives the white at Y = 1.
  for (int i = 0; i < 3; ++i) s[i] = inv[i][0] * w[0] + inv[i][1] * w[1] + inv[i][2] * w[2];
  for (int row = 0; row < 3; ++row)
    for (int c = 0; c < 3; ++c) m[row][c] *= s[c];
  return m;
}

Mat3d gamut_to_xyz(Gamut gamut) {
  switch (gamut) {
    case Gamut::DaVinciWideGamut:
      return primary_matrix({0.8000, 0.3130, 0.1682, 0.9877, 0.0790, -0.1155, kWhiteX, kWhiteY});
    case Gamut::CanonCinemaGamut:
      return primary_matrix({0.7400, 0.2700, 0.1700, 1.1400, 0.0800, -0.1000, kWhiteX, kWhiteY});
    case Gamut::Rec2020:
      return primary_matrix({0.7080, 0.2920, 0.1700, 0.7970, 0.1310, 0.0460, kWhiteX, kWhiteY});
    case Gamut::Rec709:
      break;
  }
  return primary_matrix({0.6400, 0.3300, 0.3000, 0.6000, 0.1500, 0.0600, kWhiteX, kWhiteY});
}

Mat3d gamut_to_working(Gamut gamut) {
  // Applied from right to left: gamut RGB to XYZ, XYZ to linear Rec.709, then to working RGB.
  return mul(mul(REC709_TO_WORKING, inverse(gamut_to_xyz(Gamut::Rec709))), gamut_to_xyz(gamut));
}

double decode_input(InputGamma gamma, double x) {
  switch (gamma) {
    case InputGamma::DaVinciIntermediate:
      // Both branches give about 0.002624 at the cut, so the linear toe meets the curve without a
      // step.
      return x <= 0.02740668 ? x / 10.44426855 : std::exp2(x / 0.07329248 - 7.0) - 0.0075;
    case InputGamma::CanonLog:
      // Code 0.0730597 decodes to 0, and the curve is mirrored below it, so lower codes give
      // negative light.
      return x >= 0.0730597 ? (std::pow(10.0, (x - 0.0730597) / 0.529136) - 1.0) / 10.1596
                            : -(std::pow(10.0, (0.0730597 - x) / 0.529136) - 1.0) / 10.1596;
    case InputGamma::CanonLog2:
      return x >= 0.092864 ? (std::pow(10.0, (x - 0.092864) / 0.24136) - 1.0) / 87.09936
                           : -(std::pow(10.0, (0.092864 - x) / 0.24136) - 1.0) / 87.09936;
    case InputGamma::CanonLog3:
      if (x < 0.097465) return -(std::pow(10.0, (0.12783 - x) / 0.36726) - 1.0) / 14.98325;
      // The straight middle part passes through 0 at code 0.12512 and joins the two curves near
      // -0.014 and 0.014.
      if (x <= 0.15277) return (x - 0.12512) / 1.9754;
      return (std::pow(10.0, (x - 0.1224) / 0.36726) - 1.0) / 14.98325;
  }
  return x;
}

}  // namespace talvane::spectral
