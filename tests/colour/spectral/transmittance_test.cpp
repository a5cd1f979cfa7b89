/*
 * Checks the lookup that turns an optical density into a transmittance of ten to the minus
 * density. The table's spacing and ends come first, then exact reads on, between and beyond its
 * entries, then closeness to the power function along the range. Densities below 0 read as 1, and
 * NaN stays NaN.
 */
#include "spectral/transmittance.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace talvane::spectral {
namespace {

TEST(Transmittance, TableHoldsPowersOfTenPerThousandTwentyFourth) {
  const std::vector<float>& t = *TRANSMITTANCE_TABLE;
  ASSERT_EQ(t.size(), 4097u);
  EXPECT_EQ(t[0], 1.0f);
  EXPECT_EQ(t[1024], ::powf(10.0f, -1.0f));
  EXPECT_EQ(t[4096], ::powf(10.0f, -4.0f));
  for (std::size_t i = 1; i < t.size(); ++i) ASSERT_LT(t[i], t[i - 1]) << i;
  EXPECT_EQ(&*TRANSMITTANCE_TABLE, &t) << "one table per process";
}

TEST(Transmittance, ReadsTheTableBetweenZeroAndFour) {
  const std::vector<float>& t = *TRANSMITTANCE_TABLE;
  const float inf = std::numeric_limits<float>::infinity();
  // The largest float under 4 is 4 - 2^-22, which is position 4096 - 2^-12 in a table of 1024
  // steps per unit, so the last case blends entries 4095 and 4096 with weight 0.999755859375.
  const float below_four = std::nextafter(4.0f, 0.0f);
  struct Case {
    float density;
    float expected;
  };
  const Case cases[] = {
      {0.0f, 1.0f},
      {-0.5f, 1.0f},
      {-inf, 1.0f},
      {1.0f, t[1024]},
      {4.0f, ::powf(10.0f, -4.0f)},
      {4.0f, t[4096]},
      {6.0f, ::powf(10.0f, -6.0f)},
      {inf, 0.0f},
      {0.5f / 1024.0f, (t[1] - t[0]) * 0.5f + t[0]},
      {below_four, (t[4096] - t[4095]) * 0.999755859375f + t[4095]},
  };
  for (const auto& c : cases) EXPECT_EQ(transmittance_from_density(c.density), c.expected) << c.density;
  EXPECT_TRUE(std::isnan(transmittance_from_density(std::numeric_limits<float>::quiet_NaN())));
}

TEST(Transmittance, FollowsTenToTheMinusDensity) {
  for (float d = 0.001f; d < 4.0f; d += 0.0137f) {
    const float expected = std::pow(10.0f, -d);
    EXPECT_NEAR(transmittance_from_density(d), expected, expected * 2e-6f) << d;
  }
}

}  // namespace
}  // namespace talvane::spectral
