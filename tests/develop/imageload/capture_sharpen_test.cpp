#include "imageload/capture_sharpen.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace talvane::capture_sharpen {
namespace {

bool same_values(const HostFrame& a, const HostFrame& b) {
  return a.width() == b.width() && a.height() == b.height() &&
         std::equal(a.values().begin(), a.values().end(), b.values().begin());
}

// A vertical edge softened by a Gaussian of sigma 1.2, dark grey to light grey, warm.
HostFrame soft_edge(std::size_t width, std::size_t height) {
  HostFrame f = HostFrame::uninitialised(width, height);
  for (std::size_t y = 0; y < height; ++y)
    for (std::size_t x = 0; x < width; ++x) {
      const float t = 0.5f * (1.0f + std::erf((static_cast<float>(x) - width / 2.0f + 0.5f) / (1.2f * std::sqrt(2.0f))));
      const float v = 0.1f + 0.5f * t;
      f.at(y, x, 0) = v * 1.1f;
      f.at(y, x, 1) = v;
      f.at(y, x, 2) = v * 0.8f;
    }
  return f;
}

CaptureSettings sharpening(float sigma = 1.2f, std::uint64_t iterations = 10, float contrast = 0.0f) {
  CaptureSettings s;
  s.sigma = sigma;
  s.iterations = iterations;
  s.contrast = contrast;
  return s;
}

TEST(CaptureSharpen, DegenerateSettingsAndEmptyMasksLeaveThePicture) {
  const HostFrame edge = soft_edge(24, 12);
  HostFrame flat = HostFrame::zeros(24, 12);
  std::fill(flat.values().begin(), flat.values().end(), 0.4f);
  struct Case {
    const char* name;
    const HostFrame* picture;
    CaptureSettings settings;
  };
  const Case cases[] = {
      {"no iterations", &edge, sharpening(1.2f, 0)},
      {"radius 0", &edge, sharpening(0.0f)},
      {"negative radius", &edge, sharpening(-1.0f)},
      {"NaN radius", &edge, sharpening(NAN)},
      {"flat under a contrast threshold", &flat, sharpening(1.2f, 10, 20.0f)},
  };
  for (const Case& c : cases) {
    std::vector<float> fractions;
    const HostFrame out = capture_sharpen_on_host(*c.picture, c.settings, [&](float f) { fractions.push_back(f); });
    EXPECT_TRUE(same_values(out, *c.picture)) << c.name;
    ASSERT_FALSE(fractions.empty()) << c.name;
    EXPECT_EQ(fractions.back(), 1.0f) << c.name;
  }
}

TEST(CaptureSharpen, SteepensAnEdgeAndSparesBorderAndClippedSurroundings) {
  const HostFrame edge = soft_edge(24, 12);
  std::vector<float> fractions;
  const HostFrame out = capture_sharpen_on_host(edge, sharpening(), [&](float f) { fractions.push_back(f); });
  // The step across the edge grows, colour ratios stay.
  const std::size_t mid = 12, row = 6;
  EXPECT_GT(out.at(row, mid, 1) - out.at(row, mid - 1, 1), 1.2f * (edge.at(row, mid, 1) - edge.at(row, mid - 1, 1)));
  EXPECT_NEAR(out.at(row, mid, 0) / out.at(row, mid, 1), 1.1f, 1e-5f);
  // The two rows and columns nearest every edge are never sharpened.
  for (std::size_t y = 0; y < edge.height(); ++y)
    for (std::size_t x = 0; x < edge.width(); ++x) {
      if (y < 2 || y + 2 >= edge.height() || x < 2 || x + 2 >= edge.width()) {
        ASSERT_EQ(out.at(y, x, 1), edge.at(y, x, 1)) << x << "," << y;
      }
    }
  EXPECT_EQ(fractions.front(), 0.0f);
  EXPECT_EQ(fractions[1], 0.05f);
  EXPECT_EQ(fractions.size(), 2u + 10u + 1u);
  EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));

  // A clip level that the pixel at (12, 6) reaches: its 5 x 5 surroundings keep their values.
  HostFrame clipped = edge.clone();
  for (std::size_t c = 0; c < 3; ++c) clipped.at(6, 12, c) = 1.0f;
  CaptureSettings guarded = sharpening();
  guarded.has_clip = 1;
  guarded.clip = 1.0f;  // flags at 0.97 and above
  const HostFrame kept = capture_sharpen_on_host(clipped, guarded, nullptr);
  for (std::size_t y = 4; y <= 8; ++y)
    for (std::size_t x = 10; x <= 14; ++x) ASSERT_EQ(kept.at(y, x, 1), clipped.at(y, x, 1)) << x << "," << y;
  EXPECT_NE(kept.at(2, 12, 1), clipped.at(2, 12, 1)) << "pixels further away are sharpened";
}

