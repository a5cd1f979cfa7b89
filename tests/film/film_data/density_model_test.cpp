/*
 * Checks eval_cdfs_density_model, which adds up scaled normal CDFs for one channel. Small models
 * from unit_model come first, because their results can be worked out by hand and compared
 * exactly. The last test loads embedded profiles through load_profile and compares the model with
 * their stored curves within a tolerance. The positive flag mirrors each term, so density falls as
 * x grows.
 */
#include "film_data/density_model.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "embedded/profile_fixtures.hpp"
#include "film_data/profile_loader.hpp"

namespace talvane::film_data {
namespace {

Array2D filled(std::size_t rows, std::size_t cols, float v) { return {rows, cols, std::vector<float>(rows * cols, v)}; }

// All three channels get the same terms, with midpoint 0, height 1 and width sigma, so the sum
// saturates at the number of terms.
DensityCurvesModel unit_model(std::size_t terms, float sigma = 1.0f) {
  return {DensityCurvesModelType::Cdfs, filled(3, terms, 0.0f), filled(3, terms, 1.0f), filled(3, terms, sigma)};
}

TEST(DensityModel, SumsScaledNormalCdfs) {
  struct Case {
    bool positive;
    float x;
    float expected;
  };
  // At x = 1 a term is about 0.8413, or 0.1587 when positive, giving sums near 2.524 and 0.476.
  const Case cases[] = {
      {false, 0.0f, 1.5f}, {true, 0.0f, 1.5f},   // each term at its midpoint
      {false, 40.0f, 3.0f}, {true, -40.0f, 3.0f},  // saturated
      {false, -40.0f, 0.0f}, {true, 40.0f, 0.0f},
      {false, 1.0f, 3.0f * static_cast<float>(0.5 * std::erfc(-1.0 / std::sqrt(2.0)))},
      {true, 1.0f, 3.0f * static_cast<float>(0.5 * std::erfc(1.0 / std::sqrt(2.0)))},
  };
  const DensityCurvesModel model = unit_model(3);
  for (const auto& c : cases)
    for (std::size_t channel = 0; channel < 3; ++channel)
      EXPECT_EQ(eval_cdfs_density_model(model, channel, c.positive, c.x), c.expected)
          << c.x << (c.positive ? " positive" : " negative");
}

TEST(DensityModel, EdgesOfTheModel) {
  const DensityCurvesModel empty = unit_model(0);
  for (float x : {-1.0f, 0.0f, 2.0f}) {
    const float d = eval_cdfs_density_model(empty, 1, false, x);
    // This comparison treats -0.0 and 0.0 as equal, so the sign needs its own check.
    EXPECT_EQ(d, 0.0f);
    EXPECT_TRUE(std::signbit(d)) << "the empty sum is -0.0";
  }
  const DensityCurvesModel sharp = unit_model(1, 0.0f);  // zero width: a step
  EXPECT_EQ(eval_cdfs_density_model(sharp, 0, false, 0.5f), 1.0f);
  EXPECT_EQ(eval_cdfs_density_model(sharp, 0, false, -0.5f), 0.0f);
  EXPECT_EQ(eval_cdfs_density_model(sharp, 0, true, 0.5f), 0.0f);
  EXPECT_EQ(eval_cdfs_density_model(sharp, 0, true, -0.5f), 1.0f);
  // At the midpoint a zero width gives 0/0, so the step has no value there.
  EXPECT_TRUE(std::isnan(eval_cdfs_density_model(sharp, 0, false, 0.0f)));
  EXPECT_TRUE(std::isnan(eval_cdfs_density_model(unit_model(2), 2, false, std::numeric_limits<float>::quiet_NaN())));
}

// The fixture profiles' curves were made from their models (a negative and a reversal
// film), so the model reproduces them at every step.
TEST(DensityModel, ReproducesTheCurvesItWasMadeFrom) {
  for (const char* id : {"tiny_negative", "tiny_slide"}) {
    const auto p = load_profile(embedded::PROFILE_FIXTURES, id);
    ASSERT_TRUE(p) << p.error();
    const ProfileData& d = p->data;
    const bool positive = p->info.type == ProfileType::Positive;
    for (std::size_t i = 0; i < d.log_exposure.size(); ++i)
      for (std::size_t c = 0; c < 3; ++c) {
        EXPECT_NEAR(eval_cdfs_density_model(d.density_curves_model, c, positive, d.log_exposure[i]),
                    d.density_curves(i, c), 2e-6)
            << id << " step " << i << " channel " << c;
        // The three layers of a channel must add up to its total curve.
        float sum = 0.0f;
        for (std::size_t k = 0; k < 3; ++k) sum += d.density_curves_layers(i, k, c);
        EXPECT_NEAR(sum, d.density_curves(i, c), 2e-6);
      }
  }
}

}  // namespace
}  // namespace talvane::film_data
