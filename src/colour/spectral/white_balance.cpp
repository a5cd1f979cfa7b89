/*
 * Converts a colour temperature and tint to ProPhoto channel gains and back. The forward path
 * takes the Planckian locus point in CIE 1960 uv, steps along the locus normal by the tint, and
 * divides the D50 white by the resulting light. The reverse path rebuilds the light from the gain
 * ratios, searches the locus for the nearest temperature, and measures the tint along the same
 * normal. Both directions share the matrices, the tint unit and the normal's sign, so a change to
 * one must suit the other.
 */
#include "spectral/white_balance.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace talvane::spectral {
namespace {

using Vec3d = std::array<double, 3>;
using Mat3d = std::array<Vec3d, 3>;

// ProPhoto RGB (ROMM, D50) and its inverse, to seven digits.
constexpr Mat3d PROPHOTO_TO_XYZ = {{{0.7976749, 0.1351917, 0.0313534},
                                    {0.2880402, 0.7118741, 0.0000857},
                                    {0.0, 0.0, 0.82521}}};
constexpr Mat3d XYZ_TO_PROPHOTO = {{{1.3459433, -0.2556075, -0.0511118},
                                    {-0.5445989, 1.5081673, 0.0205351},
                                    {0.0, 0.0, 1.2118128}}};

// ProPhoto coordinates of the D50 white (x 0.34567, y 0.35851, Y = 1).
constexpr Vec3d D50_WHITE = {0.9999567181110709, 1.000017433940476, 0.9999120317313327};

// Distance in uv for one unit of tint: a tint of 10 moves the light by 0.002.
constexpr double TINT_UNIT = 0.0002;

Vec3d mul(const Mat3d& m, const Vec3d& v) {
  return {m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2],
          m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
          m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]};
}

UvPoint xy_to_uv(XyPoint p) {
  const double d = 12.0 * p.y - 2.0 * p.x + 3.0;
  if (std::abs(d) < 1e-10) return {0.0, 0.0};
  return {4.0 * p.x / d, 6.0 * p.y / d};
}

XyPoint uv_to_xy(UvPoint p) {
  const double e = 2.0 * p.u - 8.0 * p.v + 4.0;
  if (std::abs(e) < 1e-10) return {0.0, 0.0};
  return {3.0 * p.u / e, 2.0 * p.v / e};
}

UvPoint locus_uv(double temperature) { return xy_to_uv(planckian_xy(temperature)); }

// A temperature that is not a number reads as the lowest one.
double clamp_kelvin(double t) { return std::fmin(std::fmax(t, double{WB_MIN_KELVIN}), double{WB_MAX_KELVIN}); }

}  // namespace

// Cubic fits: x from 1/t, then y from x, with pieces meeting at 2222 K and 4000 K. At 5000 K they
// give about (0.3450, 0.3516). `t` must not be zero.
XyPoint planckian_xy(double t) {
  const double t2 = t * t;
  const double t3 = t2 * t;
  const double x = t <= 4000.0 ? -2.661239e8 / t3 - 234358.9 / t2 + 877.6956 / t + 0.17991
                               : -3.0258469e9 / t3 + 2107037.9 / t2 + 222.6347 / t + 0.24039;
  const double x2 = x * x;
  const double x3 = x2 * x;
  double y;
  if (t <= 2222.0)
    y = -1.1063814 * x3 - 1.3481102 * x2 + 2.18555832 * x - 0.20219683;
  else if (t <= 4000.0)
    y = -0.9549476 * x3 - 1.37418593 * x2 + 2.09137015 * x - 0.16748867;
  else
    y = 3.081758 * x3 - 5.8733867 * x2 + 3.75112997 * x - 0.37001483;
  return {x, y};
}

UvPoint planckian_normal_uv(double temperature) {
  // The tangent is a difference across 20 K, turned by a right angle and scaled to length 1.
  // Around 5000 K u and v both fall as temperature rises, so a positive tint moves the light to
  // lower u and higher v.
  const UvPoint lo = locus_uv(temperature - 10.0);
  const UvPoint hi = locus_uv(temperature + 10.0);
  const double du = hi.u - lo.u;
  const double dv = hi.v - lo.v;
  const double g = std::sqrt(du * du + dv * dv);
  if (g < 1e-12) return {0.0, 1.0};
  return {dv / g, -du / g};
}

// Left squared, since the search only compares distances.
double locus_distance2(double temperature, UvPoint point) {
  const UvPoint p = locus_uv(temperature);
  const double du = p.u - point.u;
  const double dv = p.v - point.v;
  return du * du + dv * dv;
}

