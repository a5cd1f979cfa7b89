/*
 * Checks the path from CSV text to the sampled tables that the profile generator fits. Curves are
 * parsed into x and y columns, resampled onto a common grid by Akima spline or linear
 * interpolation, and gathered from a stock's or densitometer's folder into one table. The tests
 * write real files below a TempDir, so folder layout and error texts with full paths are covered
 * too. Outside the measured range the spline gives NaN, while linear interpolation holds the end
 * values.
 */
#include "profile_generator/csv_loader.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <vector>

#include <fmt/format.h>

#include "profile_generator/fixture_tree.hpp"
#include "support/temp_dir.hpp"

namespace talvane::profile_generator {
namespace {

using testing::TempDir;
using testing::write_text;

TEST(ReadCsvPoints, AcceptedForms) {
  struct Case {
    std::string text;
    std::vector<double> x, y;
  };
  // The last row covers number forms: a leading plus sign, a bare decimal point on either side of
  // the digits, and infinity in any letter case, short or spelled out.
  const Case cases[] = {
      {"1,2\n3,4\n", {1, 3}, {2, 4}},
      {"1,2\r\n\r\n3,4\r5,6", {1, 3, 5}, {2, 4, 6}},             // CR LF, a blank line, CR, no final end
      {"1,2,x\n3,4,y\n", {1, 3}, {2, 4}},                         // a third column is ignored
      {"\"1\",\" 2 \"\n\"3\",4\n", {1, 3}, {2, 4}},                 // quoted fields
      {" 380 ,\t-1.5e-2\u00a0\n", {380}, {-0.015}},               // Unicode white space is trimmed
      {"+.5,1.\nINF,-Infinity\n", {0.5, INFINITY}, {1.0, -INFINITY}},
  };
  // Each case gets its own file, named by its index, and the same index is printed when a
  // comparison fails.
  TempDir dir;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto path = dir / fmt::format("{}.csv", i);
    write_text(path, cases[i].text);
    const auto points = read_csv_points(path);
    ASSERT_TRUE(points) << points.error();
    EXPECT_EQ(points->x, cases[i].x) << i;
    EXPECT_EQ(points->y, cases[i].y) << i;
  }
  // NaN stands apart from the table because it is unequal to itself, so comparing whole vectors
  // with == could not confirm it.
  write_text(dir / "nan.csv", "nan,NaN\n");
  const auto nan = read_csv_points(dir / "nan.csv");
  ASSERT_TRUE(nan);
  EXPECT_TRUE(std::isnan(nan->x[0]) && std::isnan(nan->y[0]));
}

TEST(ReadCsvPoints, ErrorTexts) {
  struct Case {
    std::string text;
    std::string message;  // after "{path}"
  };
  // The number after the path counts records, not lines of text. In "400,1\n\n\n410\n" the value
  // 410 stands on the fourth line but is reported as record 2, since empty lines are skipped. A
  // line holding only spaces is not empty in this sense: it forms a record with one field and
  // fails on the column count.
  const Case cases[] = {
      {"wavelength,value\n400,1\n", ":1: invalid x value: invalid float literal"},
      {"400,x\n", ":1: invalid y value: invalid float literal"},
      {"\"4\"\"\",1\n", ":1: invalid x value: invalid float literal"},  // "" is a quote inside the field
      {"400,\n", ":1: invalid y value: cannot parse float from empty string"},
      {"400,1\n410,2,3\n", ":2: found record with 3 fields, but the previous record has 2 fields"},
      {"400,1\n\n\n410\n", ":2: found record with 1 fields, but the previous record has 2 fields"},
      {"400,1\n   \n", ":2: found record with 1 fields, but the previous record has 2 fields"},
      {"   \n400,1\n", ":1: expected 2 columns, got 1"},
      {"400,1\n410,\xff\n", ":2: invalid UTF-8 in field 1"},
      {"", ": empty CSV file"},
      {"\n\r\n", ": empty CSV file"},
  };
  TempDir dir;
  // One path serves all cases, and each write replaces the text of the case before it.
  const auto path = dir / "curve.csv";
  for (const Case& c : cases) {
    write_text(path, c.text);
    const auto points = read_csv_points(path);
    ASSERT_FALSE(points) << c.message;
    EXPECT_EQ(points.error(), path.string() + c.message);
  }
  const auto missing = read_csv_points(dir / "none.csv");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Failed to read " + (dir / "none.csv").string() + ": No such file or directory");
  // A FIFO in place of a curve is refused at once, never waited on.
  const auto fifo = dir / "fifo.csv";
  // Opening a FIFO for reading normally blocks until a writer appears. There is no writer here, so
  // a loader that opened it plainly would hang the test instead of failing it.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto special = read_csv_points(fifo);
  ASSERT_FALSE(special);
  EXPECT_EQ(special.error(), "Failed to read " + fifo.string() + ": not a regular file");
}

// Unwraps a resampling that is expected to succeed. It uses EXPECT because the ASSERT macros
// return without a value and so cannot stand in a function that returns a vector.
std::vector<double> resample(const std::vector<double>& x, const std::vector<double>& y, const std::vector<double>& grid) {
  auto out = akima_resample(x, y, grid);
  EXPECT_TRUE(out) << out.error();
  return out.value_or(std::vector<double>{});
}

TEST(AkimaResample, StraightLinesRepeatedAndDescendingX) {
  // Entries 1 to 5 lie within the line's range of 0 to 3, with 3.0 itself still inside. Entries 0
  // and 6 fall outside it and entry 7 is NaN, which is why the loop below compares line[i + 1]
  // with inside[i].
  const std::vector<double> grid = {-1.0, 0.0, 0.5, 1.25, 2.0, 3.0, 3.5, NAN};
  // Points on y = 2x + 1: the spline is that line inside the range, NaN outside.
  const auto line = resample({0, 1, 2, 3}, {1, 3, 5, 7}, grid);
  const std::vector<double> inside = {1.0, 2.0, 3.5, 5.0, 7.0};
  for (std::size_t i = 0; i < inside.size(); ++i) EXPECT_NEAR(line[i + 1], inside[i], 1e-12);
  EXPECT_TRUE(std::isnan(line[0]) && std::isnan(line[6]) && std::isnan(line[7]));

  // Descending order resamples as ascending; of repeated x the first in file order wins.
  const std::vector<double> curve_x = {0, 1, 2, 3, 4}, curve_y = {0, 1, 0, 2, 1};
  // The values must not lie on a straight line here, or a wrong order or a wrongly kept duplicate
  // could go unnoticed.
  const auto ascending = resample(curve_x, curve_y, grid);
  const auto descending = resample({4, 3, 2, 1, 0}, {1, 2, 0, 1, 0}, grid);
  // The second 2 and the late 1 both carry a y of 9. Using either would pull the curve far from
  // the ascending result, and the late 1 also shows that repeats need not be neighbours.
  const auto repeated = resample({0, 1, 2, 2, 3, 4, 1}, {0, 1, 0, 9, 2, 1, 9}, grid);
  for (std::size_t i = 0; i < grid.size(); ++i) {
    if (std::isnan(ascending[i])) {
      EXPECT_TRUE(std::isnan(descending[i]) && std::isnan(repeated[i])) << i;
      continue;
    }
    EXPECT_EQ(descending[i], ascending[i]) << i;
    EXPECT_EQ(repeated[i], ascending[i]) << i;
  }
  EXPECT_EQ(ascending[1], 0.0);  // measured points are met exactly
  EXPECT_EQ(ascending[4], 0.0);
}

TEST(AkimaResample, FewDistinctPointsAreLinearAndHeldFlat) {
  // With two distinct x the result changes from spline to straight line, and so does the treatment
  // of the outside: 0.0 and 5.0 give the end values 10 and 20, not NaN.
  const std::vector<double> grid = {0.0, 1.0, 1.5, 2.0, 5.0};
  const std::vector<double> expected = {10.0, 10.0, 15.0, 20.0, 20.0};
  EXPECT_EQ(resample({1, 2}, {10, 20}, grid), expected);
  EXPECT_EQ(resample({2, 1}, {20, 10}, grid), expected);           // two points in descending order
  // The choice depends on the points left after repeats are dropped, not on the input length. The
  // later 99 at x = 1 is discarded.
  EXPECT_EQ(resample({1, 2, 1}, {10, 20, 99}, grid), expected);    // three points, two x
  EXPECT_EQ(resample({1, NAN, 2}, {10, 5, 20}, grid), expected);   // a NaN x is left out

  // The last input has two entries but one usable x, so it must fail just as a single point does.
  for (const std::vector<double>& x : {std::vector<double>{1.0}, std::vector<double>{}, std::vector<double>{1.0, NAN}}) {
    const std::vector<double> y(x.size(), 1.0);
    const auto out = akima_resample(x, y, grid);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error(), "Akima interpolation needs at least 2 points");
  }
}

