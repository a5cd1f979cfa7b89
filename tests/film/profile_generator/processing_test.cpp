/*
 * Checks the steps that turn a stock's measured curves into profile data: undoing densitometer
 * crosstalk, subtracting the minimum density, anchoring the exposure axis, balancing the
 * sensitivities and finding the dye mix that looks neutral. The steps take a MeasuredProfile,
 * change it in place where they change anything, and print a report to a stream, so the tests
 * compare both the tables and the printed text. Most inputs are simple shapes such as boxes,
 * straight lines and flat light, so that the expected numbers can be worked out by hand. One test
 * instead sends a balanced profile through the spectral exposure code to see that the two agree.
 */
#include "profile_generator/processing.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include <fmt/format.h>

#include "profile_generator/fixture_tree.hpp"
#include "profile_generator/manifest.hpp"
#include "spectral/color_matching.hpp"
#include "spectral/quorvel2025.hpp"

namespace talvane::profile_generator {
namespace {

// The tests build on this by filling in only the cells they need and rely on the rest being zero.
// The five dye columns are cyan, magenta, yellow, the minimum and the midscale neutral.
MeasuredProfile empty_profile() {
  MeasuredProfile p;
  p.wavelengths = wavelength_grid();
  p.log_exposure = log_exposure_grid();
  p.log_sensitivity = Table(BAND_COUNT, 3);
  p.density_curves = Table(STEP_COUNT, 3);
  p.dye_density = Table(BAND_COUNT, 5);
  return p;
}

// Responsivities and dyes that meet only in their own bands: red 50-60, green 30-40,
// blue 10-20; cyan has density 1 in red's band, magenta 0.5 in green's, yellow 2 in blue's.
struct IdealSetup {
  Table densitometer{BAND_COUNT, 3};
  MeasuredProfile p = empty_profile();
  IdealSetup() {
    const std::size_t from[] = {50, 30, 10};
    const double density[] = {1.0, 0.5, 2.0};
    for (std::size_t k = 0; k < 3; ++k) {
      // Both ends are included, so each band is 11 wide with a gap to the next, and no channel
      // sees a second dye.
      for (std::size_t b = from[k]; b <= from[k] + 10; ++b) {
        densitometer(b, k) = 1.0;
        p.dye_density(b, k) = density[k];
      }
    }
  }
};

// Entry [i][j] is the density that channel i reads from dye j alone, which is -log10 of the share
// of its light that gets through. Over a channel's own band the dye is flat, so the reading is the
// dye's density; elsewhere everything passes and the reading is 0.
TEST(Crosstalk, IdealDyesGiveADiagonalMatrixAndUnmixByItsDiagonal) {
  IdealSetup ideal;
  const Matrix3 m = densitometer_crosstalk(ideal.densitometer, ideal.p.dye_density);
  const double diagonal[] = {1.0, 0.5, 2.0};
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t j = 0; j < 3; ++j) EXPECT_NEAR(m[i][j], i == j ? diagonal[i] : 0.0, 1e-12) << i << j;

  // Unmixing by this diagonal divides each row by 1, 0.5 and 2. Step 0 gives 1, 2 and 0.5. Step 1
  // has one missing value, which spoils all three results because each is a sum over the three
  // channels. Step 2 gives -1, 1 and 2, and the negative density is raised to 0.
  Table& d = ideal.p.density_curves;
  d(0, 0) = 1.0, d(0, 1) = 1.0, d(0, 2) = 1.0;
  d(1, 0) = NAN, d(1, 1) = 1.0, d(1, 2) = 1.0;
  d(2, 0) = -1.0, d(2, 1) = 0.5, d(2, 2) = 4.0;
  std::ostringstream out;
  crosstalk_matrix(ideal.p, ideal.densitometer, out);
  // -log10(1) is -0.
  EXPECT_EQ(out.str(), "  Crosstalk matrix:\n    [1.0000, -0.0000, -0.0000]\n    [-0.0000, 0.5000, -0.0000]\n"
                       "    [-0.0000, -0.0000, 2.0000]\n");
  const double expected[3][3] = {{1.0, 2.0, 0.5}, {NAN, NAN, NAN}, {0.0, 1.0, 2.0}};
  for (std::size_t s = 0; s < 3; ++s) {
    for (std::size_t k = 0; k < 3; ++k) {
      if (std::isnan(expected[s][k]))
        EXPECT_TRUE(std::isnan(d(s, k))) << s << k;
      else
        EXPECT_NEAR(d(s, k), expected[s][k], 1e-12) << s << k;
    }
  }

