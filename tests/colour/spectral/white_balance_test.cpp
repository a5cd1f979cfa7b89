/*
 * Exercises the two-way conversion between a light's temperature and tint and the RGB gains that
 * balance it. Forward, green is held at 1 unless blue would pass 3, and temperatures are held to
 * 1800 to 12000 K. Backward, the light is placed along and beside the locus within the same
 * temperatures, with a fixed answer for gains that describe no light. The geometry underneath and
 * the short labels made from temperatures are checked on their own.
 */
#include "spectral/white_balance.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "spectral/illuminant.hpp"

namespace talvane::spectral {
namespace {

TEST(WhiteBalance, GainsOfTemperatures) {
  struct Case {
    float temperature;
    Vec3 gains;
  };
  const Case cases[] = {
      {2700.0f, {0.734f, 1.0f, 2.360f}},
      {6500.0f, {1.013f, 1.0f, 0.739f}},
      // The blue gain would pass 3: all three are scaled so that it is 3.
      {1800.0f, {0.243f, 0.485f, 3.0f}},
  };
  for (const auto& c : cases) {
    const Vec3 g = gains_from_temperature_tint(c.temperature, 0.0f);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(g[i], c.gains[i], 1e-3) << c.temperature << " channel " << i;
  }
  EXPECT_EQ(gains_from_temperature_tint(1800.0f, 0.0f)[2], 3.0f);
  EXPECT_EQ(gains_from_temperature_tint(6500.0f, 40.0f)[1], 1.0f);
}

TEST(WhiteBalance, TemperaturesOutsideTheRangeActAsItsEnds) {
  EXPECT_EQ(gains_from_temperature_tint(1000.0f, 10.0f), gains_from_temperature_tint(1800.0f, 10.0f));
  EXPECT_EQ(gains_from_temperature_tint(30000.0f, -10.0f), gains_from_temperature_tint(12000.0f, -10.0f));
  // NaN answers as the low end, 1800 K. The comparison is exact, which a NaN gain would fail, as
  // NaN equals nothing.
  EXPECT_EQ(gains_from_temperature_tint(std::numeric_limits<float>::quiet_NaN(), 0.0f),
            gains_from_temperature_tint(1800.0f, 0.0f));
}

TEST(WhiteBalance, GainsConvertBackToTemperatureAndTint) {
  struct Case {
    float temperature;
    float tint;
  };
  const Case cases[] = {{2700, 0}, {6500, 0}, {3200, 25}, {5000, -40}, {9000, 150}, {4300, -150}, {11000, 5}};
  for (const auto& c : cases) {
    const TemperatureTint back = temperature_tint_from_gains(gains_from_temperature_tint(c.temperature, c.tint));
    EXPECT_NEAR(back.temperature, c.temperature, 1.0) << c.temperature << "/" << c.tint;
    EXPECT_NEAR(back.tint, c.tint, 1e-3) << c.temperature << "/" << c.tint;
  }
}

TEST(WhiteBalance, TemperatureAndTintOfGains) {
  // D50 itself lies on the green side of the locus.
  const TemperatureTint unity = temperature_tint_from_gains({1.0f, 1.0f, 1.0f});
  EXPECT_NEAR(unity.temperature, 4998.0f, 1.0f);
  EXPECT_NEAR(unity.tint, 16.0f, 0.5f);

  struct Case {
    Vec3 gains;
    float temperature;
    float tint;
  };
  // These gains describe no finite light, so a fixed 5003 K with tint 16 comes back, compared
  // exactly. The unit gains above must land within 1 K of 4998, so the two answers cannot be
  // confused.
  const Case degenerate[] = {
      {{1.0f, 0.0f, 1.0f}, 5003.0f, 16.0f},
      {{1.0f, 5e-11f, 1.0f}, 5003.0f, 16.0f},
      // A zero red or blue gain makes the light infinite.
      {{0.0f, 1.0f, 1.0f}, 5003.0f, 16.0f},
      {{1.0f, 1.0f, 0.0f}, 5003.0f, 16.0f},
      {{std::numeric_limits<float>::quiet_NaN(), 1.0f, 1.0f}, 5003.0f, 16.0f},
  };
  for (const auto& c : degenerate) {
    const TemperatureTint r = temperature_tint_from_gains(c.gains);
    EXPECT_EQ(r.temperature, c.temperature) << c.gains[0] << " " << c.gains[1] << " " << c.gains[2];
    EXPECT_EQ(r.tint, c.tint);
  }

  // Extreme lights are clamped into the range, never reported.
  const TemperatureTint warm = temperature_tint_from_gains({0.05f, 1.0f, 40.0f});
  const TemperatureTint green = temperature_tint_from_gains({3.0f, 1.0f, 3.0f});
  EXPECT_EQ(warm.temperature, 1800.0f);
  EXPECT_EQ(green.tint, 150.0f);
  const TemperatureTint blue = temperature_tint_from_gains({3.0f, 1.0f, 0.2f});
  EXPECT_EQ(blue.temperature, 12000.0f);
}

TEST(WhiteBalance, LocusNormalIsAUnitVectorAcrossTheLocus) {
  // Away from the knots of the locus fit (2222 K, 4000 K), where its direction jumps.
  for (double t : {1900.0, 3000.0, 5000.0, 6500.0, 11000.0}) {
    const UvPoint n = planckian_normal_uv(t);
    EXPECT_NEAR(std::hypot(n.u, n.v), 1.0, 1e-12) << t;
    EXPECT_GT(n.v, 0.0) << "positive tints lie towards larger v";
    // Perpendicular to the locus's direction.
    const XyPoint a = planckian_xy(t - 1.0), b = planckian_xy(t + 1.0);
    // CIE 1960 (u, v) from (x, y), worked out here so that the normal is held against a direction
    // taken from the locus 1 K to either side.
    const auto uv = [](XyPoint p) {
      const double d = 12.0 * p.y - 2.0 * p.x + 3.0;
      return UvPoint{4.0 * p.x / d, 6.0 * p.y / d};
    };
    const UvPoint ua = uv(a), ub = uv(b);
    const double du = ub.u - ua.u, dv = ub.v - ua.v;
    EXPECT_NEAR((n.u * du + n.v * dv) / std::hypot(du, dv), 0.0, 1e-4) << t;
    EXPECT_EQ(locus_distance2(t, uv(planckian_xy(t))), 0.0);
  }
}

TEST(WhiteBalance, TemperatureLabels) {
  struct Case {
    float temperature;
    const char* label;
  };
  // Temperatures go to the nearest 25 K, halves upwards: 5012.5 / 25 = 200.5 gives 5025, while
  // 3987.4 gives 3975. The prefix follows the rounded value, D from 4000 K and BB below, so 3990
  // is D4000.
  const Case cases[] = {
      {4990.0f, "D50"},     {5000.0f, "D50"},     {5500.0f, "D55"},  {6490.0f, "D65"},    {7500.0f, "D75"},
      {5012.5f, "D5025"},   {3990.0f, "D4000"},   {3980.0f, "BB3975"}, {20000.0f, "D12000"}, {1000.0f, "BB1800"},
      {3987.4f, "BB3975"},  {3987.5f, "D4000"},   {6000.0f, "D6000"},
  };
  for (const auto& c : cases) EXPECT_EQ(temperature_label(c.temperature), c.label) << c.temperature;
}

TEST(WhiteBalance, EveryLabelNamesALightTheParserAccepts) {
  // Steps of 7 K fall at changing distances from the 25 K roundings, and the sweep starts below
  // 1800 K and ends above 12000 K so that clamped labels are parsed too.
  for (float t = 1500.0f; t <= 12500.0f; t += 7.0f) {
    const auto parsed = spectral::Illuminant::parse(temperature_label(t));
    EXPECT_TRUE(parsed.has_value()) << t << ": " << parsed.error();
  }
}

}  // namespace
}  // namespace talvane::spectral
