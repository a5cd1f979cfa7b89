/*
 * Checks the Oklab conversions from linear sRGB and from XYZ, the clamped 8-bit output, and the
 * edit space, which puts a shoulder and the sRGB curve on linear values before they are edited.
 * Each direction is tested against known colours or against its own inverse. The colour round
 * trips use absolute tolerances for display values and mainly relative ones for the edit space,
 * whose inputs go far above 1.
 */
#include "gamut/oklab.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "gamut/srgb_transfer.hpp"

namespace talvane::gamut {
namespace {

void expect_near(const Vec3& a, const Vec3& b, float tolerance, const char* what) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], tolerance) << what << " component " << i;
}

TEST(Oklab, PublishedReferenceColours) {
  // Ottosson's table of XYZ (D65) against Oklab, to three decimals.
  struct Case {
    Vec3 xyz;
    Vec3 lab;
  };
  const Case cases[] = {
      {{0.950f, 1.000f, 1.089f}, {1.000f, 0.000f, 0.000f}},
      {{1.000f, 0.000f, 0.000f}, {0.450f, 1.236f, -0.019f}},
      {{0.000f, 1.000f, 0.000f}, {0.922f, -0.671f, 0.263f}},
      {{0.000f, 0.000f, 1.000f}, {0.153f, -1.415f, -0.449f}},
  };
  // The table is rounded to three decimals, which alone allows an error of 5e-4.
  for (const auto& c : cases) expect_near(xyz_to_oklab(c.xyz), c.lab, 6e-4f, "xyz to oklab");
}

TEST(Oklab, WhiteIsLightnessOne) {
  expect_near(oklab_from_linear_srgb({1.0f, 1.0f, 1.0f}), {1.0f, 0.0f, 0.0f}, 1e-4f, "from linear sRGB");
  expect_near(xyz_to_oklab(linear_srgb_to_xyz({1.0f, 1.0f, 1.0f})), {1.0f, 0.0f, 0.0f}, 2e-4f, "through XYZ");
}

TEST(Oklab, ConversionsRoundTrip) {
  for (float r : {0.0f, 0.05f, 0.4f, 1.0f})
    for (float g : {0.0f, 0.2f, 0.9f})
      for (float b : {0.0f, 0.6f, 1.0f}) {
        const Vec3 rgb = {r, g, b};
        expect_near(linear_srgb_from_oklab(oklab_from_linear_srgb(rgb)), rgb, 2e-5f, "linear sRGB form");
        // Looser than the direct form, as four conversions add up their rounding, and the matrices
        // to and from XYZ come in as well.
        expect_near(xyz_to_linear_srgb(oklab_to_xyz(xyz_to_oklab(linear_srgb_to_xyz(rgb)))), rgb, 2e-4f, "XYZ form");
      }
}

TEST(Oklab, EightBitColours) {
  struct Case {
    Vec3 lab;
    std::array<std::uint8_t, 3> rgb;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Out-of-range lightness clamps to white or black, and a NaN comes out as black instead of an
  // undefined integer conversion.
  const Case cases[] = {
      {{1.0f, 0.0f, 0.0f}, {255, 255, 255}},
      {{0.0f, 0.0f, 0.0f}, {0, 0, 0}},
      {{2.0f, 0.0f, 0.0f}, {255, 255, 255}},  // clamped in linear light
      {{-1.0f, 0.0f, 0.0f}, {0, 0, 0}},
      {{0.6279554f, 0.22486307f, 0.1258463f}, {255, 0, 0}},  // sRGB red
      {{nan, 0.0f, 0.0f}, {0, 0, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(oklab_to_srgb(c.lab), c.rgb) << c.lab[0] << " " << c.lab[1];
}

TEST(OklabEditSpace, EncodeMapsMidGreyAndInvertsExactly) {
  // Mid-grey 0.184 is the value that the encoding places at the sRGB code of 0.18.
  EXPECT_FLOAT_EQ(edit_encode(0.184f), gamut::srgb_encode(0.18f));
  // Negative and NaN inputs encode to zero, so they do not survive a round trip.
  EXPECT_EQ(edit_encode(-1.0f), 0.0f);
  EXPECT_EQ(edit_encode(std::numeric_limits<float>::quiet_NaN()), 0.0f);
  for (float v : {0.0f, 1e-4f, 0.01f, 0.184f, 1.0f, 4.0f, 60.0f}) EXPECT_NEAR(edit_decode(edit_encode(v)), v, v * 2e-4f + 1e-7f) << v;
  // Decoded values at or past the shoulder's asymptote come back as its largest value.
  const float largest = 1.470528f / (1.0f - 1.470528f / 1.472f);
  EXPECT_FLOAT_EQ(edit_decode(10.0f), largest);
  // 1.470528 is 0.999 of the asymptote 1.472, so the divisor is about 0.001 and the result about
  // 1470.5. Float rounding in that small divisor accounts for the rest.
  EXPECT_NEAR(largest, 1470.55f, 0.01f);
  EXPECT_EQ(edit_decode(-0.5f), 0.0f);
}

TEST(OklabEditSpace, ColoursRoundTripThroughTheEditSpace) {
  for (float r : {0.0f, 0.02f, 0.184f, 1.0f, 8.0f})
    for (float g : {0.0f, 0.184f, 3.0f})
      for (float b : {0.01f, 0.5f, 20.0f}) {
        const Vec3 rgb = {r, g, b};
        const Vec3 back = oklab_to_linear_scaled(linear_srgb_to_oklab(rgb));
        // At 20 the tolerance is about 0.02; near zero the fixed 2e-5 takes over.
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(back[i], rgb[i], rgb[i] * 1e-3f + 2e-5f) << r << " " << g << " " << b;
      }
  // A neutral stays neutral.
  const Vec3 grey = linear_srgb_to_oklab({0.184f, 0.184f, 0.184f});
  EXPECT_NEAR(grey[1], 0.0f, 1e-4f);
  EXPECT_NEAR(grey[2], 0.0f, 1e-4f);
}

}  // namespace
}  // namespace talvane::gamut
