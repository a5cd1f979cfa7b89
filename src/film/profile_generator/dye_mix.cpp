/*
 * Integrates a light through a stock's base and dyes and converts the resulting XYZ to linear
 * sRGB. The constructor derives the light's luminance and white cone response once, and each call
 * then reuses them. The table, light and colour matching functions are held by reference, so they
 * must outlive the object, and the table needs a row for each of the 81 bands.
 */
#include "profile_generator/dye_mix.hpp"

#include <cmath>

namespace talvane::profile_generator {
namespace {

using Vector3 = DyeMixColour::Vector3;
using Matrix3 = std::array<Vector3, 3>;

// Bradford cone response from XYZ and back, XYZ to linear sRGB, and the D65 white's
// cone response (chromaticity 0.31271, 0.32902).
constexpr Matrix3 BRADFORD{{{0.8951, 0.2664, -0.1614}, {-0.7502, 1.7135, 0.0367}, {0.0389, -0.0685, 1.0296}}};
constexpr Matrix3 BRADFORD_INVERSE{
    {{0.9869929, -0.1470543, 0.1599627}, {0.4323053, 0.5183603, 0.0492912}, {-0.0085287, 0.0400428, 0.9684867}}};
constexpr Matrix3 XYZ_TO_SRGB{
    {{3.2404542, -1.5371385, -0.4985314}, {-0.969266, 1.8760108, 0.041556}, {0.0556434, -0.2040259, 1.0572252}}};
constexpr Vector3 D65_CONE{0.9413800711202966, 1.0404511488663306, 1.0896034921889248};

Vector3 mul(const Matrix3& m, const Vector3& v) {
  return {m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2], m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
          m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]};
}

}  // namespace

DyeMixColour::DyeMixColour(const Table& dyes, const std::array<double, 81>& light,
                           const std::array<std::array<double, 3>, 81>& cmfs, double base_factor)
    : dyes_(dyes), light_(light), cmfs_(cmfs), base_factor_(base_factor) {
  double X = 0.0, Y = 0.0, Z = 0.0;
  for (std::size_t b = 0; b < light.size(); ++b) {
    X += light[b] * cmfs[b][0];
    Y += light[b] * cmfs[b][1];
    Z += light[b] * cmfs[b][2];
  }
  double x = 0.3127, y = 0.3290;
  if (X + Y + Z > 0.0) {
    x = X / (X + Y + Z);
    y = Y / (X + Y + Z);
  }
  // Dividing by the light's own Y makes an unfiltered light come out at Y = 1, so zero dye amounts
  // show the base's colour rather than white.
  normaliser_ = Y;
  source_cone_ = mul(BRADFORD, Vector3{x / y, 1.0, (1.0 - x - y) / y});
}

Vector3 DyeMixColour::operator()(const Vector3& amounts) const {
  Vector3 xyz{0.0, 0.0, 0.0};
  for (std::size_t b = 0; b < light_.size(); ++b) {
    // Where the base was measured, a dye not measured there absorbs nothing (as the
    // simulation reads the profile).
    const bool base = !std::isnan(dyes_(b, DYE_MIN));
    const auto dye = [&](std::size_t c) { return base && std::isnan(dyes_(b, c)) ? 0.0 : dyes_(b, c); };
    const double density = amounts[0] * dye(DYE_C) + amounts[1] * dye(DYE_M) + amounts[2] * dye(DYE_Y) +
                           base_factor_ * dyes_(b, DYE_MIN);
    const double t = std::pow(10.0, -density) * light_[b];
    // A NaN base makes the density NaN, so the band is left out of the sum here.
    if (!std::isfinite(t)) continue;
    for (int i = 0; i < 3; ++i) xyz[i] += t * cmfs_[b][i];
  }
  for (double& v : xyz) v /= normaliser_;
  Vector3 cone = mul(BRADFORD, xyz);
  // Scaling each cone response by the ratio of the whites maps the light's white onto D65. The
  // result is not clamped to 0..1.
  for (int i = 0; i < 3; ++i) cone[i] *= D65_CONE[i] / source_cone_[i];
  return mul(XYZ_TO_SRGB, mul(BRADFORD_INVERSE, cone));
}

}  // namespace talvane::profile_generator
