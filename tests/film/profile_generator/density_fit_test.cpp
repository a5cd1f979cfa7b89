/*
 * Checks the fitting of density curves as sums of three normal cumulative distributions. Curves
 * built from known terms are fitted and the terms recovered, channels with one point or none show
 * the limits of the fit, and a whole profile has its curves replaced by the model's values.
 * Measured densities are tables of exposure step by channel, with NaN marking steps that were not
 * measured.
 */
#include "profile_generator/density_fit.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>

#include "film_data/density_model.hpp"

namespace talvane::profile_generator {
namespace {

// One S-shaped step of a curve: it contributes up to amplitude, reaches half of that at center,
// and spreads over a width set by sigma.
struct Term {
  double center, amplitude, sigma;
};

// The standard normal distribution function written through erfc, which stays accurate far down
// the lower tail. At t = 0 it gives 0.5 * erfc(0) = 0.5.
double phi(double t) { return 0.5 * std::erfc(-t / std::sqrt(2.0)); }

// An independent reference for the model under test. A falling curve negates the distance from the
// centre, so every term starts at its full amplitude at low exposure and drops to zero; the
// positive case below starts near 1.5 + 0.8 + 0.6 = 2.9.
double model_density(const std::array<Term, 3>& terms, double x, bool falling) {
  double sum = 0.0;
  for (const Term& t : terms) sum += t.amplitude * phi((falling ? -1.0 : 1.0) * (x - t.center) / t.sigma);
  return sum;
}

TEST(FitNormCdfs, RecoversAThreeTermModelInsideTheBounds) {
  struct Case {
    FitKind kind;
    std::array<Term, 3> terms;
  };
  const Case cases[] = {
      {FitKind::negative, {{{-1.2, 0.5, 0.3}, {0.0, 0.9, 0.5}, {1.1, 0.6, 0.4}}}},
      {FitKind::positive, {{{-0.8, 1.5, 0.2}, {0.2, 0.8, 0.3}, {0.9, 0.6, 0.25}}}},
      {FitKind::paper, {{{-0.5, 0.6, 0.15}, {0.1, 1.8, 0.2}, {0.6, 0.4, 0.3}}}},
  };
  const std::vector<double> x = log_exposure_grid();
  for (const Case& c : cases) {
    const bool falling = c.kind == FitKind::positive;
    // Measured from -2.5 to 2.5; the second channel is the same curve 0.3 higher in exposure.
    Table d(STEP_COUNT, 2, NAN);
    for (std::size_t s = 0; s < STEP_COUNT; ++s) {
      // Steps beyond the range keep the NaN the table was filled with, so the fit has to leave
      // them out.
      if (std::abs(x[s]) > 2.5) continue;
      d(s, 0) = model_density(c.terms, x[s], falling);
      // Evaluating at x - 0.3 moves the curve to the right, which is why the centres of channel 1
      // are expected 0.3 higher.
      d(s, 1) = model_density(c.terms, x[s] - 0.3, falling);
    }
    const auto model = fit_norm_cdfs(x, d, c.kind);
    ASSERT_TRUE(model) << model.error();
    ASSERT_EQ(model->centers.rows, 2u);
    ASSERT_EQ(model->centers.cols, 3u);
    for (std::size_t ch = 0; ch < 2; ++ch) {
      double worst = 0.0;
      for (std::size_t s = 0; s < STEP_COUNT; ++s) {
        if (std::isnan(d(s, ch))) continue;
        // Evaluation goes through the film_data model with the same falling flag, so the fit and
        // its consumer must agree on the direction of the curve.
        const double fitted = film_data::eval_cdfs_density_model(*model, ch, falling, static_cast<float>(x[s]));
        worst = std::max(worst, std::abs(fitted - d(s, ch)));
      }
      EXPECT_LT(worst, 2e-4) << static_cast<int>(c.kind) << " channel " << ch;
      // The components come back in some order; as a set they are the model's.
      std::vector<double> centers;
      for (std::size_t j = 0; j < 3; ++j) centers.push_back(model->centers(ch, j));
      // The reference terms are listed by rising centre, so sorting allows a comparison index by
      // index.
      std::sort(centers.begin(), centers.end());
      for (std::size_t j = 0; j < 3; ++j) EXPECT_NEAR(centers[j], c.terms[j].center + 0.3 * ch, 0.02);
    }
  }
}

TEST(FitNormCdfs, DegenerateChannels) {
  const std::vector<double> x = log_exposure_grid();
  Table d(STEP_COUNT, 2, NAN);
  d(100, 0) = 0.7;  // a single measured point
  d(10, 1) = 1.0;
  const auto none = fit_norm_cdfs(x, Table(STEP_COUNT, 3, NAN), FitKind::paper);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "channel 0 has no measured density points to fit");
  // Channel 0 is measured at all steps, so the error has to name channel 1.
  Table second_unmeasured(STEP_COUNT, 2, 1.0);
  for (std::size_t s = 0; s < STEP_COUNT; ++s) second_unmeasured(s, 1) = NAN;
  EXPECT_EQ(fit_norm_cdfs(x, second_unmeasured, FitKind::paper).error(),
            "channel 1 has no measured density points to fit");

