/*
 * Checks the rebuilding of dye spectra from a negative's min and mid densities. It covers the
 * Catmull-Rom interpolation, the parametric model that turns donor dyes into dyes and a base
 * density, and the complete fit, which rewrites the dye columns of a profile in place. Synthetic
 * Gaussian dyes serve as input, and NaN marks bands without a measurement.
 */
#include "profile_generator/dye_density.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>

#include "profile_generator/fixture_tree.hpp"

namespace talvane::profile_generator {
namespace {

using fixture::gauss;

TEST(InterpCatmullRom, MeetsThePointsHoldsTheEndsAndFollowsALine) {
  const std::vector<double> x = {0, 1, 2, 3, 4}, line = {1, 3, 5, 7, 9}, bumpy = {0, 2, -1, 4, 0};
  // The first and last entries lie outside the points at 0 to 4 and must return the end values.
  const std::vector<double> grid = {-1.0, 0.0, 1.0, 1.5, 2.25, 3.0, 4.0, 6.0};
  const auto on_line = interp_catmull_rom(grid, x, line);
  EXPECT_EQ(on_line[0], 1.0);
  EXPECT_EQ(on_line[7], 9.0);
  EXPECT_NEAR(on_line[3], 4.0, 1e-12);  // inner intervals of a line stay on it
  EXPECT_NEAR(on_line[4], 5.5, 1e-12);
  const auto through = interp_catmull_rom(grid, x, bumpy);
  // The points sit at x = 0 to 4, so a whole grid value is also the index of its point: grid[5] is
  // 3.0 and must meet bumpy[3], which is 4.
  for (std::size_t i : {1, 2, 5, 6}) EXPECT_EQ(through[i], bumpy[static_cast<std::size_t>(grid[i])]) << grid[i];
  EXPECT_EQ(interp_catmull_rom(grid, std::vector<double>{2.0}, std::vector<double>{5.0}), std::vector<double>(8, 5.0));
}

// Subtracting 0.02 pushes the far tails of each Gaussian below zero, which gives the model
// negative values to cut.
Table gaussian_dyes(std::span<const double> wavelengths) {
  Table dyes(wavelengths.size(), 3);
  const double peaks[] = {660.0, 550.0, 445.0};
  for (std::size_t b = 0; b < wavelengths.size(); ++b)
    for (std::size_t c = 0; c < 3; ++c) dyes(b, c) = gauss(wavelengths[b], peaks[c], 40.0) - 0.02;
  return dyes;
}

TEST(DmidDminModel, AtTheStartTheDyesAreTheDonorsLessTheirCouplers) {
  const std::vector<double> wavelengths = wavelength_grid();
  Table donor = gaussian_dyes(wavelengths);
  // A yellow dye without measurements shows how NaN travels: its own column stays NaN, and so does
  // the base, while the other two dyes remain usable.
  for (std::size_t b = 0; b < BAND_COUNT; ++b) donor(b, 2) = NAN;
  DyeModelParameters x = dye_model_start();
  const DyeModel start = dmid_dmin_model(x, wavelengths, donor);
  x[9] = x[10] = x[11] = x[12] = x[13] = 0.0;  // no coupler bands
  const DyeModel bare = dmid_dmin_model(x, wavelengths, donor);
  for (std::size_t b = 0; b < BAND_COUNT; ++b) {
    for (std::size_t c = 0; c < 2; ++c) {
      EXPECT_EQ(bare.dyes(b, c), std::max(donor(b, c), 0.0)) << b;  // negatives cut, amplitude 1
      // Couplers can only take density away, so the start model never exceeds the one without
      // them.
      EXPECT_LE(start.dyes(b, c), bare.dyes(b, c));
    }
    EXPECT_TRUE(std::isnan(start.dyes(b, 2)));
    EXPECT_TRUE(std::isnan(start.base_density[b]));  // a NaN dye makes the base NaN
  }

  donor = gaussian_dyes(wavelengths);
  x = dye_model_start();
  const DyeModel full = dmid_dmin_model(x, wavelengths, donor);
  // At 380 nm the limit (380/400)^4 is about 0.81, so 0.9 exceeds it and the base there is NaN.
  // Band 10 is 430 nm, where the same expression is about 1.34, so a density remains.
  x[30] = 0.9;  // scatter beyond (380/400)^4 has no density at 380 nm
  const DyeModel strong = dmid_dmin_model(x, wavelengths, donor);
  EXPECT_TRUE(std::isnan(strong.base_density[0]));
  EXPECT_FALSE(std::isnan(strong.base_density[10]));
  EXPECT_GT(full.base_density[0] - full.base_density[80], 0.6);  // about 0.69 of scatter at 380 nm
}

// A negative whose min and mid spectra come from its own (shifted, broadened) dyes.
MeasuredProfile fixture_negative(std::span<const double> wavelengths) {
  MeasuredProfile p;
  p.wavelengths.assign(wavelengths.begin(), wavelengths.end());
  p.dye_density = Table(BAND_COUNT, 5, NAN);
  for (std::size_t b = 0; b < BAND_COUNT; ++b) {
    const double l = wavelengths[b];
    // The skipped bands keep the NaN fill, like a spectrum measured from 400 to 750 nm.
    if (l < 400.0 || l > 750.0) continue;
    p.dye_density(b, DYE_C) = gauss(l, 660, 40);
    p.dye_density(b, DYE_M) = gauss(l, 550, 40);
    p.dye_density(b, DYE_Y) = gauss(l, 445, 40);
    const double base = 0.3 + 0.4 * gauss(l, 450, 40) + 0.3 * gauss(l, 540, 40);
    p.dye_density(b, DYE_MIN) = base;
    // The mid spectrum is the base plus 0.8 of each dye, but with peaks moved by 5 nm and widths
    // of 45 instead of 40. The stored dyes therefore do not explain the difference exactly, and
    // the fit has something to adjust.
    p.dye_density(b, DYE_MID) = base + 0.8 * (gauss(l, 665, 45) + gauss(l, 545, 45) + gauss(l, 450, 45));
  }
  return p;
}

// Each channel is a Gaussian scaled to sum to 1 over the bands, so a reading is a weighted mean of
// the spectrum and a constant density reads as itself.
Table fixture_densitometer(std::span<const double> wavelengths) {
  Table d(BAND_COUNT, 3);
  const double peaks[] = {640.0, 540.0, 440.0};
  for (std::size_t c = 0; c < 3; ++c) {
    double sum = 0.0;
    for (std::size_t b = 0; b < BAND_COUNT; ++b) sum += d(b, c) = gauss(wavelengths[b], peaks[c], 20.0);
    for (std::size_t b = 0; b < BAND_COUNT; ++b) d(b, c) /= sum;
  }
  return d;
}

TEST(ReconstructDyeDensity, FitsAndNormalisesEachDyeToAPeakOfOne) {
  const std::vector<double> wavelengths = wavelength_grid();
  MeasuredProfile p = fixture_negative(wavelengths);
  // The call below overwrites the profile, so this copy is needed to compare the NaN pattern and
  // the targets afterwards.
  const MeasuredProfile before = p;
  std::ostringstream out;
  reconstruct_dye_density(p, fixture_densitometer(wavelengths), out);

  const std::string text = out.str();
  EXPECT_TRUE(text.starts_with("  Reconstructing dye density (dmid_dmin model)...\n\t    Iter 0: cost=")) << text;
  EXPECT_NE(text.find("\n    Final cost: "), std::string::npos);
  EXPECT_NE(text.find("\n    Density midscale neutral: ["), std::string::npos);
  EXPECT_TRUE(text.ends_with("\n    Dye density reconstruction complete\n"));

  for (std::size_t c = 0; c < 3; ++c) {
    double peak = -INFINITY;
    for (std::size_t b = 0; b < BAND_COUNT; ++b) {
      // The fit must neither fill bands that were unmeasured nor lose bands that were measured.
      EXPECT_EQ(std::isnan(p.dye_density(b, c)), std::isnan(before.dye_density(b, c))) << b;
      if (!std::isnan(p.dye_density(b, c))) peak = std::max(peak, p.dye_density(b, c));
    }
    // Exact equality is reasonable because a peak divided by itself is exactly 1.
    EXPECT_EQ(peak, 1.0) << c;
  }
  for (std::size_t b = 0; b < BAND_COUNT; ++b) {  // the targets stay as they were
    // The NaN alternative is needed because an unmeasured target is unequal even to its own copy.
    EXPECT_TRUE(p.dye_density(b, DYE_MIN) == before.dye_density(b, DYE_MIN) || std::isnan(before.dye_density(b, DYE_MIN)));
    EXPECT_TRUE(p.dye_density(b, DYE_MID) == before.dye_density(b, DYE_MID) || std::isnan(before.dye_density(b, DYE_MID)));
  }
}

TEST(ReconstructDyeDensity, AnUnmeasuredDyeKeepsItsColumn) {
  const std::vector<double> wavelengths = wavelength_grid();
  MeasuredProfile p = fixture_negative(wavelengths);
  for (std::size_t b = 0; b < BAND_COUNT; ++b) p.dye_density(b, DYE_Y) = NAN;
  std::ostringstream out;
  reconstruct_dye_density(p, fixture_densitometer(wavelengths), out);
  // The last number of the logged list is -inf, the maximum over no values. The fit must still
  // finish, and the yellow column must remain NaN.
  EXPECT_NE(out.str().find(", -inf]\n"), std::string::npos) << out.str();
  for (std::size_t b = 0; b < BAND_COUNT; ++b) EXPECT_TRUE(std::isnan(p.dye_density(b, DYE_Y)));
}

}  // namespace
}  // namespace talvane::profile_generator
