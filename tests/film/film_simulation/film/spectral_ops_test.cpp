/*
 * Tests the steps from dye amounts to integrated light: dye amounts become spectral density,
 * density becomes transmitted light, and light is summed against three response columns. Many
 * results are compared exactly with a plain loop written in the test, so the order of the float
 * operations is part of what is fixed. The last test feeds wrongly shaped buffers and expects the
 * process to stop with a given message.
 */
#include "film_simulation/film/spectral_ops.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "spectral/transmittance.hpp"

namespace talvane::film_simulation {
namespace {

constexpr std::size_t kBands = 81;

// The three dye columns rise, fall and oscillate with the band, so a swapped column or a
// transposed layout changes the sums.
struct Dyes {
  std::vector<float> cd = std::vector<float>(kBands * 3);
  std::vector<float> base = std::vector<float>(kBands);
  Dyes() {
    for (std::size_t j = 0; j < kBands; ++j) {
      cd[3 * j] = 0.1f + 0.01f * static_cast<float>(j);
      cd[3 * j + 1] = 0.7f - 0.005f * static_cast<float>(j);
      cd[3 * j + 2] = std::sin(0.1f * static_cast<float>(j));
      base[j] = 0.05f + 0.001f * static_cast<float>(j);
    }
  }
  DyeModel model(float factor) const { return {{kBands, 3, cd}, base, factor}; }
};

TEST(SpectralOpsTest, CmyToSpectralSumsInFixedOrderPerPixel) {
  const Dyes d;
  // 2 x 3 pixels of four channels: the fourth is ignored.
  std::vector<float> dyes(2 * 3 * 4);
  for (std::size_t i = 0; i < dyes.size(); ++i) dyes[i] = 0.3f * static_cast<float>(i % 7) - 0.4f;
  // Prefilled with -1 so that an unwritten value does not look like a zero density.
  std::vector<float> out(2 * 3 * kBands, -1.0f);
  cmy_to_spectral({2, 3, 4, dyes}, d.model(0.4f), {2, 3, kBands, out});
  for (std::size_t p = 0; p < 6; ++p) {
    const float c = dyes[4 * p], m = dyes[4 * p + 1], ye = dyes[4 * p + 2];
    for (std::size_t j = 0; j < kBands; ++j) {
      // Float addition is not associative, so the grouping matters: another order or a fused
      // multiply-add may change the last bit and break the exact comparison.
      const float expected = ((d.cd[3 * j] * c + d.cd[3 * j + 1] * m) + d.cd[3 * j + 2] * ye) + 0.4f * d.base[j];
      ASSERT_EQ(out[p * kBands + j], expected) << p << " " << j;
    }
  }
}

TEST(SpectralOpsTest, TransmittanceBranches) {
  using spectral::transmittance_from_density;
  EXPECT_EQ(transmittance_from_density(0.0f), 1.0f);
  EXPECT_EQ(transmittance_from_density(-0.5f), 1.0f);
  EXPECT_EQ(transmittance_from_density(4.0f), ::powf(10.0f, -4.0f));
  const float below = std::nextafter(4.0f, 0.0f);
  const std::vector<float>& t = *spectral::TRANSMITTANCE_TABLE;
  // The table has 1024 steps per unit of density. The float just below 4 maps to 4095.99976, so
  // the lookup blends entries 4095 and 4096 with f = 0.99976; from 4.0 on, the power is computed
  // directly.
  const float f = below * 1024.0f - 4095.0f;
  EXPECT_EQ(transmittance_from_density(below), t[4095] + (t[4096] - t[4095]) * f);
  EXPECT_NEAR(transmittance_from_density(1.0f), 0.1f, 1e-6f);
}

TEST(SpectralOpsTest, DensityToLightZeroesNanBandsAndWorksInPlace) {
  std::vector<float> density(2 * kBands);
  std::vector<float> light(kBands);
  for (std::size_t j = 0; j < kBands; ++j) {
    density[j] = 0.01f * static_cast<float>(j);
    // The second pixel runs from 5 down to 1 and so crosses the table's end at 4.
    density[kBands + j] = 5.0f - 0.05f * static_cast<float>(j);
    light[j] = 1.0f + 0.1f * static_cast<float>(j);
  }
  density[17] = std::numeric_limits<float>::quiet_NaN();
  light[30] = std::numeric_limits<float>::infinity();
  density[kBands + 30] = 0.0f;  // inf · 1 stays inf, not a number only from NaN
  // Computed before the call, because density is both input and output there and its old values
  // are lost.
  std::vector<float> expected(density.size());
  for (std::size_t i = 0; i < density.size(); ++i) {
    const float v = spectral::transmittance_from_density(density[i]) * light[i % kBands];
    expected[i] = std::isnan(v) ? 0.0f : v;
  }
  density_to_light({1, 2, kBands, density}, light, {1, 2, kBands, density});
  EXPECT_EQ(density[17], 0.0f);
  EXPECT_GT(density[16], 0.0f);
  EXPECT_EQ(density, expected);
}

TEST(SpectralOpsTest, IntegrateSpectraScalesEachFinishedSum) {
  std::vector<float> ones(kBands, 1.0f);
  std::vector<float> responses(kBands * 3, 1.0f);
  const std::vector<float> out = integrate_spectra({1, 1, kBands, ones}, {kBands, 3, responses}, 0.5f);
  // 81 bands of 1 x 1 sum to 81, and the factor 0.5 gives 40.5 per column.
  EXPECT_EQ(out, (std::vector<float>{40.5f, 40.5f, 40.5f}));

  // Ascending band order in single precision: a large first term swallows the rest.
  std::vector<float> spectrum(kBands, 1.0f);
  // Floats near 1e8 are 8 apart, so each added 1 is rounded away and the sum stays 1e8. Adding the
  // ones first would give 100000080.
  spectrum[0] = 1e8f;
  const std::vector<float> big = integrate_spectra({1, 1, kBands, spectrum}, {kBands, 3, responses}, 1.0f);
  float expected = 0.0f;
  for (float v : spectrum) expected += v;
  EXPECT_EQ(big[0], expected);
}

using SpectralOpsDeathTest = ::testing::Test;

// GoogleTest runs suites whose name ends in DeathTest before the others. Each failing call dies in
// a child process, so the later checks still run; the message is a regular expression, hence the
// escaped brackets.
TEST_F(SpectralOpsDeathTest, ShapeContractsStopWithTheirMessages) {
  const Dyes d;
  std::vector<float> dyes(2 * 3 * 3);
  std::vector<float> short_out(2 * 3 * 80);
  EXPECT_DEATH(cmy_to_spectral({2, 3, 3, dyes}, d.model(1.0f), {2, 3, 80, short_out}),
               "Output buffer size mismatch: expected 2×3×81, got \\[2, 3, 80\\]");
  std::vector<float> base80(80);
  // Base and output are both short here, yet the base message is expected, so that check has to
  // come before the output check.
  EXPECT_DEATH(cmy_to_spectral({2, 3, 3, dyes}, {{kBands, 3, d.cd}, base80, 1.0f}, {2, 3, 80, short_out}),
               "Base density must have 81 wavelengths");
  // The density and the output agree on 80 bands and are still refused: the count of 81 is fixed,
  // not taken from the density's shape.
  EXPECT_DEATH(cmy_to_spectral({2, 3, 3, dyes}, {{80, 3, d.cd}, d.base, 1.0f}, {2, 3, 80, short_out}),
               "Channel density must be 81 wavelengths by CMY");
  std::vector<float> spectra(kBands);
  std::vector<float> r80(80 * 3);
  EXPECT_DEATH(integrate_spectra({1, 1, kBands, spectra}, {80, 3, r80}, 1.0f),
               "CMFs must have same number of wavelengths as light");
  std::vector<float> r4(kBands * 4);
  EXPECT_DEATH(integrate_spectra({1, 1, kBands, spectra}, {kBands, 4, r4}, 1.0f),
               "CMFs must have 3 columns");
}

}  // namespace
}  // namespace talvane::film_simulation
