#include "profile_generator/crossover.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>

#include "profile_generator/fixture_tree.hpp"
#include "profile_generator/manifest.hpp"
#include "profile_generator/processing.hpp"
#include "spectral/color_matching.hpp"

namespace talvane::profile_generator {
namespace {

std::array<std::array<double, 3>, 81> cmfs() {
  const spectral::BandTable f = spectral::cie1931_cmfs();
  std::array<std::array<double, 3>, 81> out;
  for (std::size_t b = 0; b < 81; ++b)
    for (std::size_t i = 0; i < 3; ++i) out[b][i] = f[b][i];
  return out;
}

// Gaussian dyes balanced to a metameric neutral under D50, and three curves made by
// `curve(channel, log exposure)`.
struct Stock {
  std::array<double, 81> light;
  std::array<std::array<double, 3>, 81> cmf = cmfs();
  MeasuredProfile p;

  explicit Stock(const std::function<double(std::size_t, double)>& curve) {
    std::ostringstream quiet;
    light = illuminant_from_name("D50", quiet);
    p.wavelengths = wavelength_grid();
    p.log_exposure = log_exposure_grid();
    p.dye_density = Table(BAND_COUNT, 5);
    fixture::gaussian_print_dyes(p.dye_density, p.wavelengths);
    balance_metameric_neutral(p, light, cmf, quiet);
    p.density_curves = Table(STEP_COUNT, 3);
    for (std::size_t s = 0; s < STEP_COUNT; ++s)
      for (std::size_t c = 0; c < 3; ++c) p.density_curves(s, c) = curve(c, p.log_exposure[s]);
  }
};

// A print material's S-curve rising to 2.4 around log exposure 0.
double paper_curve(double x) { return 2.4 / (1.0 + std::exp(-6.0 * x)); }

TEST(Crossover, APapersLateGreenToeIsMovedAndItsMidGreyKept) {
  // Green's toe 0.07 log E behind red and blue's, as the measured papers have it; none
  // at mid density and above.
  Stock paper([](std::size_t c, double x) {
    const double late = c == 1 ? 0.07 / (1.0 + std::exp(12.0 * (x + 0.3))) : 0.0;
    return paper_curve(x - late);
  });
  const DyeMixColour colour(paper.p.dye_density, paper.light, paper.cmf, 0.4);
  const MeasuredProfile before = paper.p;
  std::ostringstream out;
  const CrossoverOutcome outcome = neutralise_crossover(paper.p, colour, CrossoverSeries{}, out);
  ASSERT_TRUE(outcome.applied) << out.str();
  EXPECT_GT(outcome.spread_before, 2.0) << out.str();
  EXPECT_LT(outcome.spread_after, 0.5) << out.str();
  for (std::size_t c = 0; c < 3; ++c) EXPECT_LE(std::abs(outcome.largest_shift[c]), kMaxCrossoverShift + 1e-12);
  // Where the curves agreed (mid density) nothing moves: the filtration's mid grey holds.
  for (std::size_t s = 0; s < STEP_COUNT; ++s)
    if (std::abs(paper.p.log_exposure[s]) < 0.03)
      for (std::size_t c = 0; c < 3; ++c) EXPECT_NEAR(paper.p.density_curves(s, c), before.density_curves(s, c), 2e-3) << s;
  EXPECT_NE(out.str().find("  Neutralising channel crossover...\n    Shifts up to: red "), std::string::npos) << out.str();
}

TEST(Crossover, ASlidesMidGreyIsMadeNeutralAndNoShiftExceedsTheBound) {
  // A reversal film whose red curve sits 0.04 log E early everywhere, and one whose blue
  // would need 0.3: that one moves by the bound only.
  const auto slide = [](double red_early, double blue_early) {
    return Stock([=](std::size_t c, double x) {
      const double early = c == 0 ? red_early : c == 2 ? blue_early : 0.0;
      return 3.0 - 2.9 / (1.0 + std::exp(-4.0 * (x + early)));
    });
  };
  const CrossoverSeries series{-0.75, 0.75, 0.025, false};
  Stock mild = slide(0.04, 0.0);
  std::ostringstream out;
  const DyeMixColour colour(mild.p.dye_density, mild.light, mild.cmf);
  const CrossoverOutcome outcome = neutralise_crossover(mild.p, colour, series, out);
  ASSERT_TRUE(outcome.applied) << out.str();
  EXPECT_GT(outcome.spread_before, 2.0) << out.str();
  EXPECT_LT(outcome.spread_after, 0.5) << out.str();
  // Mid grey (log exposure 0, sample 110 of the axis lies nearest) prints neutral.
  std::size_t mid = 0;
  for (std::size_t s = 0; s < STEP_COUNT; ++s)
    if (std::abs(mild.p.log_exposure[s]) < std::abs(mild.p.log_exposure[mid])) mid = s;
  const auto grey = colour({mild.p.density_curves(mid, 0), mild.p.density_curves(mid, 1), mild.p.density_curves(mid, 2)});
  EXPECT_NEAR(grey[0] / grey[1], 1.0, 0.01);
  EXPECT_NEAR(grey[2] / grey[1], 1.0, 0.01);

  Stock far = slide(0.0, 0.3);
  const DyeMixColour far_colour(far.p.dye_density, far.light, far.cmf);
  const CrossoverOutcome bounded = neutralise_crossover(far.p, far_colour, series, out);
  EXPECT_NEAR(std::abs(bounded.largest_shift[2]), kMaxCrossoverShift, 1e-9);
  EXPECT_LT(bounded.spread_after, bounded.spread_before);
}

TEST(Crossover, ASlideBoundByItsDataMovesAsFarAsItNeedsUpToTheReversalBound) {
  // Blue 0.3 log E early needs more than the common bound and gets it; 0.6 early is held
  // to the reversal films' bound.
  const auto slide = [](double blue_early) {
    return Stock([=](std::size_t c, double x) {
      return 3.0 - 2.9 / (1.0 + std::exp(-4.0 * (x + (c == 2 ? blue_early : 0.0))));
    });
  };
  struct Case {
    double blue_early;
    double bound_low, bound_high;  // the bound the correction takes
    double spread_after;           // at most
  };
  const Case cases[] = {{0.3, 0.12, 0.24, 0.5}, {0.6, kMaxReversalShift, kMaxReversalShift, 1e9}};
  for (const Case& k : cases) {
    Stock common = slide(k.blue_early), by_data = slide(k.blue_early);
    const DyeMixColour colour(common.p.dye_density, common.light, common.cmf);
    const DyeMixColour colour_by_data(by_data.p.dye_density, by_data.light, by_data.cmf);
    std::ostringstream out;
    const CrossoverOutcome held = neutralise_crossover(common.p, colour, {-0.75, 0.75, 0.025, false}, out);
    const CrossoverOutcome freed = neutralise_crossover(
        by_data.p, colour_by_data, {.from = -0.75, .to = 0.75, .step = 0.025, .anchored = false, .bound_by_data = true},
        out);
    ASSERT_TRUE(held.applied && freed.applied) << out.str();
    EXPECT_DOUBLE_EQ(held.bound, kMaxCrossoverShift);
    EXPECT_GE(freed.bound, k.bound_low) << k.blue_early;
    EXPECT_LE(freed.bound, k.bound_high) << k.blue_early;
    for (std::size_t c = 0; c < 3; ++c) EXPECT_LE(std::abs(freed.largest_shift[c]), freed.bound + 1e-12);
    EXPECT_LT(freed.spread_after, held.spread_after) << k.blue_early;
    EXPECT_LE(freed.spread_after, k.spread_after) << k.blue_early;
    EXPECT_NE(out.str().find("    Bound: "), std::string::npos) << out.str();
  }
}

// A paper whose green rises to 3.0 where red and blue stop at 2.4: its densest greys are
// magenta, and no shift of its curves makes them neutral.
double green_over(std::size_t c, double x) { return (c == 1 ? 3.0 : 2.4) / (1.0 + std::exp(-6.0 * x)); }

TEST(DarkEnd, APapersOverreachingGreenIsRolledOffToTheDarkestNeutral) {
  Stock paper(green_over);
  const DyeMixColour colour(paper.p.dye_density, paper.light, paper.cmf, 0.4);
  const MeasuredProfile before = paper.p;
  std::ostringstream out;
  const DarkEndOutcome outcome = neutralise_dark_end(paper.p, colour, out);
  ASSERT_TRUE(outcome.applied) << out.str();
  EXPECT_GT(outcome.black_before, 5.0) << out.str();
  EXPECT_LT(outcome.black_after, 0.5) << out.str();
  EXPECT_NEAR(dark_end_spread(paper.p, colour), outcome.black_after, 1e-9);
  // Green comes down to what red and blue can partner; one of them keeps its maximum.
  EXPECT_LT(outcome.top_after[1], 2.7) << out.str();
  EXPECT_NEAR(std::max(outcome.top_after[0] - 2.4, outcome.top_after[2] - 2.4), 0.0, kDarkEndTolerance) << out.str();
  // Above mid grey's density, and below the start nothing moves; the curves stay monotone
  // and no channel gains more than the tolerance.
  EXPECT_GT(outcome.start, 1.2) << out.str();
  for (std::size_t c = 0; c < 3; ++c) {
    for (std::size_t s = 0; s < STEP_COUNT; ++s) {
      const double was = before.density_curves(s, c), is = paper.p.density_curves(s, c);
      if (before.density_curves(s, 1) < outcome.start - 0.05) {
        EXPECT_EQ(is, was) << c << " " << s;
      }
      EXPECT_LE(is, was + kDarkEndTolerance) << c << " " << s;
      if (s > 0) {
        EXPECT_GE(is, paper.p.density_curves(s - 1, c)) << c << " " << s;
      }
    }
  }
  EXPECT_NE(out.str().find("  Neutralising the dark end...\n    Rolled off above green "), std::string::npos)
      << out.str();
}

TEST(DarkEnd, APaperWhoseMaximumIsNeutralIsLeftAsItIs) {
  Stock paper([](std::size_t, double x) { return 1.0 / (1.0 + std::exp(-6.0 * x)); });
  const DyeMixColour colour(paper.p.dye_density, paper.light, paper.cmf, 0.4);
  ASSERT_LT(dark_end_spread(paper.p, colour), kDarkEndSpread);
  const MeasuredProfile before = paper.p;
  std::ostringstream out;
  EXPECT_FALSE(neutralise_dark_end(paper.p, colour, out).applied);
  EXPECT_EQ(paper.p.density_curves, before.density_curves);
  EXPECT_NE(out.str().find("print a neutral: left as they are"), std::string::npos) << out.str();
}

TEST(Crossover, CurvesWithoutANeutralAreLeftAsTheyAre) {
  Stock paper([](std::size_t c, double x) { return c == 1 ? 0.0 : paper_curve(x); });  // green never develops
  const MeasuredProfile before = paper.p;
  std::ostringstream out;
  const CrossoverOutcome outcome =
      neutralise_crossover(paper.p, DyeMixColour(paper.p.dye_density, paper.light, paper.cmf, 0.4), {}, out);
  EXPECT_FALSE(outcome.applied);
  EXPECT_EQ(paper.p.density_curves, before.density_curves);
  EXPECT_NE(out.str().find("left as it is"), std::string::npos) << out.str();
}

}  // namespace
}  // namespace talvane::profile_generator
