/*
 * Checks CAM16 against known figures, then its UCS form as a round trip and for rising lightness.
 * Two XYZ scales are in use: xyz_to_cam16 and cam16_to_xyz take white at Y = 100 with explicit
 * viewing conditions, while the UCS functions take white at Y = 1.
 */
#include "gamut/cam16.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "gamut/oklab.hpp"

namespace talvane::gamut {
namespace {

TEST(Cam16, ViewingConditionsOfTheProgram) {
  const Cam16Viewing& v = *CAM16_VIEWING;
  // With L_A 64 and an average surround, D = 1 - exp(-(64 + 42) / 92) / 3.6 = 0.9122.
  EXPECT_NEAR(v.d, 0.9122363f, 1e-6f);
  EXPECT_FLOAT_EQ(v.white_xyz[0], 95.045596f);
  EXPECT_FLOAT_EQ(v.white_xyz[2], 108.90577f);
  EXPECT_NEAR(v.f_l, 0.6840f, 1e-4f);  // L_A 64: 0.1 · 320^(1/3)
  EXPECT_FLOAT_EQ(v.n, 0.2f);
  EXPECT_FLOAT_EQ(v.z, 1.48f + std::sqrt(0.2f));
}

TEST(Cam16, PublishedExample) {
  // Li et al. (2017) test colour under average surround, L_A 318.31, Y_b 20.
  const Cam16Viewing v = make_cam16_viewing({95.05f, 100.0f, 108.88f}, 318.31f, 20.0f, 1.0f, 0.69f, 1.0f);
  const Cam16Correlates c = xyz_to_cam16({19.01f, 20.00f, 21.78f}, v);
  EXPECT_NEAR(c.lightness, 41.7312f, 1e-3f);
  EXPECT_NEAR(c.chroma, 0.1034f, 5e-4f);
  EXPECT_NEAR(c.hue_degrees, 217.07f, 0.1f);  // a near-neutral colour: the hue is sensitive
  EXPECT_NEAR(c.colourfulness, 0.1074f, 5e-4f);
  // The inverse needs the same viewing conditions as the forward call, or it would return another
  // colour.
  const Vec3 back = cam16_to_xyz(c, v);
  EXPECT_NEAR(back[0], 19.01f, 2e-3f);
  EXPECT_NEAR(back[1], 20.00f, 2e-3f);
  EXPECT_NEAR(back[2], 21.78f, 2e-3f);
}

TEST(Cam16, WhiteHasUcsLightnessOneHundred) {
  const Vec3 ucs = xyz_to_cam16_ucs({0.95045596f, 1.0f, 1.0890577f});
  EXPECT_NEAR(ucs[0], 100.0f, 1e-3f);
  // The illuminant is not discounted (D < 1), so white keeps a little colourfulness.
  EXPECT_LT(std::hypot(ucs[1], ucs[2]), 2.0f);
}

TEST(Cam16, UcsRoundTripsInsideAndOutsideTheGamut) {
  // Black, the primaries, colours with negative components and colours brighter than white, where
  // a plain power or division could give NaN.
  const Vec3 colours[] = {
      {0.0f, 0.0f, 0.0f},   {1.0f, 1.0f, 1.0f},    {0.184f, 0.184f, 0.184f}, {1.0f, 0.0f, 0.0f},
      {0.0f, 1.0f, 0.0f},   {0.0f, 0.0f, 1.0f},    {0.9f, 0.6f, 0.05f},      {0.001f, 0.002f, 0.0005f},
      {1.4f, -0.2f, 0.1f},  {-0.05f, 0.3f, 1.2f},  {3.0f, 2.5f, 2.0f},
  };
  for (const Vec3& rgb : colours) {
    const Vec3 xyz = linear_srgb_to_xyz(rgb);
    const Vec3 back = cam16_ucs_to_xyz(xyz_to_cam16_ucs(xyz));
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(std::isfinite(back[i])) << rgb[0] << " " << rgb[1] << " " << rgb[2];
      // The fixed 2e-5 is what leaves a tolerance at black, where the relative part is zero.
      EXPECT_NEAR(back[i], xyz[i], std::abs(xyz[i]) * 1e-3f + 2e-5f) << rgb[0] << " " << rgb[1] << " " << rgb[2];
    }
  }
}

TEST(Cam16, UcsLightnessGrowsWithLuminance) {
  float previous = -1.0f;
  // The last grey is twice as bright as white: lightness goes on rising past 100 and is not
  // clamped.
  for (float y : {0.001f, 0.01f, 0.05f, 0.2f, 0.5f, 1.0f, 2.0f}) {
    const Vec3 ucs = xyz_to_cam16_ucs({0.95045596f * y, y, 1.0890577f * y});
    EXPECT_GT(ucs[0], previous) << y;
    previous = ucs[0];
  }
}

}  // namespace
}  // namespace talvane::gamut
