/*
 * Tests the 380-780 nm wavelength grid, the CIE 1931 observer table laid out on it, and the white
 * points of illuminants. Table rows are bands and columns are x̄, ȳ, z̄, so one band index serves
 * both the grid and the table. Fixed white points are compared exactly. Parametric ones are
 * compared within a tolerance against the Planckian or daylight locus, because they are integrated
 * from a spectrum.
 */
#include "spectral/color_matching.hpp"

#include <gtest/gtest.h>

#include "spectral/white_balance.hpp"

namespace talvane::spectral {
namespace {


TEST(ColorMatching, GridIsFiveNanometresFrom380) {
  // Both ends count: (780 - 380) / 5 + 1 = 81. Band i lies at 380 + 5 * i nm, so band 35 is 555
  // nm.
  EXPECT_EQ(WAVELENGTHS.size(), 81u);
  EXPECT_EQ(WAVELENGTHS[0], 380.0f);
  EXPECT_EQ(WAVELENGTHS[35], 555.0f);
  EXPECT_EQ(WAVELENGTHS[80], 780.0f);
}

TEST(ColorMatching, TableHoldsTheTabulatedObserver) {
  struct Row {
    std::size_t band;
    Vec3 xyz;
  };
  const Row rows[] = {
      {0, {0.001368f, 0.000039f, 0.006450f}},   // 380 nm
      {35, {0.512050f, 1.0f, 0.005750f}},       // 555 nm
      {44, {1.062200f, 0.631000f, 0.000800f}},  // 600 nm
      {80, {0.000042f, 0.000015f, 0.0f}},       // 780 nm
  };
  const BandTable cmf = cie1931_cmfs();
  for (const auto& r : rows)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(cmf[r.band][c], r.xyz[c]) << "band " << r.band << " column " << c;
  for (std::size_t i = 0; i < BAND_COUNT; ++i) {
    EXPECT_GE(cmf[i][0], 0.0f);
    EXPECT_LE(cmf[i][1], 1.0f) << "ȳ peaks at 555 nm";
    // Band 54 is 380 + 54 * 5 = 650 nm; the check after the loop pins band 53, 645 nm, as the last
    // non-zero z̄.
    if (i >= 54) EXPECT_EQ(cmf[i][2], 0.0f) << "z̄ vanishes from 650 nm, band " << i;
  }
  EXPECT_GT(cmf[53][2], 0.0f);
}

TEST(ColorMatching, EveryCallBuildsAnEqualIndependentTable) {
  BandTable a = cie1931_cmfs();
  const BandTable b = cie1931_cmfs();
  EXPECT_EQ(a, b);
  // Spoils the 555 nm peak in one copy; a fresh call must still give 1, which fails if calls hand
  // out shared storage.
  a[35][1] = 0.0f;
  EXPECT_EQ(cie1931_cmfs()[35][1], 1.0f);
}

TEST(ColorMatching, NamedWhitePointsAreTheFixedValues) {
  struct Case {
    Illuminant::Kind kind;
    Chromaticity xy;
  };
  const Case cases[] = {
      {Illuminant::Kind::D55, {0.33242f, 0.34743f}},    {Illuminant::Kind::D50, {0.34567f, 0.35851f}},
      {Illuminant::Kind::D65, {0.31271f, 0.32902f}},    {Illuminant::Kind::T, {0.45073f, 0.40805f}},
      {Illuminant::Kind::ThKg3L, {0.42006f, 0.40895f}}, {Illuminant::Kind::K75p, {0.31524f, 0.33285f}},
      {Illuminant::Kind::D75, {0.29902f, 0.31485f}},
  };
  for (const auto& c : cases) EXPECT_EQ(illuminant_white_point(Illuminant::named(c.kind)), c.xy) << int(c.kind);
}

TEST(ColorMatching, ParametricWhitePointsComeFromTheirSpectra) {
  // A blackbody lies on the Planckian locus (Kim et al.'s fit is good to about 3e-4 at
  // 2000 K), a daylight source on the CIE daylight locus.
  for (std::uint32_t kelvin : {2000u, 3200u, 6500u, 10000u}) {
    const Chromaticity w = illuminant_white_point(Illuminant::blackbody(kelvin));
    const XyPoint locus = planckian_xy(kelvin);
    EXPECT_NEAR(w.x, locus.x, 4e-4) << kelvin;
    EXPECT_NEAR(w.y, locus.y, 4e-4) << kelvin;
  }
  for (std::uint32_t kelvin : {4000u, 6500u, 9000u}) {
    // The cubes below need a double: 4000^3 is 6.4e10, which would wrap in 32-bit unsigned
    // arithmetic.
    const double t = kelvin;
    // The CIE daylight locus has two cubics in 1 / T that change over at 7000 K; 9000 K exercises
    // the second. At 6500 K the first gives xd = 0.3128, and the parabola then gives yd = 0.3292.
    const double xd = kelvin <= 7000 ? -4.6070e9 / (t * t * t) + 2.9678e6 / (t * t) + 99.11 / t + 0.244063
                                     : -2.0064e9 / (t * t * t) + 1.9018e6 / (t * t) + 247.48 / t + 0.237040;
    const double yd = -3.0 * xd * xd + 2.870 * xd - 0.275;
    const Chromaticity w = illuminant_white_point(Illuminant::daylight(kelvin));
    EXPECT_NEAR(w.x, xd, 2e-4) << kelvin;
    EXPECT_NEAR(w.y, yd, 2e-4) << kelvin;
  }
  // Neither equals the fixed D65 entry, which is not computed.
  EXPECT_NE(illuminant_white_point(Illuminant::daylight(6500)), illuminant_white_point(Illuminant::named(Illuminant::Kind::D65)));
}

}  // namespace
}  // namespace talvane::spectral
