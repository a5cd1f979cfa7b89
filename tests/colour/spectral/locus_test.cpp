#include "spectral/locus.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace talvane::spectral {
namespace {

constexpr Chromaticity D65{0.3127f, 0.3290f};

TEST(SpectralLocus, RunsFrom380To700AndCloses) {
  const std::vector<Chromaticity>& locus = *SPECTRAL_LOCUS;
  ASSERT_EQ(locus.size(), 66u);
  EXPECT_EQ(locus.front(), locus.back());
  // CIE 1931 chromaticities of the spectrum.
  struct Point {
    std::size_t index;
    float x, y;
  };
  const Point points[] = {{0, 0.1741f, 0.0050f}, {24, 0.0082f, 0.5384f}, {28, 0.0743f, 0.8338f}, {64, 0.7347f, 0.2653f}};
  for (const auto& p : points) {
    EXPECT_NEAR(locus[p.index].x, p.x, 2e-4f) << p.index;
    EXPECT_NEAR(locus[p.index].y, p.y, 2e-4f) << p.index;
  }
}

TEST(SpectralLocus, RayDistancesFromTheWhitePoint) {
  const std::vector<Chromaticity>& locus = *SPECTRAL_LOCUS;
  const Chromaticity dirs[] = {{1, 0}, {0, -1}, {2, 0}, {0, 1}, {-1, 0}};
  const std::vector<float> d = distance_to_locus(D65, dirs);
  ASSERT_EQ(d.size(), 5u);

  // Towards red the ray meets the spectral part, past 600 nm.
  const float red_x = D65.x + d[0];
  EXPECT_GT(red_x, locus[44].x);
  EXPECT_LT(red_x, locus[64].x);
  // Straight down it meets the line of purples, between 380 and 700 nm.
  const Chromaticity violet = locus[0], red = locus[64];
  const float t = (D65.x - violet.x) / (red.x - violet.x);
  const float purple_y = violet.y + t * (red.y - violet.y);
  EXPECT_NEAR(d[1], D65.y - purple_y, 1e-5f);
  // A direction twice as long gives half the distance.
  EXPECT_EQ(d[2], d[0] / 2.0f);
  // Upwards and left the spectral locus is hit too.
  EXPECT_GT(d[3], 0.3f);
  EXPECT_GT(d[4], 0.2f);
}

TEST(SpectralLocusDeathTest, ARayThatMeetsNothingEndsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const Chromaticity none[] = {{0.0f, 0.0f}};
  EXPECT_DEATH(distance_to_locus(D65, none), "the compression centre is inside the locus, so every ray hits it");
}

}  // namespace
}  // namespace talvane::spectral