TEST(InterpLinear, HoldsEndsAndBisects) {
  // Between (0, 0) and (1, 4) the grid value 0.25 gives 1. Between (1, 4) and (3, 0) the slope is
  // -2, so 2.5 gives 4 - 1.5 * 2 = 1.
  const std::vector<double> grid = {-5.0, 0.0, 0.25, 1.0, 2.5, 3.0, 9.0};
  EXPECT_EQ(interp_linear(grid, std::vector<double>{0, 1, 3}, std::vector<double>{0, 4, 0}),
            (std::vector<double>{0.0, 0.0, 1.0, 4.0, 1.0, 0.0, 0.0}));
  EXPECT_EQ(interp_linear(grid, std::vector<double>{2.0}, std::vector<double>{7.0}), std::vector<double>(7, 7.0));
  for (double v : interp_linear(grid, std::vector<double>{}, std::vector<double>{})) EXPECT_TRUE(std::isnan(v));
}

TEST(LoadFilmMeasurements, ShiftsTheExposureAxisAndFollowsTheKind) {
  TempDir dir;
  const auto source = dir.path();
  fixture::write_stock(source, "neg", "negative");
  const auto pos = fixture::write_stock(source, "pos", "positive");
  // Green measured from 0.5 to 2.5: centre 1.5, so the stored curve covers -1 ... 1.
  fixture::write_curve(pos / "density_curve_g.csv", 0.5, 2.5, 0.25, [](double x) { return x; });
  // Sensitivity measured 400-700 nm: NaN outside, the measured values at 400 and 700.
  fixture::write_curve(pos / "log_sensitivity_r.csv", 400, 700, 10, [](double l) { return l / 100.0; });

  StockManifest m;
  m.type = "positive";
  const auto p = load_film_measurements(source, "pos", m);
  ASSERT_TRUE(p) << p.error();
  // A stored exposure le was measured at le + 1.5, and the green curve returns its own x, so the
  // expected density is le + 1.5: 0.5 at -1 and 2.5 at 1. The small margin keeps rounding at the
  // two ends from deciding the branch.
  for (std::size_t s = 0; s < STEP_COUNT; ++s) {
    const double le = p->log_exposure[s];
    if (le < -1.0 - 1e-12 || le > 1.0 + 1e-12)
      EXPECT_TRUE(std::isnan(p->density_curves(s, 1))) << le;
    else
      EXPECT_NEAR(p->density_curves(s, 1), le + 1.5, 1e-9) << le;
  }
  // Bands are 5 nm apart starting at 380 nm, so band 4 is 400 nm and band 64 is 700 nm. For a
  // positive the min and mid columns are zero, not NaN.
  for (std::size_t b = 0; b < BAND_COUNT; ++b) {
    const double l = p->wavelengths[b];
    EXPECT_EQ(std::isnan(p->log_sensitivity(b, 0)), l < 400.0 || l > 700.0) << l;
    EXPECT_EQ(p->dye_density(b, DYE_MIN), 0.0);
    EXPECT_EQ(p->dye_density(b, DYE_MID), 0.0);
  }
  EXPECT_EQ(p->log_sensitivity(4, 0), 4.0);   // 400 nm
  EXPECT_EQ(p->log_sensitivity(64, 0), 7.0);  // 700 nm
  EXPECT_EQ(p->log_exposure.front(), -3.0);
  EXPECT_EQ(p->log_exposure.back(), 4.0);

  // A negative reads its min and mid spectra; without them it fails.
  m.type = "negative";
  const auto neg = load_film_measurements(source, "neg", m);
  ASSERT_TRUE(neg) << neg.error();
  EXPECT_GT(neg->dye_density(34, DYE_MIN), 0.0);
  // The same stock loaded a moment ago, so the missing min spectrum is the one thing that can make
  // the next load fail.
  std::filesystem::remove(source / "film" / "negative" / "neg" / "dye_density_min.csv");
  const auto without_min = load_film_measurements(source, "neg", m);
  ASSERT_FALSE(without_min);
  EXPECT_TRUE(without_min.error().starts_with(
      "Failed to read " + (source / "film" / "negative" / "neg" / "dye_density_min.csv").string() + ": "));
}

