/*
 * Checks the random numbers behind the grain, from the integer hash up to the Poisson sampler. A
 * stream number and pixel position are hashed into a seed, and a generator then hashes a counter
 * that steps from that seed, so a draw depends only on its seed and its index. Normals and Poisson
 * counts are built on those draws, and the draw count reveals which method ran. Seeds are fixed,
 * so the statistical checks give the same result on each run; their tolerances only have to cover
 * the spread of one sample.
 */
#include "film_simulation/film/grain_random.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <vector>

namespace talvane::film_simulation {
namespace {

// Values from an independent implementation of the finaliser and the seeding.
TEST(GrainRandom, HashAndSeedPinned) {
  // Zero maps to itself, which the interval test further down uses to force a first draw of 0.
  EXPECT_EQ(mix32(0), 0u);
  EXPECT_EQ(mix32(1), 0x688990c0u);
  EXPECT_EQ(mix32(0xdeadbeef), 0xe628c683u);
  EXPECT_EQ(seed_at(0, 0, 0), 0x944fb554u);
  EXPECT_EQ(seed_at(7, 3, 5), 0xda727fe3u);
  // At (0, 0) both products vanish.
  for (std::uint32_t stream : {0u, 1u, 12345u, 0xffffffffu})
    EXPECT_EQ(seed_at(stream, 0, 0), mix32(mix32(mix32(stream ^ 0x9e3779b9u)))) << stream;
}

TEST(GrainRandom, DrawsFollowTheCounter) {
  PixelGenerator g(0x1234u);
  for (std::uint32_t k = 1; k <= 5; ++k) EXPECT_EQ(g.next(), mix32(0x1234u + k * 0x9e3779b9u)) << k;
  // The earlier draw is the high half.
  PixelGenerator h(0x1234u);
  // Takes two 32-bit draws, which is why the counter reads 2 afterwards.
  const std::uint64_t v = h.next_u64();
  EXPECT_EQ(v >> 32, mix32(0x1234u + 0x9e3779b9u));
  EXPECT_EQ(v & 0xffffffffu, mix32(0x1234u + 2u * 0x9e3779b9u));
  EXPECT_EQ(h.draws(), 2u);
}

TEST(GrainRandom, UniformsStayInsideTheirIntervals) {
  // A state whose first draw is 0 (mix32(0) = 0), and one whose first draw is all ones.
  PixelGenerator zero(0u - 0x9e3779b9u);
  // The step is added before hashing, so starting one step below zero hashes 0. The lowest uniform
  // is 2^-25 and not 0, which keeps its logarithm finite.
  EXPECT_EQ(next_uniform(zero), 0x1p-25f);
  PixelGenerator ones(0x37c2760bu);
  EXPECT_EQ(next_uniform(ones), 1.0f);

  EXPECT_EQ(closed_open_double(0), 0.0);
  // Converting 64 set bits straight to double would round up to 2^64 and give exactly 1, so these
  // conversions must stay below it at the top of the range.
  EXPECT_LT(closed_open_double(~0ull), 1.0);
  EXPECT_GT(open_double(0), 0.0);
  EXPECT_LT(open_double(~0ull), 1.0);
  EXPECT_EQ(symmetric_double(0), -1.0);
  EXPECT_LT(symmetric_double(~0ull), 1.0);
}

TEST(GrainRandom, BoxMullerNormalsAreStandardAndBounded) {
  double sum = 0.0, sum2 = 0.0, widest = 0.0;
  std::size_t n = 0;
  for (std::uint32_t y = 0; y < 400; ++y)
    for (std::uint32_t x = 0; x < 500; ++x, ++n) {
      const double z = normal_at(3, x, y);
      ASSERT_TRUE(std::isfinite(z));
      sum += z;
      sum2 += z * z;
      widest = std::fmax(widest, std::fabs(z));
    }
  const double mean = sum / static_cast<double>(n);
  // With 200000 samples the standard error of the mean is 0.0022 and that of the variance 0.0032,
  // so both tolerances are between four and five standard errors.
  EXPECT_NEAR(mean, 0.0, 0.01);
  EXPECT_NEAR(sum2 / static_cast<double>(n) - mean * mean, 1.0, 0.015);
  // The bound follows from the smallest uniform: sqrt(-2 ln 2^-25) = 5.887.
  EXPECT_LE(widest, 5.9);
  EXPECT_EQ(normal_at(3, 10, 20), normal_at(3, 10, 20));
  EXPECT_NE(normal_at(3, 10, 20), normal_at(4, 10, 20));
  // Swapping x and y must change the value, or the grain would mirror itself across the diagonal.
  EXPECT_NE(normal_at(3, 10, 20), normal_at(3, 20, 10));
}

// A field is normal_at pixel by pixel from its origin; one of a preview's size is kept
// and comes back for the same stream, origin and size, and a larger one is not made.
TEST(GrainRandom, ANormalFieldIsEachPixelsNormalAndPreviewsAreKept) {
  const auto field = normal_field(7, 100, 40, 33, 21);
  ASSERT_TRUE(field);
  ASSERT_EQ(field->size(), 33u * 21u);
  for (std::uint32_t y = 0; y < 21; ++y)
    for (std::uint32_t x = 0; x < 33; ++x) ASSERT_EQ((*field)[y * 33 + x], normal_at(7, 100 + x, 40 + y)) << x << "," << y;
  // Compares pointers, not contents: the second request has to return the very same field. The
  // requests below each change one argument and must get a different one.
  EXPECT_EQ(normal_field(7, 100, 40, 33, 21), field) << "kept";
  for (const auto other : {normal_field(8, 100, 40, 33, 21), normal_field(7, 101, 40, 33, 21),
                           normal_field(7, 100, 41, 33, 21), normal_field(7, 100, 40, 32, 21)})
    EXPECT_NE(other, field);
  EXPECT_EQ(normal_field(7, 0, 0, 6000, 4000), nullptr) << "a whole 24-megapixel frame is read where it is formed";
}

TEST(GrainRandom, ZigguratNormalsAreStandard) {
  double sum = 0.0, sum2 = 0.0, sum4 = 0.0;
  std::size_t beyond_r = 0;
  constexpr std::size_t n = 400000;
  for (std::uint32_t i = 0; i < n; ++i) {
    // A fresh generator for each sample, as when each pixel has its own seed, so what is tested is
    // the opening draws across neighbouring seeds and not one long sequence.
    PixelGenerator g(seed_at(9, i, 0));
    const double z = ziggurat_normal(g);
    sum += z;
    sum2 += z * z;
    sum4 += z * z * z * z;
    if (std::fabs(z) > 3.654152885361008796) ++beyond_r;
  }
  const double mean = sum / n;
  EXPECT_NEAR(mean, 0.0, 0.008);
  EXPECT_NEAR(sum2 / n, 1.0, 0.01);
  // The fourth moment of a standard normal is 3. It weighs the tails heavily, so it shows errors
  // there that the variance would hide.
  EXPECT_NEAR(sum4 / n, 3.0, 0.06);
  // The tail beyond R carries 2.58e-4 of the mass: about 103 of 400000.
  EXPECT_GT(beyond_r, 60u);
  EXPECT_LT(beyond_r, 150u);
}

// Moments and histogram of one run, with the number of draws each sample used, in sample order.
struct Sampled {
  double mean = 0.0;
  double variance = 0.0;
  std::map<long, std::size_t> counts;
  std::vector<std::uint32_t> draws;
};

Sampled sample_poisson(double lambda, double threshold, std::size_t n) {
  Sampled out;
  double sum = 0.0, sum2 = 0.0;
  for (std::uint32_t i = 0; i < n; ++i) {
    PixelGenerator g(seed_at(21, i % 1000, i / 1000));
    const double k = poisson(lambda, threshold, g);
    EXPECT_EQ(k, std::floor(k));
    EXPECT_GE(k, 0.0);
    sum += k;
    sum2 += k * k;
    ++out.counts[static_cast<long>(k)];
    out.draws.push_back(g.draws());
  }
  out.mean = sum / static_cast<double>(n);
  out.variance = sum2 / static_cast<double>(n) - out.mean * out.mean;
  return out;
}

double poisson_pmf(double lambda, long k) {
  // Worked in logarithms because k! overflows a double above 170, while the means tested reach
  // 499.
  return std::exp(static_cast<double>(k) * std::log(lambda) - lambda - std::lgamma(static_cast<double>(k) + 1.0));
}

// Each branch of the sampler: its draw pattern shows which branch ran, and its counts
// have the mean and variance lambda (and, for the exact branches, the Poisson law).
TEST(GrainRandom, PoissonBranchesHaveMeanAndVarianceLambda) {
  enum class Branch { Multiplication, Rejection, Normal };
  struct Case {
    double lambda;
    double threshold;
    Branch branch;
  };
  // The pairs sit on either side of the switches: 9.999 and 10 separate multiplication from
  // rejection, 499 and 600 straddle the exact threshold, and 30.5 changes branch with the
  // threshold alone.
  const Case cases[] = {
      {9.999, poisson_threshold(Statistics::Exact), Branch::Multiplication},
      {10.0, poisson_threshold(Statistics::Exact), Branch::Rejection},
      {30.5, poisson_threshold(Statistics::Exact), Branch::Rejection},
      {30.5, poisson_threshold(Statistics::Fast), Branch::Normal},
      {499.0, poisson_threshold(Statistics::Exact), Branch::Rejection},
      {600.0, poisson_threshold(Statistics::Exact), Branch::Normal},
  };
  constexpr std::size_t n = 200000;
  for (const Case& c : cases) {
    const Sampled s = sample_poisson(c.lambda, c.threshold, n);
    // The standard error of a Poisson mean; for lambda 10 it is sqrt(10 / 200000) = 0.0071, so the
    // mean may be off by 0.035.
    const double se_mean = std::sqrt(c.lambda / n);
    EXPECT_NEAR(s.mean, c.lambda, 5.0 * se_mean) << c.lambda << " / " << c.threshold;
    EXPECT_NEAR(s.variance / c.lambda, 1.0, 0.02) << c.lambda << " / " << c.threshold;

    std::size_t two_draws = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint32_t d = s.draws[i];
      switch (c.branch) {
        // Multiplication uses two draws per factor and rejection four per attempt, so the
        // remainder identifies the branch however many rounds it took.
        case Branch::Multiplication: ASSERT_EQ(d % 2, 0u); break;
        case Branch::Rejection: ASSERT_EQ(d % 4, 0u) << c.lambda; break;
        case Branch::Normal: two_draws += d == 2 ? 1 : 0; break;
      }
    }
    // The ziggurat accepts in its first two draws about 99% of the time.
    if (c.branch == Branch::Normal) {
      EXPECT_GT(two_draws, n * 97 / 100) << c.lambda;
    }

    // The normal branch only approximates the law, so it is held to the mean and variance alone.
    if (c.branch != Branch::Normal) {
      double total_variation = 0.0, mass = 0.0;
      for (const auto& [k, count] : s.counts) {
        const double p = poisson_pmf(c.lambda, k);
        total_variation += std::fabs(static_cast<double>(count) / n - p);
        mass += p;
      }
      total_variation += 1.0 - mass;  // the law's mass at counts never drawn
      EXPECT_LT(total_variation / 2.0, 0.02) << c.lambda;
    }
  }
}

TEST(GrainRandom, MultiplicationMethodUsesTwoDrawsPerFactor) {
  for (std::uint32_t i = 0; i < 1000; ++i) {
    PixelGenerator g(seed_at(5, i, 1));
    const double k = poisson(3.0, 500.0, g);
    // The factor that ends the product is drawn but not counted, so a result of k costs k + 1
    // factors: k = 2 takes 6 draws.
    EXPECT_EQ(g.draws(), 2u * (static_cast<std::uint32_t>(k) + 1u)) << i;
  }
}

TEST(GrainRandom, PoissonWithoutAPositiveMeanDrawsNothing) {
  // NaN compares false with everything, so it is caught only by asking whether the mean is
  // positive, not whether it is zero or less.
  for (double lambda : {0.0, -1.0, -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
    PixelGenerator g(77);
    EXPECT_EQ(poisson(lambda, 500.0, g), 0.0) << lambda;
    EXPECT_EQ(g.draws(), 0u) << lambda;
  }
}

TEST(GrainRandom, Thresholds) {
  EXPECT_EQ(poisson_threshold(Statistics::Exact), 500.0);
  EXPECT_EQ(poisson_threshold(Statistics::Fast), 30.0);
  EXPECT_EQ(poisson_threshold(Statistics::Gaussian), std::numeric_limits<double>::infinity());
}

}  // namespace
}  // namespace talvane::film_simulation