  // One point cannot determine nine parameters. The test therefore asks for centres pinned to that
  // point's exposure, and for amplitudes and sigmas that stay within their bounds.
  const auto model = fit_norm_cdfs(x, d, FitKind::negative);
  ASSERT_TRUE(model) << model.error();
  for (std::size_t j = 0; j < 3; ++j) {
    EXPECT_EQ(model->centers(0, j), static_cast<float>(x[100]));  // the centres' box is [x, x]
    EXPECT_EQ(model->centers(1, j), static_cast<float>(x[10]));
    EXPECT_GE(model->amplitudes(0, j), 0.2f);
    EXPECT_LE(model->amplitudes(0, j), 1.35f);
    EXPECT_GE(model->sigmas(0, j), 0.05f);
    EXPECT_LE(model->sigmas(0, j), 2.0f);
  }
}

TEST(FitDensityCurves, ReplacesCurvesByTheModelAndItsLayers) {
  MeasuredProfile p;
  p.log_exposure = log_exposure_grid();
  p.density_curves = Table(STEP_COUNT, 3, NAN);
  const std::array<Term, 3> terms{{{-0.8, 0.4, 0.3}, {0.0, 1.0, 0.4}, {0.8, 0.5, 0.3}}};
  for (std::size_t s = 40; s < 200; ++s)
    for (std::size_t c = 0; c < 3; ++c) p.density_curves(s, c) = model_density(terms, p.log_exposure[s] - 0.1 * c, false);

  std::ostringstream out;
  ASSERT_TRUE(fit_density_curves(p, "negative", out));
  ASSERT_TRUE(p.density_curves_model && p.density_curves_layers);
  const std::string text = out.str();
  EXPECT_TRUE(text.starts_with("  Fitting density curves (norm_cdfs model)...\n    Channel 0: centers=[")) << text;
  // The array's shape, strides and layout are part of the expected log text, so a change of
  // formatting fails here.
  EXPECT_NE(text.find("], shape=[3], strides=[1], layout=CFcf (0xf), const ndim=1 amps=["), std::string::npos);
  EXPECT_NE(text.find("\n    Channel 2: centers=["), std::string::npos);

  const std::vector<double>& layers = *p.density_curves_layers;
  for (std::size_t s = 0; s < STEP_COUNT; ++s) {
    for (std::size_t c = 0; c < 3; ++c) {
      const double d = p.density_curves(s, c);
      ASSERT_FALSE(std::isnan(d)) << s;
      EXPECT_EQ(d, static_cast<double>(static_cast<float>(d)));
      // Layers are stored flat, with the step varying slowest, then the channel, then the layer.
      // Step 2, channel 1 starts at (2 * 3 + 1) * 3 = 21, and its three layers must add up to the
      // curve. The tolerance becomes relative once the density exceeds 1.
      const double sum = layers[(s * 3 + c) * 3] + layers[(s * 3 + c) * 3 + 1] + layers[(s * 3 + c) * 3 + 2];
      EXPECT_NEAR(sum, d, 1e-6 * std::max(1.0, d)) << s << " " << c;
    }
  }

  std::ostringstream ignored;
  const Status reversal = fit_density_curves(p, "reversal", ignored);
  ASSERT_FALSE(reversal);
  EXPECT_EQ(reversal.error(), "unknown stock type 'reversal'");
}

}  // namespace
}  // namespace talvane::profile_generator
