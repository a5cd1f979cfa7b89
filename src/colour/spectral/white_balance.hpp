#pragma once
// White balance as a correlated colour temperature and a tint, applied as gains of the
// linear ProPhoto RGB channels (D50 white). Temperatures lie in 1800-12000 K and tints in
// -150..150 at every output; a tint is the signed distance from the Planckian locus along
// its normal in CIE 1960 (u, v), in units of 0.0002, positive on the green side.
//
// The locus and the searches run in double precision; results are narrowed to single.
#include <string>

#include "settings/neutral_white_balance.hpp"
#include "spectral/matrix.hpp"

namespace talvane::spectral {

inline constexpr float WB_MIN_KELVIN = 1800.0f;
inline constexpr float WB_MAX_KELVIN = 12000.0f;
inline constexpr float WB_MAX_TINT = 150.0f;

struct TemperatureTint {
  float temperature = settings::NEUTRAL_TEMPERATURE_K;
  float tint = settings::NEUTRAL_TINT;
};

struct UvPoint {
  double u = 0.0;
  double v = 0.0;
};

struct XyPoint {
  double x = 0.0;
  double y = 0.0;
};

// Channel gains (R, G, B), green 1, none above 3.
Vec3 gains_from_temperature_tint(float temperature, float tint);

// The temperature and tint of the light that the gains neutralise; the neutral balance
// for degenerate gains.
TemperatureTint temperature_tint_from_gains(const Vec3& gains);

// The light-source name the spectral chain takes for a temperature: "D50", "D55", "D65",
// "D75", "D" + kelvin from 4000 K, "BB" + kelvin below, rounded to 25 K.
std::string temperature_label(float temperature);

// The Planckian locus after Kim et al. (cubic splines in 1/T).
XyPoint planckian_xy(double temperature);
// The locus's unit normal in (u, v), towards larger v.
UvPoint planckian_normal_uv(double temperature);
// Squared (u, v) distance of a point from the locus point of a temperature.
double locus_distance2(double temperature, UvPoint point);

}  // namespace talvane::spectral