TEST(LoadFilmMeasurements, DonorsLendTheirGroupsFromThisKindsFolder) {
  TempDir dir;
  const auto source = dir.path();
  const auto own = fixture::write_stock(source, "own", "paper");
  const auto donor = fixture::write_stock(source, "donor", "paper");
  fixture::write_curve(donor / "dye_density_m.csv", 400, 750, 10, [](double) { return 0.5; });
  std::filesystem::remove(own / "dye_density_m.csv");

  StockManifest m;
  m.type = "paper";
  // Without a donor the stock's own folder must be complete, and its magenta file was just
  // removed. This failure proves that the later success comes from the donor.
  EXPECT_FALSE(load_film_measurements(source, "own", m));
  m.dye_density_cmy_donor = "donor";
  const auto p = load_film_measurements(source, "own", m);
  ASSERT_TRUE(p) << p.error();
  EXPECT_EQ(p->dye_density(30, DYE_M), 0.5);

  // The dye donor stays set, so the failure comes from the sensitivity group. The path in the
  // message must be the donor's, although the stock has such a file of its own.
  m.log_sensitivity_donor = "absent";
  const auto missing = load_film_measurements(source, "own", m);
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find((source / "paper" / "absent" / "log_sensitivity_r.csv").string()), std::string::npos);
}

