/*
 * Checks how a paper's density curves are developed from a model of three sub-layers per colour
 * channel, each a scaled normal cumulative curve over log exposure. One test develops whole curve
 * tables and compares them exactly with a direct evaluation; the others take one channel's
 * effective centres, sigmas and amplitudes, and two of them evaluate these at chosen exposures.
 * They cover the sigma floor, the contrast factors, developer exhaustion and the choice of the
 * fast sub-layer.
 */
#include "film_simulation/film/chemistry.hpp"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

namespace talvane::film_simulation {
namespace {

// Sub-layers stored out of speed order: channel c's fast one is sub-layer 1.
film_data::DensityCurvesModel test_model() {
  film_data::DensityCurvesModel m;
  // The fast sub-layer is the one with the lowest centre, here -0.6, -0.5 and -0.7 for the three
  // channels.
  m.centers = {3, 3, {0.3f, -0.6f, 0.9f, 0.2f, -0.5f, 0.8f, 0.4f, -0.7f, 1.0f}};
  m.amplitudes = {3, 3, {0.8f, 0.6f, 1.0f, 0.7f, 0.7f, 0.9f, 0.9f, 0.5f, 1.1f}};
  // Channel 0's 0.02 is the one sigma below the 0.05 floor, so the default-chemistry test depends
  // on the floor being applied.
  m.sigmas = {3, 3, {0.3f, 0.02f, 0.4f, 0.25f, 0.2f, 0.35f, 0.3f, 0.25f, 0.45f}};
  return m;
}

std::vector<float> axis() {
  std::vector<float> a(256);
  // 256 even steps from -3 to 4, both ends included.
  for (std::size_t i = 0; i < a.size(); ++i) a[i] = -3.0f + static_cast<float>(i) * (7.0f / 255.0f);
  return a;
}

// The standard normal cumulative distribution, worked out in double and rounded once to float,
// since the results are compared exactly.
float phi(double z) { return static_cast<float>(0.5 * std::erfc(-z / std::sqrt(2.0))); }

TEST(ChemistryTest, DefaultChemistryIsTheModelWithSigmasFloored) {
  const auto m = test_model();
  const auto xs = axis();
  for (bool positive : {false, true}) {
    const DevelopedCurves out = develop_paper(m, xs, {}, positive);
    ASSERT_EQ(out.density_curves.rows, xs.size());
    for (std::size_t l = 0; l < xs.size(); ++l)
      for (std::size_t c = 0; c < 3; ++c) {
        float expected[3];
        for (std::size_t k = 0; k < 3; ++k) {
          float z = (xs[l] - m.centers(c, k)) / std::max(m.sigmas(c, k), 0.05f);
          // Mirroring z turns phi(z) into 1 - phi(z), so the curve falls with exposure while its
          // centre and width stay put.
          if (positive) z = -z;
          expected[k] = m.amplitudes(c, k) * phi(z);
          ASSERT_EQ(out.density_curves_layers(l, k, c), expected[k]) << l << " " << k << " " << c;
        }
        // Float addition is not associative, so the exact comparison holds for this grouping of
        // the sub-layers.
        ASSERT_EQ(out.density_curves(l, c), (expected[0] + expected[1]) + expected[2]);
      }
    // A negative paper's density rises with exposure, a positive one's falls.
    const float first = out.density_curves(0, 1);
    const float last = out.density_curves(xs.size() - 1, 1);
    EXPECT_EQ(first < last, !positive);
  }
}

TEST(ChemistryTest, ContrastFactorsScaleAboutLogExposureZero) {
  auto m = test_model();
  m.sigmas.values.assign(9, 0.3f);  // no floor in reach at factor 2
  struct Case {
    const char* name;
    ChemistryParams chem;
    std::array<float, 3> fast;  // effective factor of each channel's fast sub-layer
    std::array<float, 3> slow;  // and of its other two
  };
  ChemistryParams all;
  all.gamma_factor = 2.0f;
  ChemistryParams fast;
  fast.gamma_factor_fast = 2.0f;
  ChemistryParams slow;
  slow.gamma_factor_slow = 2.0f;
  ChemistryParams green;
  green.gamma_factor_green = 2.0f;
  const Case cases[] = {{"gamma_factor", all, {2, 2, 2}, {2, 2, 2}},
                        {"fast", fast, {2, 2, 2}, {1, 1, 1}},
                        {"slow", slow, {1, 1, 1}, {2, 2, 2}},
                        {"green", green, {1, 2, 1}, {1, 2, 1}}};
  for (const Case& cs : cases)
    for (std::size_t c = 0; c < 3; ++c) {
      const DevelopedChannel ch = develop_channel(m, c, cs.chem, false);
      for (std::size_t k = 0; k < 3; ++k) {
        const float g = k == 1 ? cs.fast[c] : cs.slow[c];
        // Dividing centre and sigma by g gives (x - c/g) / (s/g) = (g x - c) / s. With g = 2,
        // channel 0's fast centre goes from -0.6 to -0.3 and its sigma from 0.3 to 0.15.
        EXPECT_FLOAT_EQ(ch.centers[k], m.centers(c, k) / g) << cs.name << " " << c << " " << k;
        EXPECT_FLOAT_EQ(ch.sigmas[k], 0.3f / g) << cs.name << " " << c << " " << k;
        // Contrast changes the slope but not the density each sub-layer can reach.
        EXPECT_EQ(ch.amplitudes[k], m.amplitudes(c, k));
      }
    }
  // Scaling about 0: the developed curve at x is the plain one at 2x.
  const DevelopedChannel plain = develop_channel(m, 1, {}, false);
  const DevelopedChannel steep = develop_channel(m, 1, all, false);
  for (float x : {-0.7f, -0.2f, 0.0f, 0.35f})
    for (std::size_t k = 0; k < 3; ++k)
      EXPECT_NEAR(sublayer_densities(steep, false, x)[k], sublayer_densities(plain, false, 2.0f * x)[k], 1e-6f);
}

TEST(ChemistryTest, ExhaustionSkewsStepsButKeepsDensityAtZero) {
  const auto m = test_model();
  ChemistryParams chem;
  chem.developer_exhaustion = 0.5f;
  for (bool positive : {false, true})
    for (std::size_t c = 0; c < 3; ++c) {
      const DevelopedChannel plain = develop_channel(m, c, {}, positive);
      const DevelopedChannel exhausted = develop_channel(m, c, chem, positive);
      const auto sum = [&](const DevelopedChannel& ch, float x) {
        const auto d = sublayer_densities(ch, positive, x);
        return (d[0] + d[1]) + d[2];
      };
      EXPECT_NEAR(sum(exhausted, 0.0f), sum(plain, 0.0f), 1e-5f) << c;
      EXPECT_NE(exhausted.centers[0], plain.centers[0]) << "the centres moved together";
      // One common shift restores the density at zero, so sub-layers 0 and 2 must move by the same
      // amount.
      EXPECT_NEAR(exhausted.centers[0] - plain.centers[0], exhausted.centers[2] - plain.centers[2], 1e-6f);
      float skew = 0.0f;
      // Steps of 0.125 are exact in binary, so the scan takes 33 samples and includes 2.0 itself.
      for (float x = -2.0f; x <= 2.0f; x += 0.125f) skew = std::fmax(skew, std::fabs(sum(exhausted, x) - sum(plain, x)));
      EXPECT_GT(skew, 1e-2f) << "the steps are skewed";
    }
}

TEST(ChemistryTest, EqualCentresKeepStoredOrderForTheFastSublayer) {
  film_data::DensityCurvesModel m = test_model();
  // Sub-layers 1 and 2 tie for the lowest centre at -0.2; the first stored, 1, must count as fast.
  m.centers = {3, 3, {0.5f, -0.2f, -0.2f, 0.5f, -0.2f, -0.2f, 0.5f, -0.2f, -0.2f}};
  m.sigmas.values.assign(9, 0.3f);
  ChemistryParams chem;
  chem.gamma_factor_fast = 2.0f;
  const DevelopedChannel ch = develop_channel(m, 0, chem, false);
  // Halved from 0.3 by the fast factor, while the tied sub-layer 2 keeps 0.3.
  EXPECT_FLOAT_EQ(ch.sigmas[1], 0.15f);
  EXPECT_FLOAT_EQ(ch.sigmas[2], 0.3f);
  EXPECT_FLOAT_EQ(ch.sigmas[0], 0.3f);
}

}  // namespace
}  // namespace talvane::film_simulation
