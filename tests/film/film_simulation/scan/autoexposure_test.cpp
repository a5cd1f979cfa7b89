#include "film_simulation/scan/autoexposure.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "film_simulation/stages/exposure_stage.hpp"

namespace talvane::film_simulation {
namespace {

using stages::AutoExposureMethod;

constexpr AutoExposureMethod MEDIAN = AutoExposureMethod::Median;
constexpr AutoExposureMethod CENTRE = AutoExposureMethod::CenterWeighted;

HostFrame grey_frame(std::size_t width, std::size_t height, float v) {
  return HostFrame::from_values(width, height, std::vector<float>(width * height * 3, v));
}

// Pixel p (row-major) is grey `marked` where mark(p) holds, else grey `other`.
template <class Mark>
HostFrame marked_frame(std::size_t width, std::size_t height, float marked, float other, Mark mark) {
  HostFrame f = HostFrame::zeros(width, height);
  std::span<float> v = f.values();
  for (std::size_t p = 0; p < width * height; ++p)
    for (std::size_t c = 0; c < 3; ++c) v[p * 3 + c] = mark(p) ? marked : other;
  return f;
}

TEST(AutoExposure, UniformPicturesLandOnMidGrey) {
  struct Case {
    float grey;
    float ev;
  };
  // Frames of 1, 300 (under the 1000-sample floor), 1500 and 100 000 pixels.
  const std::pair<std::size_t, std::size_t> sizes[] = {{1, 1}, {20, 15}, {50, 30}, {400, 250}};
  for (const Case c : {Case{0.184f, 0.0f}, Case{0.092f, 1.0f}, Case{0.736f, -2.0f}})
    for (const auto& [w, h] : sizes)
      for (const AutoExposureMethod m : {MEDIAN, CENTRE})
        EXPECT_NEAR(compute_autoexposure(grey_frame(w, h, c.grey), m), c.ev, 1e-5f)
            << c.grey << " " << w << "x" << h << " method " << static_cast<int>(m);
}

TEST(AutoExposure, MetersThePictureAsTheWhiteBalanceLeavesIt) {
  // A green-cast picture balanced by gains that halve green and double red and blue: the
  // meter reads the balanced luma, so a picture that is mid grey once balanced needs
  // nothing, and one twice as bright once balanced needs a stop less.
  HostFrame cast = HostFrame::zeros(40, 30);
  for (std::size_t p = 0; p < cast.pixel_count(); ++p) {
    cast.values()[p * 3] = 0.092f;
    cast.values()[p * 3 + 1] = 0.368f;
    cast.values()[p * 3 + 2] = 0.092f;
  }
  const std::array<float, 3> gains{2.0f, 0.5f, 2.0f};
  for (const AutoExposureMethod m : {MEDIAN, CENTRE}) {
    EXPECT_NEAR(compute_autoexposure(cast, m, gains), 0.0f, 1e-5f);
    EXPECT_NEAR(compute_autoexposure(cast, m, {4.0f, 1.0f, 4.0f}), -1.0f, 1e-5f);
    EXPECT_LT(compute_autoexposure(cast, m), -0.5f) << "unbalanced, the green cast reads brighter";
  }
}

TEST(AutoExposure, MedianSamplesEveryStrideThPixel) {
  // 1 000 000 pixels: every 100th is taken; 100 000: every 50th. Only the taken pixels
  // are dark, so the median is dark only when the stride is right.
  EXPECT_NEAR(compute_autoexposure(marked_frame(1000, 1000, 0.092f, 0.736f, [](std::size_t p) { return p % 100 == 0; }),
                                   MEDIAN),
              1.0f, 1e-5f);
  EXPECT_NEAR(compute_autoexposure(marked_frame(400, 250, 0.092f, 0.736f, [](std::size_t p) { return p % 50 == 0; }),
                                   MEDIAN),
              1.0f, 1e-5f);
  // 1500 pixels take all of them; with 750 of each the two middle values are averaged.
  const float mean = (0.092f + 0.736f) / 2.0f;
  EXPECT_NEAR(compute_autoexposure(marked_frame(50, 30, 0.092f, 0.736f, [](std::size_t p) { return p < 750; }), MEDIAN),
              std::log2(0.184f / mean), 1e-5f);
}

TEST(AutoExposure, MedianOfAFrameUnderAThousandPixelsTakesEveryPixel) {
  // 7 x 3 pixels with luminances 1..21 / 100: the median is the eleventh.
  HostFrame f = HostFrame::zeros(7, 3);
  std::span<float> v = f.values();
  for (std::size_t p = 0; p < 21; ++p)
    for (std::size_t c = 0; c < 3; ++c) v[p * 3 + c] = static_cast<float>((p * 8) % 21 + 1) / 100.0f;
  EXPECT_NEAR(compute_autoexposure(f, MEDIAN), std::log2(0.184f / 0.11f), 1e-5f);
  EXPECT_TRUE(std::isnan(compute_autoexposure(HostFrame::zeros(0, 0), MEDIAN)));
  EXPECT_TRUE(std::isnan(compute_autoexposure(HostFrame::zeros(0, 4), CENTRE)));
}

TEST(AutoExposure, CentreWeightIsAGaussianOfTheLongerSide) {
  // A 2 x 2 frame: the top-left pixel sits at (-0.5, -0.5), its neighbours at half that
  // distance on one axis, the bottom-right at the centre.
  HostFrame f = grey_frame(2, 2, 0.5f);
  for (std::size_t c = 0; c < 3; ++c) f.at(0, 0, c) = 1.0f;
  for (std::size_t c = 0; c < 3; ++c) f.at(1, 1, c) = 0.1f;
  const double w_corner = std::exp(-6.25), w_edge = std::exp(-3.125);
  const double c = (w_corner * 1.0 + 2.0 * w_edge * 0.5 + 0.1) / (w_corner + 2.0 * w_edge + 1.0);
  EXPECT_NEAR(compute_autoexposure(f, CENTRE), std::log2(0.184 / c), 1e-5);

  // In a 4 x 2 frame the shorter side spans only half as far: rows sit at y = -0.25, 0.
  HostFrame wide = grey_frame(4, 2, 0.2f);
  for (std::size_t x = 0; x < 4; ++x)
    for (std::size_t ch = 0; ch < 3; ++ch) wide.at(0, x, ch) = 0.4f;
  double sw = 0, swy = 0;
  for (const double x : {-0.5, -0.25, 0.0, 0.25})
    for (const auto& [y, lum] : {std::pair{-0.25, 0.4}, std::pair{0.0, 0.2}}) {
      const double w = std::exp(-(x * x + y * y) / 0.08);
      sw += w;
      swy += w * lum;
    }
  EXPECT_NEAR(compute_autoexposure(wide, CENTRE), std::log2(0.184 / (swy / sw)), 1e-5);
}

TEST(AutoExposure, DegenerateLuminances) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float grey;
    bool warns;
  };
  for (const AutoExposureMethod m : {MEDIAN, CENTRE})
    for (const Case c : {Case{0.0f, true}, Case{inf, true}, Case{-0.1f, false}}) {
      ::testing::internal::CaptureStdout();
      const float ev = compute_autoexposure(grey_frame(10, 10, c.grey), m);
      const std::string out = ::testing::internal::GetCapturedStdout();
      if (c.warns) {
        EXPECT_EQ(ev, 0.0f);
        EXPECT_EQ(out, "Warning: Autoexposure is Inf. Setting autoexposure compensation to 0 EV.\n");
      } else {
        EXPECT_TRUE(std::isnan(ev));
        EXPECT_EQ(out, "");
      }
    }
}

TEST(AutoExposure, MedianSortsNaNPixelsWithoutBreakingTheOrder) {
  // A few unreadable pixels sort past the end instead of corrupting the sort.
  HostFrame f = marked_frame(40, 40, std::numeric_limits<float>::quiet_NaN(), 0.092f,
                             [](std::size_t p) { return p % 97 == 0; });
  EXPECT_NEAR(compute_autoexposure(f, MEDIAN), 1.0f, 1e-5f);
}

}  // namespace
}  // namespace talvane::film_simulation