TEST(LoadDensitometer, ZeroesNegativesHoldsEndsAndNormalises) {
  TempDir dir;
  const auto folder = dir / "densitometer" / "d";
  // Samples lie at 400, 500, 600 and 700 nm, and just the one at 500 is negative.
  fixture::write_curve(folder / "responsivity_r.csv", 400, 700, 100, [](double l) { return l == 500 ? -1.0 : 1.0; });
  fixture::write_curve(folder / "responsivity_g.csv", 400, 700, 100, [](double) { return 0.0; });
  fixture::write_curve(folder / "responsivity_b.csv", 500, 600, 100, [](double) { return 2.0; });
  const auto d = load_densitometer(dir.path(), "d");
  ASSERT_TRUE(d) << d.error();
  double sum_r = 0.0, sum_b = 0.0;
  for (std::size_t b = 0; b < BAND_COUNT; ++b) {
    sum_r += (*d)(b, 0);
    sum_b += (*d)(b, 2);
    EXPECT_GE((*d)(b, 0), 0.0);
    // Dividing this channel by its sum of zero would turn it into NaN.
    EXPECT_EQ((*d)(b, 1), 0.0);                // an all-zero channel stays zero
    EXPECT_DOUBLE_EQ((*d)(b, 2), 1.0 / 81.0);  // the ends are held flat, not NaN or 0
  }
  EXPECT_NEAR(sum_r, 1.0, 1e-12);
  EXPECT_NEAR(sum_b, 1.0, 1e-12);
  EXPECT_EQ((*d)(24, 0), 0.0);  // 500 nm, measured below zero
  // Band 0 is 380 nm, below the first sample, and repeats the value at 400 nm.
  EXPECT_EQ((*d)(0, 0), (*d)(4, 0));
}

}  // namespace
}  // namespace talvane::profile_generator
