/*
 * Checks the host blur through properties that hold for any correct kernel, and through exact
 * Gaussian ratios at sigma 1. The blurred helper allocates the scratch and output planes that
 * blur_into expects in the source's shape. Sigmas on both sides of 3 are used because the kernel's
 * reach changes there.
 */
#include "film_simulation/blur.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

namespace talvane::film_simulation {
namespace {

Plane plane(std::size_t height, std::size_t width, float value = 0.0f) {
  return Plane{height, width, std::vector<float>(height * width, value)};
}

Plane blurred(const Plane& source, float sigma) {
  Plane temp = plane(source.height, source.width), out = plane(source.height, source.width);
  blur_into(PlaneView::of(source), temp, out, sigma, 4.0f);
  return out;
}

TEST(Reflect, RepeatsTheEdgeAndFoldsAgain) {
  struct Case {
    std::int32_t position, length, index;
  };
  // Indices run forward and back with period 2 * length. For length 2 the pattern is 0, 1, 1, 0,
  // so -5 and 7 both fall on its last entry, 0.
  const Case cases[] = {{-1, 5, 0}, {-2, 5, 1}, {5, 5, 4}, {6, 5, 3}, {2, 5, 2}, {-5, 2, 0}, {7, 2, 0}, {-1, 1, 0}, {9, 1, 0}};
  for (const auto& c : cases) EXPECT_EQ(reflect(c.position, c.length), c.index) << c.position << " of " << c.length;
}

TEST(Blur, ConstantPlanesStayConstantToTheBorders) {
  for (float sigma : {0.5f, 1.0f, 2.99f, 3.0f, 9.0f}) {
    // The one-pixel-wide and one-pixel-high planes are narrower than the window, so reflection has
    // to fold repeatedly.
    for (auto [h, w] : {std::pair<std::size_t, std::size_t>{17, 23}, {9, 1}, {1, 9}}) {
      const Plane out = blurred(plane(h, w, 0.37f), sigma);
      for (float v : out.values) EXPECT_NEAR(v, 0.37f, 2e-6f) << "sigma " << sigma << " " << h << "x" << w;
    }
  }
}

TEST(Blur, ZeroSigmaCopiesExactly) {
  Plane source = plane(3, 4);
  std::iota(source.values.begin(), source.values.end(), -5.5f);
  for (float sigma : {0.0f, -1.0f}) EXPECT_EQ(blurred(source, sigma).values, source.values);
}

TEST(Blur, ImpulseSpreadsByTheKernel) {
  struct Case {
    float sigma;
    bool reaches_13;  // the window of sigma < 3 ends at radius ceil(4 sigma)
  };
  for (const Case c : {Case{1.0f, false}, Case{2.99f, false}, Case{3.0f, true}}) {
    Plane source = plane(61, 61);
    source.values[30 * 61 + 30] = 1.0f;
    const Plane out = blurred(source, c.sigma);
    const double total = std::accumulate(out.values.begin(), out.values.end(), 0.0);
    EXPECT_NEAR(total, 1.0, 1e-4) << c.sigma;
    // Radius 13 is one past the window of sigma 2.99, ceil(11.96) = 12.
    EXPECT_EQ(out.values[30 * 61 + 30 + 13] != 0.0f, c.reaches_13) << c.sigma;
    EXPECT_FLOAT_EQ(out.values[30 * 61 + 29], out.values[30 * 61 + 31]) << c.sigma;
    EXPECT_FLOAT_EQ(out.values[29 * 61 + 30], out.values[30 * 61 + 29]) << c.sigma;
  }
  // sigma 1: the normalised Gaussian, so neighbours fall by exp(-1/2) and exp(-2).
  Plane source = plane(21, 21);
  source.values[10 * 21 + 10] = 1.0f;
  const Plane out = blurred(source, 1.0f);
  const float centre = out.values[10 * 21 + 10];
  EXPECT_NEAR(out.values[10 * 21 + 11] / centre, std::exp(-0.5f), 1e-6f);
  EXPECT_NEAR(out.values[12 * 21 + 10] / centre, std::exp(-2.0f), 1e-6f);
  // The diagonal neighbour gets one factor of exp(-1/2) from each pass, exp(-1) together.
  EXPECT_NEAR(out.values[11 * 21 + 11] / centre, std::exp(-1.0f), 1e-6f);
}

TEST(Blur, StridedSourceReadsOneChannel) {
  std::vector<float> rgb(4 * 5 * 3, 0.0f);
  for (std::size_t i = 0; i < 20; ++i) rgb[i * 3 + 1] = 0.5f;  // green only
  // Starts at the first green value; a row is 5 * 3 = 15 floats and a pixel 3. Reading red or blue
  // as well would pull the result below 0.5.
  const PlaneView green{rgb.data() + 1, 4, 5, 15, 3};
  Plane temp = plane(4, 5), out = plane(4, 5);
  blur_into(green, temp, out, 1.5f, 4.0f);
  for (float v : out.values) EXPECT_NEAR(v, 0.5f, 1e-6f);
}

TEST(BlurDeathTest, ScratchPlanesOfAnotherShape) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const Plane source = plane(3, 4);
  // Both shapes hold 12 values, so a check on the size alone would miss the swap.
  Plane good = plane(3, 4), bad = plane(4, 3);
  EXPECT_DEATH(blur_into(PlaneView::of(source), bad, good, 1.0f, 4.0f), "Temp buffer size mismatch");
  EXPECT_DEATH(blur_into(PlaneView::of(source), good, bad, 1.0f, 4.0f), "Output buffer size mismatch");
}

}  // namespace
}  // namespace talvane::film_simulation