  // A green channel with no response has no light to take a share of. Its row must come out as
  // plain zeros, not as the NaN of 0 / 0.
  for (std::size_t b = 0; b < BAND_COUNT; ++b) ideal.densitometer(b, 1) = 0.0;
  const Matrix3 blind = densitometer_crosstalk(ideal.densitometer, ideal.p.dye_density);
  EXPECT_EQ(blind[1], (std::array<double, 3>{0.0, 0.0, 0.0}));
}

TEST(SubtractDensityMinimum, ZeroMinimaAndTheBaseDensityOfPrints) {
  for (const std::string kind : {"paper", "positive", "negative"}) {
    MeasuredProfile p = empty_profile();
    const double minima[] = {0.10, 0.08, 0.05};
    // Each curve starts with ten missing steps and has its minimum at step 10. The minimum must
    // skip the NaN values, and they must still be NaN after it is subtracted. The test on s also
    // keeps the unsigned s - 10 from wrapping.
    for (std::size_t s = 0; s < STEP_COUNT; ++s)
      for (std::size_t k = 0; k < 3; ++k) p.density_curves(s, k) = s < 10 ? NAN : minima[k] + 0.01 * (s - 10);
    for (std::size_t b = 0; b < BAND_COUNT; ++b) p.dye_density(b, DYE_MIN) = 0.7;
    std::ostringstream out;
    subtract_density_minimum(p, kind, out);
    EXPECT_EQ(out.str(), "  Density curve min values: [0.1, 0.08, 0.05]\n");
    for (std::size_t k = 0; k < 3; ++k) {
      EXPECT_TRUE(std::isnan(p.density_curves(9, k)));
      EXPECT_EQ(p.density_curves(10, k), 0.0);
    }
    if (kind == "negative") {
      // A negative keeps the base density it was given; for the other two kinds the curve minima
      // overwrite it.
      for (std::size_t b = 0; b < BAND_COUNT; ++b) EXPECT_EQ(p.dye_density(b, DYE_MIN), 0.7);
      continue;
    }
    // Blue's minimum below 445 nm, red's above 610, smoothed over 20 nm with the window
    // cut at the ends.
    EXPECT_NEAR(p.dye_density(0, DYE_MIN), 0.05, 1e-15) << kind;
    EXPECT_NEAR(p.dye_density(80, DYE_MIN), 0.10, 1e-15) << kind;
    // The minima rise from blue (0.05) through green (0.08) to red (0.10), so the base built from
    // them may not fall anywhere along the wavelengths. The slack is for rounding in the
    // smoothing.
    for (std::size_t b = 1; b < BAND_COUNT; ++b)
      EXPECT_GE(p.dye_density(b, DYE_MIN), p.dye_density(b - 1, DYE_MIN) - 1e-15) << b;
    EXPECT_GT(p.dye_density(30, DYE_MIN), 0.05);
    EXPECT_LT(p.dye_density(46, DYE_MIN), 0.10);
  }

  // Blue has no measured step at all, so its minimum stays at the infinity the search starts from,
  // and the report shows it.
  MeasuredProfile unmeasured = empty_profile();
  for (std::size_t s = 0; s < STEP_COUNT; ++s) unmeasured.density_curves(s, 2) = NAN;
  std::ostringstream out;
  subtract_density_minimum(unmeasured, "negative", out);
  EXPECT_EQ(out.str(), "  Density curve min values: [0.0, 0.0, inf]\n");
}

// The reference is the log exposure where green reaches a set density over its minimum: 0.2 for a
// negative, 0.735 = -log10(0.184) for a paper or a positive. A negative of slope 0.5 gets there at
// 0.4 + 0.2 / 0.5 = 0.8, a positive of slope -1 at 0.4 - 0.735 = -0.335. A kind outside these
// three is treated like a negative: 0.4 - 0.2 / 0.25 = -0.4.
TEST(SetLogExposureReference, AnchorsTheGreenCurveByKind) {
  struct Case {
    std::string kind;
    double slope;  // green density per log exposure
    std::string printed;
    double reference_exposure, stops;
  };
  // Green density over its minimum is slope * (x - 0.4) past x = 0.4 for rising curves,
  // and falls to 0 at x = 0.4 for falling ones.
  const Case cases[] = {
      {"negative", 0.5, "  Reference density: 0.200\n  Stops over reference: 3 EV\n  Log exposure reference: 0.8000\n",
       0.8, 3.0},
      {"paper", 1.0, "  Reference density: 0.735\n  Stops over reference: 0 EV\n  Log exposure reference: 1.1352\n",
       0.4 + 0.7351821769904635, 0.0},
      {"positive", -1.0, "  Reference density: 0.735\n  Stops over reference: 0 EV\n  Log exposure reference: -0.3352\n",
       0.4 - 0.7351821769904635, 0.0},
      {"reversal", -0.25, "  Reference density: 0.200\n  Stops over reference: 3 EV\n  Log exposure reference: -0.4000\n",
       -0.4, 3.0},
  };
  for (const Case& c : cases) {
    MeasuredProfile p = empty_profile();
    for (std::size_t s = 0; s < STEP_COUNT; ++s) {
      const double x = p.log_exposure[s];
      // The floor of 0.25 shows that densities count from the curve's own minimum: the negative's
      // reference of 0.2 lies at 0.45 on this curve.
      p.density_curves(s, 1) = 0.25 + (c.slope > 0 ? c.slope * std::max(x - 0.4, 0.0) : c.slope * std::min(x - 0.4, 0.0));
    }
    std::ostringstream out;
    set_log_exposure_reference(p, c.kind, out);
    EXPECT_EQ(out.str(), c.printed) << c.kind;
    const std::vector<double> grid = log_exposure_grid();
    // Zero on the new axis lies the given stops above the reference. For the negative that is
    // log10(8) + 0.8 = 1.703 on the old axis, and every step moves by that amount.
    const double shift = std::log10(std::pow(2.0, c.stops)) + c.reference_exposure;
    for (std::size_t s = 0; s < STEP_COUNT; s += 51) EXPECT_NEAR(p.log_exposure[s], grid[s] - shift, 1e-12) << c.kind;
  }
}

TEST(UnmixSensitivity, ReportsAndChangesNothing) {
  IdealSetup ideal;
  for (std::size_t s = 0; s < STEP_COUNT; ++s)
    for (std::size_t k = 0; k < 3; ++k) ideal.p.density_curves(s, k) = std::max(ideal.p.log_exposure[s], 0.0);
  const MeasuredProfile before = ideal.p;
  std::ostringstream out;
  // The reported reference is the mean of the three layers' exposures at density 0.2: (0.2 + 0.4 +
  // 0.1) / 3 = 0.2333.
  unmix_sensitivity(ideal.p, ideal.densitometer, "negative", 0.2, out);
  // Status densities are 1, 0.5 and 2 times the curves: 0.2 is reached at 0.2, 0.4 and 0.1.
  EXPECT_EQ(out.str(), "  Unmixing sensitivity...\n  Log-exposure reference for sensitivity: 0.2333\n"
                       "  Sensitivity unmixing complete (original sensitivity preserved)\n");
  EXPECT_EQ(ideal.p.log_sensitivity, before.log_sensitivity);
  EXPECT_EQ(ideal.p.density_curves, before.density_curves);
  EXPECT_EQ(ideal.p.dye_density, before.dye_density);
}

TEST(BalanceSensitivity, EqualisesExposureAndLeavesTheCurves) {
  std::array<double, 81> flat;
  flat.fill(1.0);
  MeasuredProfile p = empty_profile();
  // Under flat light a layer's exposure is the sum of 10^log_sensitivity over its measured bands:
  // 41 * 10 = 410 for red and 41 * 100 = 4100 for green and blue. Red therefore needs a factor of
  // 10, which adds 1 to its log sensitivity. Missing bands add nothing to the sum and stay
  // missing.
  for (std::size_t b = 0; b < BAND_COUNT; ++b) {
    p.log_sensitivity(b, 0) = b < 40 ? NAN : 1.0;  // 41 bands
    p.log_sensitivity(b, 1) = b < 40 ? NAN : 2.0;
    p.log_sensitivity(b, 2) = b < 40 ? NAN : 2.0;
  }
  for (std::size_t s = 0; s < STEP_COUNT; ++s)
    for (std::size_t k = 0; k < 3; ++k) p.density_curves(s, k) = p.log_exposure[s];
  const MeasuredProfile before = p;

  std::ostringstream out;
  balance_sensitivity(p, flat, out);
  EXPECT_EQ(out.str(), "  Balancing sensitivity...\n  Correction factors: [10.0000, 1.0000, 1.0000]\n"
                       "  Log exposure correction: [1.0000, 0.0000, 0.0000]\n");
  for (std::size_t b = 0; b < BAND_COUNT; ++b) {
    if (b < 40) {
      EXPECT_TRUE(std::isnan(p.log_sensitivity(b, 0)));
      continue;
    }
    EXPECT_NEAR(p.log_sensitivity(b, 0), 2.0, 1e-12);
    EXPECT_EQ(p.log_sensitivity(b, 1), 2.0);
  }
  // The curves are the stock's response to a grey under the reference light, the same log
  // exposure for every layer: balancing the sensitivities must not move them.
  EXPECT_EQ(p.density_curves, before.density_curves);
}

// Balanced against the light a grey sends to the film in the simulation, the layers of a
// film collect one exposure from a grey under its reference illuminant.
TEST(BalanceSensitivity, AGreyUnderTheReferenceLightExposesEveryLayerAlike) {
  MeasuredProfile p = empty_profile();
  for (std::size_t b = 0; b < BAND_COUNT; ++b) {
    const double l = p.wavelengths[b];
    // The layers differ in height and width, so they start out of balance under both lights. The
    // 1e-6 keeps the logarithm finite far from a peak, at about -6.
    p.log_sensitivity(b, 0) = std::log10(fixture::gauss(l, 640, 30) + 1e-6);
    p.log_sensitivity(b, 1) = std::log10(0.5 * fixture::gauss(l, 545, 30) + 1e-6);
    p.log_sensitivity(b, 2) = std::log10(2.0 * fixture::gauss(l, 440, 25) + 1e-6);
  }
  for (const char* light : {"D55", "T"}) {
    MeasuredProfile balanced = p;
    std::ostringstream out, err;
    balance_sensitivity(balanced, grey_exposure_light(light, err), out);
    EXPECT_EQ(err.str(), "");
    std::vector<float> log_s(BAND_COUNT * 3), wavelengths(BAND_COUNT);
    for (std::size_t b = 0; b < BAND_COUNT; ++b) {
      wavelengths[b] = static_cast<float>(balanced.wavelengths[b]);
      for (std::size_t c = 0; c < 3; ++c) log_s[b * 3 + c] = static_cast<float>(balanced.log_sensitivity(b, c));
    }
    spectral::SpectralRequest request;
    request.log_sensitivity = {log_s, BAND_COUNT, 3};
    request.wavelengths = wavelengths;
    request.working_space = "ProPhoto RGB";
    request.illuminant = light;
    const std::array<float, 3> grey{0.184f, 0.184f, 0.184f};
    std::array<float, 3> e{};
    ASSERT_TRUE(spectral::spectral_exposure(grey, e, request));
    // The three exposures must be 1 and not merely equal, so the balanced layers also agree with
    // the level the simulation gives to a grey of 0.184.
    for (float v : e) EXPECT_NEAR(v, 1.0f, 2e-3f) << light;
  }
}

TEST(MetamericNeutral, FindsTheGreyMixAndMakesItEqualAmounts) {
  MeasuredProfile p = empty_profile();
  fixture::gaussian_print_dyes(p.dye_density, p.wavelengths);
  const MeasuredProfile before = p;
  std::ostringstream quiet;
  const auto d50 = illuminant_from_name("D50", quiet);
  const spectral::BandTable cmfs_f = spectral::cie1931_cmfs();
  std::array<std::array<double, 3>, 81> cmfs;
  for (std::size_t b = 0; b < 81; ++b)
    for (std::size_t i = 0; i < 3; ++i) cmfs[b][i] = cmfs_f[b][i];

  std::ostringstream out;
  balance_metameric_neutral(p, d50, cmfs, out);
  EXPECT_TRUE(out.str().starts_with("  Balancing metameric neutral...\n    Initial RGB: [")) << out.str();
  EXPECT_NE(out.str().find("    Final RGB: [0.1840, 0.1840, 0.1840]\n"), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("  Applied density scale factors: ["), std::string::npos);

  // The neutral is m times each rescaled dye plus the base, the same m at every band;
  // magenta keeps its values.
  const auto amount_at = [&](std::size_t b) {
    // Solves mid = m * (C + M + Y) + min for m at one band. If the dyes were rescaled by the wrong
    // factors, the answer would change from band to band.
    return (p.dye_density(b, DYE_MID) - p.dye_density(b, DYE_MIN)) /
           (p.dye_density(b, DYE_C) + p.dye_density(b, DYE_M) + p.dye_density(b, DYE_Y));
  };
  const double m = amount_at(40);
  EXPECT_NE(out.str().find(fmt::format("  Density midscale neutral: {:.4f}\n", m)), std::string::npos) << out.str();
  for (std::size_t b = 10; b < 70; ++b) {
    EXPECT_NEAR(amount_at(b), m, 1e-9) << b;
    // Exact equality holds because cyan and yellow are rescaled relative to magenta, whose own
    // factor is 1.
    EXPECT_EQ(p.dye_density(b, DYE_M), before.dye_density(b, DYE_M));
  }
}

}  // namespace
}  // namespace talvane::profile_generator
