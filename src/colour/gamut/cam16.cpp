/*
 * Converts XYZ to CAM16 correlates and the CAM16-UCS coordinates, and back. The viewing constants
 * are derived once from the white and surround, and both directions must use the same set, because
 * the inverse undoes the forward steps with them. The UCS functions wrap the correlate functions:
 * they scale relative XYZ by 100, use the shared default viewing and reshape lightness and
 * colourfulness.
 */
#include "gamut/cam16.hpp"

#include <cmath>
#include <numbers>

namespace talvane::gamut {
namespace {

using spectral::Mat3;
using spectral::mul;

// CAT16 with its published inverse.
constexpr Mat3 M16 = {{{0.401288f, 0.650173f, -0.051461f},
                       {-0.250268f, 1.204414f, 0.045854f},
                       {-0.002079f, 0.048952f, 0.953127f}}};
constexpr Mat3 M16_INVERSE = {{{1.862068f, -1.011255f, 0.149187f},
                               {0.387527f, 0.621447f, -0.008974f},
                               {-0.015841f, -0.034123f, 1.049964f}}};

constexpr float DEGREES = 180.0f / std::numbers::pi_v<float>;

// Raises the magnitude and restores the sign, since pow of a negative base with a fractional
// exponent gives NaN.
float signed_pow(float x, float p) { return std::copysign(std::pow(std::abs(x), p), x); }

// Post-adaptation compression of one cone response.
float compress(float x, float f_l) {
  const float p = std::pow(f_l * std::abs(x) / 100.0f, 0.42f);
  return std::copysign(400.0f * p / (p + 27.13f), x) + 0.1f;
}

// Inverts compress by removing the 0.1 offset first, then solving for the response. The magnitude
// must stay below 400, the level compress approaches, or the base of the power is no longer
// positive and finite.
float uncompress(float x, float f_l) {
  const float y = x - 0.1f;
  const float a = std::abs(y);
  return std::copysign(100.0f / f_l * std::pow(27.13f * a / (400.0f - a), 1.0f / 0.42f), y);
}

// fmod keeps the sign of its input, so -30 needs the added turn to become 330.
float hue_into_circle(float degrees) {
  const float h = std::fmod(degrees, 360.0f);
  return h < 0.0f ? h + 360.0f : h;
}

// Stays between 0.7 and 1.2, as the cosine runs from -1 to 1, and so never cancels the chroma term
// it multiplies.
float eccentricity(float hue_degrees) {
  return 0.25f * (std::cos(hue_degrees / DEGREES + 2.0f) + 3.8f);
}

Cam16Viewing build_default_viewing() {
  const float x = 0.3127f, y = 0.3290f;  // D65
  const Vec3 white = {x / y * 100.0f, 100.0f, (1.0f - x - y) / y * 100.0f};
  return make_cam16_viewing(white, 64.0f, 20.0f, 1.0f, 0.69f, 1.0f);
}

}  // namespace

Cam16Viewing make_cam16_viewing(const Vec3& white_xyz, float adapting_luminance, float background_y,
                                float surround_f, float surround_c, float surround_nc) {
  Cam16Viewing v;
  v.white_xyz = white_xyz;
  v.adapting_luminance = adapting_luminance;
  v.background_y = background_y;
  v.surround_f = surround_f;
  v.surround_c = surround_c;
  v.surround_nc = surround_nc;

  const float y_w = white_xyz[1];
  const Vec3 rgb_w = mul(M16, white_xyz);
  v.d = surround_f * (1.0f - (1.0f / 3.6f) * std::exp((-adapting_luminance - 42.0f) / 92.0f));
  // Full adaptation (d = 1) scales the white's three responses to the same y_w, and d = 0 leaves
  // them alone. The default luminance of 64 gives d of about 0.912.
  for (int i = 0; i < 3; ++i) v.d_rgb[i] = v.d * y_w / rgb_w[i] + 1.0f - v.d;

  const float la5 = 5.0f * adapting_luminance;
  const float k = 1.0f / (la5 + 1.0f);
  const float k4 = k * k * k * k;
  v.f_l = 0.2f * k4 * la5 + 0.1f * (1.0f - k4) * (1.0f - k4) * std::cbrt(la5);
  v.f_l_quarter = std::pow(v.f_l, 0.25f);
  v.n = background_y / y_w;
  v.n_bb = 0.725f * std::pow(1.0f / v.n, 0.2f);
  v.z = 1.48f + std::sqrt(v.n);
  v.chroma_factor = std::pow(1.64f - std::pow(0.29f, v.n), 0.73f);

  Vec3 rgb_aw{};
  for (int i = 0; i < 3; ++i) rgb_aw[i] = compress(v.d_rgb[i] * rgb_w[i], v.f_l);
  // Needs d_rgb, f_l and n_bb set above. The 0.305 removes the offsets that compress adds: 2 x 0.1
  // + 0.1 + 0.05 x 0.1. xyz_to_cam16 uses the same weights, which puts the white at J = 100.
  v.a_w = (2.0f * rgb_aw[0] + rgb_aw[1] + 0.05f * rgb_aw[2] - 0.305f) * v.n_bb;
  return v;
}

constinit const Lazy<Cam16Viewing> CAM16_VIEWING{&build_default_viewing};

Cam16Correlates xyz_to_cam16(const Vec3& xyz, const Cam16Viewing& v) {
  const Vec3 rgb = mul(M16, xyz);
  Vec3 ra{};
  for (int i = 0; i < 3; ++i) ra[i] = compress(v.d_rgb[i] * rgb[i], v.f_l);

  const float a = ra[0] - 12.0f * ra[1] / 11.0f + ra[2] / 11.0f;
  const float b = (ra[0] + ra[1] - 2.0f * ra[2]) / 9.0f;
  const float h = hue_into_circle(std::atan2(b, a) * DEGREES);
  const float achromatic = (2.0f * ra[0] + ra[1] + 0.05f * ra[2] - 0.305f) * v.n_bb;
  const float j = 100.0f * signed_pow(achromatic / v.a_w, v.surround_c * v.z);

  // A neutral has a and b near 0, so t and the chroma vanish whatever hue atan2 reports.
  const float t = (50000.0f / 13.0f * v.surround_nc * v.n_bb * eccentricity(h) * std::sqrt(a * a + b * b)) /
                  (ra[0] + ra[1] + 21.0f / 20.0f * ra[2]);
  const float c = signed_pow(t, 0.9f) * signed_pow(j / 100.0f, 0.5f) * v.chroma_factor;
  return {j, c, h, c * v.f_l_quarter};
}

Vec3 cam16_to_xyz(const Cam16Correlates& cor, const Cam16Viewing& v) {
  const float j = cor.lightness;
  const float denominator = signed_pow(j / 100.0f, 0.5f) * v.chroma_factor;
  // At J = 0 the chroma has no scale; black stays black instead of turning into 0 / 0.
  const float t = denominator == 0.0f ? 0.0f : signed_pow(cor.chroma / denominator, 1.0f / 0.9f);
  const float hr = cor.hue_degrees / DEGREES;
  const float cos_h = std::cos(hr);
  const float sin_h = std::sin(hr);

  const float achromatic = v.a_w * signed_pow(j / 100.0f, 1.0f / (v.surround_c * v.z));
  const float p1 = 50000.0f / 13.0f * v.surround_nc * v.n_bb * eccentricity(cor.hue_degrees);
  const float p2 = achromatic / v.n_bb + 0.305f;  // 2R_a + G_a + B_a / 20
  // Solves the forward formula for t for the length of (a, b). Putting the three rows below into R
  // + G + 1.05 B gives p2 - (11 a + 108 b) / 23, which is where 23, 11 and 108 come from.
  const float gamma = 23.0f * p2 * t / (23.0f * p1 + 11.0f * t * cos_h + 108.0f * t * sin_h);
  const float a = gamma * cos_h;
  const float b = gamma * sin_h;

  // Black has p2 = 0.305 and a = b = 0, so all three responses are 460 x 0.305 / 1403 = 0.1,
  // exactly the offset uncompress takes away.
  const Vec3 ra = {(460.0f * p2 + 451.0f * a + 288.0f * b) / 1403.0f,
                   (460.0f * p2 - 891.0f * a - 261.0f * b) / 1403.0f,
                   (460.0f * p2 - 220.0f * a - 6300.0f * b) / 1403.0f};
  Vec3 rgb{};
  for (int i = 0; i < 3; ++i) rgb[i] = uncompress(ra[i], v.f_l) / v.d_rgb[i];
  return mul(M16_INVERSE, rgb);
}

Vec3 xyz_to_cam16_ucs(const Vec3& xyz) {
  const Cam16Viewing& v = *CAM16_VIEWING;
  const Cam16Correlates c = xyz_to_cam16({xyz[0] * 100.0f, xyz[1] * 100.0f, xyz[2] * 100.0f}, v);
  // J = 100 maps to 170 / 1.7 = 100, so white keeps its value, while J = 50 rises to about 63.
  const float jp = 1.7f * c.lightness / (1.0f + 0.007f * c.lightness);
  const float mp = std::log(1.0f + 0.0228f * c.colourfulness) / 0.0228f;
  const float hr = c.hue_degrees / DEGREES;
  return {jp, mp * std::cos(hr), mp * std::sin(hr)};
}

Vec3 cam16_ucs_to_xyz(const Vec3& ucs) {
  const Cam16Viewing& v = *CAM16_VIEWING;
  // Inverse of the lightness curve: 100 / (1.7 - 0.7) returns 100. The denominator reaches zero
  // near J' = 243, so J' has to stay well under that.
  const float j = ucs[0] / (1.7f - 0.007f * ucs[0]);
  const float mp = std::hypot(ucs[1], ucs[2]);
  const float m = (std::exp(0.0228f * mp) - 1.0f) / 0.0228f;
  const float h = hue_into_circle(std::atan2(ucs[2], ucs[1]) * DEGREES);
  // Chroma is colourfulness without the F_L^0.25 factor. cam16_to_xyz reads the chroma and ignores
  // the colourfulness passed last.
  const Vec3 xyz = cam16_to_xyz({j, m / v.f_l_quarter, h, m}, v);
  return {xyz[0] / 100.0f, xyz[1] / 100.0f, xyz[2] / 100.0f};
}

}  // namespace talvane::gamut