TEST(CaptureSharpen, ContrastMaskSparesSoftGradients) {
  // A picture that is a faint ramp plus one edge: with a threshold, the ramp keeps its
  // values and the edge is still sharpened.
  HostFrame f = soft_edge(32, 12);
  for (std::size_t y = 0; y < 12; ++y)
    for (std::size_t x = 0; x < 8; ++x)
      for (std::size_t c = 0; c < 3; ++c) f.at(y, x, c) = 0.1f + 0.0005f * static_cast<float>(x);
  const HostFrame out = capture_sharpen_on_host(f, sharpening(1.2f, 10, 10.0f), nullptr);
  for (std::size_t x = 2; x < 6; ++x) EXPECT_NEAR(out.at(6, x, 1), f.at(6, x, 1), 1e-4f) << x;
  EXPECT_GT(out.at(6, 16, 1) - out.at(6, 15, 1), 1.2f * (f.at(6, 16, 1) - f.at(6, 15, 1)));
}

TEST(CaptureSharpen, Formulas) {
  EXPECT_NEAR(luminance(1.0f, 1.0f, 1.0f), 1.0f, 1e-6f);
  EXPECT_NEAR(lightness(1.0f), 100.0f, 1e-4f);
  EXPECT_NEAR(lightness(0.0f), 0.0f, 1e-4f);
  EXPECT_NEAR(lightness(0.008856452f), lightness(0.0088565f), 1e-3f) << "continuous at the knee";
  EXPECT_FLOAT_EQ(blend_factor(0.2f, 0.2f), 0.5f);
  EXPECT_GT(blend_factor(0.4f, 0.2f), 0.99f);
  EXPECT_LT(blend_factor(0.0f, 0.2f), 0.01f);

  const auto taps = gaussian_taps(-2, 2, 1.0f);
  ASSERT_EQ(taps.size(), 5u);
  EXPECT_FLOAT_EQ(taps[2], 1.0f);
  EXPECT_FLOAT_EQ(taps[0], std::exp(-2.0f));
  EXPECT_EQ(taps[1], taps[3]);
  EXPECT_TRUE(gaussian_taps(1, 0, 1.0f).empty());
}

TEST(CaptureSharpen, TinySigmaStillUsesThreeTaps) {
  // ceil(3 x 0.1) is 1: three taps, the outer ones negligible, so the picture barely
  // changes but stays finite.
  const HostFrame edge = soft_edge(16, 8);
  const HostFrame out = capture_sharpen_on_host(edge, sharpening(0.1f, 5), nullptr);
  for (std::size_t i = 0; i < edge.value_count(); ++i) {
    ASSERT_TRUE(std::isfinite(out.values()[i]));
    ASSERT_NEAR(out.values()[i], edge.values()[i], 1e-5f);
  }
}

// A radius or a count beyond the controls' tops sharpens as the tops do: the width of the
// point-spread function and the passes are held there, whatever a stored look asks for.
TEST(CaptureSharpen, RadiusAndIterationsBeyondTheControlsWorkAsTheirTops) {
  EXPECT_EQ(capture_taps(1e20f).half, capture_taps(MAX_SIGMA).half);
  EXPECT_EQ(capture_taps(MAX_SIGMA).half, 6u) << "ceil(3 x 2 px)";
  const HostFrame edge = soft_edge(32, 12);
  EXPECT_TRUE(same_values(capture_sharpen_on_host(edge, sharpening(1e20f, 1'000'000'000'000), nullptr),
                          capture_sharpen_on_host(edge, sharpening(MAX_SIGMA, MAX_ITERATIONS), nullptr)));
}

}  // namespace
}  // namespace talvane::capture_sharpen