Vec3 gains_from_temperature_tint(float temperature, float tint) {
  const double t = clamp_kelvin(temperature);
  const UvPoint on_locus = locus_uv(t);
  const UvPoint normal = planckian_normal_uv(t);
  const double offset = static_cast<double>(tint) * TINT_UNIT;
  const XyPoint xy = uv_to_xy({on_locus.u + normal.u * offset, on_locus.v + normal.v * offset});
  const Vec3d xyz = {xy.x / xy.y, 1.0, (1.0 - xy.x - xy.y) / xy.y};
  const Vec3d rgb = mul(XYZ_TO_PROPHOTO, xyz);
  // Gain is white over light, so a light strong in red gets a small red gain.
  Vec3 g = {static_cast<float>(D50_WHITE[0] / rgb[0]), static_cast<float>(D50_WHITE[1] / rgb[1]),
            static_cast<float>(D50_WHITE[2] / rgb[2])};
  // The smallest positive float is 2^-149, so any positive green gain passes; zero, negative and
  // NaN do not.
  if (static_cast<double>(g[1]) > 0x1p-150) {
    g[0] = g[0] / g[1];
    g[2] = g[2] / g[1];
    g[1] = 1.0f;
  }
  // fmax also turns NaN into 0.
  for (float& v : g) v = std::fmax(v, 0.0f);
  const float m = std::fmax(std::fmax(g[0], g[1]), g[2]);
  // Scaling all three keeps their ratios: (4, 1, 2) becomes (3, 0.75, 1.5). The reverse conversion
  // uses only ratios, so it is unaffected.
  if (m > 3.0f) {
    const float scale = 3.0f / m;
    for (float& v : g) v = v * scale;
  }
  return g;
}

TemperatureTint temperature_tint_from_gains(const Vec3& gains) {
  constexpr TemperatureTint DEGENERATE{settings::NEUTRAL_TEMPERATURE_K, settings::NEUTRAL_TINT};
  const double gr = gains[0], gg = gains[1], gb = gains[2];
  if (gg < 1e-10) return DEGENERATE;
  const Vec3d light = {D50_WHITE[0] * gg / gr, D50_WHITE[1], D50_WHITE[2] * gg / gb};
  const Vec3d xyz = mul(PROPHOTO_TO_XYZ, light);
  const double s = xyz[0] + xyz[1] + xyz[2];
  // A zero red or blue gain makes the light infinite and its sum not a number: as
  // degenerate as a sum of zero.
  if (!(s >= 1e-10) || !std::isfinite(s)) return DEGENERATE;
  const UvPoint target = xy_to_uv({xyz[0] / s, xyz[1] / s});

  // A coarse scan in steps of 204 K picks the neighbourhood, because the golden-section search
  // below needs a bracket with a single minimum.
  double best_t = WB_MIN_KELVIN;
  double best_d = locus_distance2(best_t, target);
  for (int i = 1; i <= 50; ++i) {
    const double ti = WB_MIN_KELVIN + i * 10200.0 / 50.0;
    const double d = locus_distance2(ti, target);
    if (d < best_d) {
      best_d = d;
      best_t = ti;
    }
  }

  double lo = std::max(best_t - 408.0, double{WB_MIN_KELVIN});
  double hi = std::min(best_t + 2.0 * (WB_MAX_KELVIN - lo) / 50.0, double{WB_MAX_KELVIN});
  for (int i = 0; i < 60; ++i) {
    // Each pass keeps 0.618 of the bracket, so 60 passes shrink it by a factor of about 3e-13.
    const double d = (hi - lo) / 1.618033988749895;
    const double c = hi - d;
    const double e = lo + d;
    if (locus_distance2(c, target) < locus_distance2(e, target))
      hi = e;
    else
      lo = c;
  }
  const double t = (lo + hi) / 2.0;
  const UvPoint on_locus = locus_uv(t);
  const UvPoint normal = planckian_normal_uv(t);
  // Projection onto the unit normal, which gives the tint its sign.
  const double tint = ((target.u - on_locus.u) * normal.u + (target.v - on_locus.v) * normal.v) / TINT_UNIT;
  return {static_cast<float>(clamp_kelvin(t)),
          static_cast<float>(std::clamp(tint, -double{WB_MAX_TINT}, double{WB_MAX_TINT}))};
}

std::string temperature_label(float temperature) {
  const auto t = static_cast<float>(clamp_kelvin(temperature));
  // Rounds to the nearest 25 K: 5510 reads as 5500 and becomes D55, while 5520 becomes D5525. The
  // clamp above keeps NaN out of the integer cast.
  const auto k = static_cast<std::uint32_t>(std::round(t / 25.0f) * 25.0f);
  switch (k) {
    case 5000:
      return "D50";
    case 5500:
      return "D55";
    case 6500:
      return "D65";
    case 7500:
      return "D75";
    default:
      return k >= 4000 ? fmt::format("D{}", k) : fmt::format("BB{}", k);
  }
}

}  // namespace talvane::spectral
