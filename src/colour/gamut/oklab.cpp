/*
 * Converts between XYZ, linear sRGB and Oklab, and provides a second Oklab route used for editing.
 * Both routes share the cube-root and cubing steps, but the edit route first rolls each linear
 * channel into a display range and applies the sRGB transfer, then undoes both on the way back.
 * Coordinates from one route must return through the same route, or the tone curve is applied or
 * removed once too often.
 */
#include "gamut/oklab.hpp"

#include <cmath>

#include "gamut/edit_space_constants.h"
#include "gamut/srgb_transfer.hpp"

namespace talvane::gamut {
namespace {

using spectral::Mat3;
using spectral::mul;

// Oklab in its published form from XYZ.
constexpr Mat3 XYZ_TO_LMS = {{{0.818933f, 0.36186674f, -0.12885971f},
                              {0.032984544f, 0.9293119f, 0.03614564f},
                              {0.0482003f, 0.26436627f, 0.6338517f}}};
constexpr Mat3 LMS_TO_XYZ = {{{1.2270138f, -0.5578f, 0.28125614f},
                              {-0.04058018f, 1.1122569f, -0.07167668f},
                              {-0.07638128f, -0.42148197f, 1.5861632f}}};

// Cube roots of LMS to L, a, b.
constexpr Mat3 LMS_TO_LAB = {{{EDIT_LMS_TO_LAB_0}, {EDIT_LMS_TO_LAB_1}, {EDIT_LMS_TO_LAB_2}}};
// Serves oklab_to_xyz and linear_srgb_from_oklab; the edit route has its own inverse, so changing
// a digit here does not reach it.
constexpr Mat3 LAB_TO_LMS = {{{1.0f, 0.39633778f, 0.21580376f},
                              {1.0f, -0.105561346f, -0.06385417f},
                              {1.0f, -0.089484185f, -1.2914855f}}};

// Oklab directly from linear sRGB.
constexpr Mat3 SRGB_TO_LMS = {{{EDIT_SRGB_TO_LMS_0}, {EDIT_SRGB_TO_LMS_1}, {EDIT_SRGB_TO_LMS_2}}};
constexpr Mat3 LMS_TO_SRGB = {{{4.0767417f, -3.3077116f, 0.23096994f},
                               {-1.268438f, 2.6097574f, -0.34131938f},
                               {-0.0041960864f, -0.7034186f, 1.7076147f}}};

// The edit space's inverse, rounded differently in three places.
constexpr Mat3 EDIT_LAB_TO_LMS = {{{EDIT_LAB_TO_LMS_0}, {EDIT_LAB_TO_LMS_1}, {EDIT_LAB_TO_LMS_2}}};
constexpr Mat3 EDIT_LMS_TO_SRGB = {{{EDIT_LMS_TO_SRGB_0}, {EDIT_LMS_TO_SRGB_1}, {EDIT_LMS_TO_SRGB_2}}};

// IEC 61966-2-1.
constexpr Mat3 SRGB_TO_XYZ = {{{0.4124564f, 0.3575761f, 0.1804375f},
                               {0.2126729f, 0.7151522f, 0.072175f},
                               {0.0193339f, 0.119192f, 0.9503041f}}};
constexpr Mat3 XYZ_TO_SRGB = {{{3.240455f, -1.5371388f, -0.49853155f},
                               {-0.9692664f, 1.8760109f, 0.04155608f},
                               {0.05564342f, -0.20402585f, 1.0572252f}}};

static_assert(EDIT_ASYMPTOTE == EDIT_MIDGRAY * EDIT_SHOULDER, "the shoulder's asymptote is 8 mid-greys");
// The product is taken in double and rounded once, so the literal must equal that result to the
// last bit.
static_assert(EDIT_DECODE_CAP == static_cast<float>(static_cast<double>(EDIT_ASYMPTOTE) * 0.999),
              "the decode's cap is the asymptote x 0.999");

// cbrt accepts negative LMS, which colours outside the gamut can produce, and keeps the sign;
// cubing in lms_from_lab restores it.
Vec3 lab_from_lms(const Vec3& lms) {
  return mul(LMS_TO_LAB, Vec3{std::cbrt(lms[0]), std::cbrt(lms[1]), std::cbrt(lms[2])});
}

Vec3 lms_from_lab(const Mat3& lab_to_lms, const Vec3& lab) {
  const Vec3 p = mul(lab_to_lms, lab);
  return {p[0] * p[0] * p[0], p[1] * p[1] * p[1], p[2] * p[2] * p[2]};
}

}  // namespace

Vec3 xyz_to_oklab(const Vec3& xyz) { return lab_from_lms(mul(XYZ_TO_LMS, xyz)); }
Vec3 oklab_to_xyz(const Vec3& lab) { return mul(LMS_TO_XYZ, lms_from_lab(LAB_TO_LMS, lab)); }

Vec3 linear_srgb_to_xyz(const Vec3& rgb) { return mul(SRGB_TO_XYZ, rgb); }
Vec3 xyz_to_linear_srgb(const Vec3& xyz) { return mul(XYZ_TO_SRGB, xyz); }

Vec3 oklab_from_linear_srgb(const Vec3& rgb) { return lab_from_lms(mul(SRGB_TO_LMS, rgb)); }
Vec3 linear_srgb_from_oklab(const Vec3& lab) { return mul(LMS_TO_SRGB, lms_from_lab(LAB_TO_LMS, lab)); }

// Clips channels one by one, so a colour outside sRGB can change hue here. Nothing in this path
// compresses its chroma first.
std::array<std::uint8_t, 3> oklab_to_srgb(const Vec3& lab) {
  const Vec3 rgb = linear_srgb_from_oklab(lab);
  std::array<std::uint8_t, 3> out{};
  for (int c = 0; c < 3; ++c) {
    const float linear = std::fmin(std::fmax(rgb[c], 0.0f), 1.0f);  // NaN reads as 0
    const float code = std::round(gamut::srgb_encode(linear) * 255.0f);
    // The second clamp keeps the value inside 0 to 255 before the cast, where converting a float
    // that does not fit would be undefined.
    out[c] = static_cast<std::uint8_t>(std::fmin(std::fmax(code, 0.0f), 255.0f));
  }
  return out;
}

float edit_encode(float linear) {
  const float v = std::fmax(linear, 0.0f);
  // Mid-grey 0.184 rolls to 0.184 / 1.125, the gain of 1.125 cancels that, and the rescaling puts
  // it at 0.18. Large inputs approach 1.472 x 1.125 / 0.184 x 0.18 = 1.62, so the transfer also
  // receives values above 1.
  const float rolled = v / (v / EDIT_ASYMPTOTE + 1.0f);
  const float y = rolled * EDIT_ROLL_GAIN / EDIT_MIDGRAY * EDIT_DISPLAY_MIDGRAY;
  return gamut::srgb_encode(y);
}

float edit_decode(float encoded) {
  const float y = gamut::srgb_decode(std::fmax(encoded, 0.0f));
  const float u = y / EDIT_DISPLAY_MIDGRAY * EDIT_MIDGRAY / EDIT_ROLL_GAIN;
  // At the asymptote the division below would be by zero. The cap leaves a denominator of about
  // 0.001, which limits the decoded value to roughly 1470.
  const float w = std::fmin(u, EDIT_DECODE_CAP);
  return w / (1.0f - w / EDIT_ASYMPTOTE);
}

// Takes scene-linear values through edit_encode first, unlike oklab_from_linear_srgb, so the two
// give different coordinates for the same colour.
Vec3 linear_srgb_to_oklab(const Vec3& rgb) {
  return lab_from_lms(mul(SRGB_TO_LMS, Vec3{edit_encode(rgb[0]), edit_encode(rgb[1]), edit_encode(rgb[2])}));
}

// Inverse of linear_srgb_to_oklab for channels under the decode cap. Channels that come out
// negative decode from 0, so edits that leave the gamut lose that part.
Vec3 oklab_to_linear_scaled(const Vec3& lab) {
  const Vec3 rgb = mul(EDIT_LMS_TO_SRGB, lms_from_lab(EDIT_LAB_TO_LMS, lab));
  return {edit_decode(rgb[0]), edit_decode(rgb[1]), edit_decode(rgb[2])};
}

}  // namespace talvane::gamut
