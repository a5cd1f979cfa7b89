#include "film_simulation/grading/inspect.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>

#include "film_simulation/grading/qualifier.hpp"
#include "gamut/oklab.hpp"

namespace talvane::film_simulation {
namespace {

using spectral::Vec3;

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float Inf = std::numeric_limits<float>::infinity();

HostFrame frame_of(std::size_t width, std::size_t height, const std::function<Vec3(std::size_t, std::size_t)>& pixel) {
  HostFrame f = HostFrame::uninitialised(width, height);
  for (std::size_t y = 0; y < height; ++y)
    for (std::size_t x = 0; x < width; ++x) {
      const Vec3 v = pixel(y, x);
      for (std::size_t c = 0; c < 3; ++c) f.at(y, x, c) = v[c];
    }
  return f;
}

void expect_lab(const std::optional<Vec3>& got, const Vec3& linear_rgb, const char* what) {
  ASSERT_TRUE(got.has_value()) << what;
  const Vec3 want = gamut::linear_srgb_to_oklab(linear_rgb);
  for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ((*got)[c], want[c]) << what << ", channel " << c;
}

TEST(SamplePick, PerChannelMedianInsideTheCircle) {
  // Four pixels: each channel's median (the upper middle value) comes from another pixel.
  const float r[] = {1, 2, 3, 4}, g[] = {4, 3, 2, 1}, b[] = {0.1f, 0.4f, 0.2f, 0.3f};
  const HostFrame quad = frame_of(2, 2, [&](std::size_t y, std::size_t x) {
    const std::size_t i = y * 2 + x;
    return Vec3{r[i], g[i], b[i]};
  });
  expect_lab(sample_pick({0.5f, 0.5f, 0.5f}, quad), {3, 3, 0.3f}, "four pixels");
  // A radius of 0 finds a pixel only exactly at its centre.
  expect_lab(sample_pick({0.25f, 0.25f, 0.0f}, quad), {1, 4, 0.1f}, "radius 0 on a centre");
  EXPECT_FALSE(sample_pick({0.3f, 0.25f, 0.0f}, quad)) << "radius 0 off a centre";

  // The top-left corner: the window starts at row and column 0 and only pixel (0, 0) is
  // inside.
  const HostFrame ramp = frame_of(10, 10, [](std::size_t y, std::size_t x) {
    return Vec3{static_cast<float>(y * 10 + x), 0.5f, 0.5f};
  });
  expect_lab(sample_pick({0.0f, 0.0f, 0.1f}, ramp), {0, 0.5f, 0.5f}, "top-left corner");
  expect_lab(sample_pick({1.0f, 1.0f, 0.1f}, ramp), {99, 0.5f, 0.5f}, "bottom-right corner");

  // The radius is a fraction of the height: on a 8 x 2 frame a radius of 0.4 (0.8 pixel)
  // around the centre holds the middle two columns of both rows only.
  const HostFrame wide = frame_of(8, 2, [](std::size_t, std::size_t x) {
    return Vec3{0.2f, x == 3 || x == 4 ? 0.1f : 0.9f, 0.2f};
  });
  expect_lab(sample_pick({0.5f, 0.5f, 0.4f}, wide), {0.2f, 0.1f, 0.2f}, "wide frame");
}

TEST(SamplePick, NothingWithoutAFiniteColour) {
  struct Case {
    const char* what;
    Vec3 centre;  // the pixel under the eyedropper
    PickRequest request;
  };
  const Case cases[] = {
      {"a NaN pixel", {NaN, 0.5f, 0.5f}, {0.5f, 0.5f, 0.01f}},
      {"an infinite pixel", {Inf, 0.5f, 0.5f}, {0.5f, 0.5f, 0.01f}},
      {"a NaN request", {0.5f, 0.5f, 0.5f}, {NaN, 0.5f, 0.01f}},
  };
  for (const auto& c : cases) {
    const HostFrame f = frame_of(5, 5, [&](std::size_t y, std::size_t x) {
      return y == 2 && x == 2 ? c.centre : Vec3{0.5f, 0.5f, 0.5f};
    });
    EXPECT_FALSE(sample_pick(c.request, f)) << c.what;
  }
  // A NaN pixel outside the circle does not matter.
  const HostFrame f = frame_of(5, 5, [](std::size_t y, std::size_t x) {
    return y == 0 && x == 0 ? Vec3{NaN, NaN, NaN} : Vec3{0.5f, 0.5f, 0.5f};
  });
  expect_lab(sample_pick({0.5f, 0.5f, 0.1f}, f), {0.5f, 0.5f, 0.5f}, "NaN outside");
  EXPECT_FALSE(sample_pick({0.5f, 0.5f, 0.1f}, HostFrame::zeros(0, 0))) << "an empty frame";
}

Vec3 lab_at(float l, float c, float hue_deg) {
  const float rad = hue_deg * 0.017453292f;
  return {l, c * std::cos(rad), c * std::sin(rad)};
}

TEST(MaskFold, BinsOfASample) {
  struct Case {
    const char* what;
    Vec3 lab;
    std::size_t lightness, chroma, hue;
    float hue_weight;
    std::size_t cell;
  };
  const Case cases[] = {
      {"a grey counts in no hue", {0.5f, 0.0f, 0.0f}, 128, 0, 0, 0.0f, 0},
      {"chroma above the scale", lab_at(0.5f, 0.5f, 0.0f), 128, 255, 0, 1.0f, 35},
      {"hue 359.9 in the last bin and row", lab_at(0.2f, 0.1f, 359.9f), 51, 69, 255, 1.0f, 143 * 36 + 24},
      {"half the chroma fade", lab_at(0.9f, 0.015f, 97.0f), 230, 10, 68, 0.5f, 38 * 36 + 6},
      {"lightness beyond both ends", {1.2f, 0.0f, 0.0f}, 255, 0, 0, 0.0f, 0},
      {"negative lightness", {-0.1f, 0.0f, 0.0f}, 0, 0, 0, 0.0f, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::array<Vec3, 1> sample{c.lab};
    const MaskStatistics s = mask_fold_chunk(sample);
    EXPECT_EQ(s.lightness[c.lightness], 1.0f);
    EXPECT_EQ(std::accumulate(s.lightness.begin(), s.lightness.end(), 0.0f), 1.0f);
    EXPECT_EQ(s.chroma[c.chroma], 1.0f);
    EXPECT_NEAR(s.hue[c.hue], c.hue_weight, 1e-5f);
    EXPECT_NEAR(std::accumulate(s.hue.begin(), s.hue.end(), 0.0f), c.hue_weight, 1e-5f);
    EXPECT_EQ(s.grid[c.cell], 1.0f);
  }
}

TEST(BoxSmooth, NineTapMeans) {
  for (bool wrap : {false, true}) {
    std::vector<float> flat(20, 0.75f);
    box_smooth(flat, wrap);
    for (float v : flat) EXPECT_FLOAT_EQ(v, 0.75f) << "wrap " << wrap;  // the ends divide by their own taps
  }
  std::vector<float> delta(20, 0.0f);
  delta[0] = 1.0f;
  box_smooth(delta, true);
  EXPECT_FLOAT_EQ(delta[1], delta[19]);
  EXPECT_FLOAT_EQ(delta[5], delta[15]);
  EXPECT_NEAR(std::accumulate(delta.begin(), delta.end(), 0.0f), 1.0f, 1e-6f);
  EXPECT_GT(delta[12], 0.0f);  // three passes reach 12 taps away

  std::vector<float> edge(20, 0.0f);
  edge[0] = 1.0f;
  box_smooth(edge, false);
  EXPECT_EQ(edge[19], 0.0f);  // nothing wraps around
  EXPECT_GT(edge[0], edge[1]);
}

TEST(MaskSink, FillSmoothsNormalisesAndKeepsTheSamples) {
  // 4096 samples at L = 0.2 and 4904 at L = 0.8 in three chunks; half of them reddish.
  std::vector<Vec3> samples;
  for (int i = 0; i < 9000; ++i) samples.push_back(i < 4096 ? Vec3{0.2f, 0, 0} : lab_at(0.8f, 0.1f, 359.9f));
  MaskSink sink(72);
  EXPECT_FALSE(sink.get());
  sink.fill(samples, 100, 90);
  const auto s = sink.get();
  ASSERT_TRUE(s);
  EXPECT_EQ(s->columns, 100u);
  EXPECT_EQ(s->rows, 90u);
  EXPECT_EQ(s->samples.size(), 9000u);
  for (const auto* h : {&s->lightness, &s->chroma, &s->hue})
    EXPECT_EQ(*std::max_element(h->begin(), h->end()), 1.0f);
  EXPECT_EQ(*std::max_element(s->grid.begin(), s->grid.end()), 1.0f);
  // Two isolated peaks keep the cube root of their count ratio.
  EXPECT_EQ(s->lightness[204], 1.0f);
  EXPECT_NEAR(s->lightness[51], std::cbrt(4096.0f / 4904.0f), 1e-5f);
  // Hue 359.9 spreads across the wrap into bin 0 and grid row 0.
  EXPECT_GT(s->hue[0], 0.0f);
  EXPECT_NEAR(s->hue[0], s->hue[254], 1e-6f);
  const std::size_t column = 24;
  EXPECT_GT(s->grid[column], 0.0f);
  EXPECT_NEAR(s->grid[column], s->grid[142 * 36 + column], 1e-6f);

  // Greys alone leave the hue histogram at zero: no normalisation without a maximum.
  sink.fill(std::vector<Vec3>(10, Vec3{0.5f, 0, 0}), 10, 1);
  const auto greys = sink.get();
  ASSERT_TRUE(greys);
  EXPECT_THAT(greys->hue, ::testing::Each(0.0f));
  EXPECT_EQ(greys->chroma[0], 1.0f);
  EXPECT_EQ(greys->grid[0], 1.0f);
}

TEST(PickSink, KeepsTheLastColour) {
  PickSink sink({0.1f, 0.2f, 0.01f});
  EXPECT_FALSE(sink.get());
  sink.put({0.5f, 0.1f, 0.0f});
  sink.put({0.6f, 0.0f, 0.1f});
  EXPECT_EQ(sink.get(), (Vec3{0.6f, 0.0f, 0.1f}));
  EXPECT_EQ(sink.get(), (Vec3{0.6f, 0.0f, 0.1f}));  // reading does not clear it
}

TEST(MaskSampleGrid, StrideAndSize) {
  struct Case {
    std::size_t height, width, n;
    MaskSampleGrid grid;
  };
  const Case cases[] = {
      {4000, 6000, 72, {84, 48, 72}},
      {6000, 4000, 72, {84, 72, 48}},
      {10, 10, 72, {1, 10, 10}},
      {100, 50, 0, {100, 1, 1}},  // N = 0 counts as 1
      {0, 0, 72, {1, 0, 0}},
  };
  for (const auto& c : cases) {
    const MaskSampleGrid g = mask_sample_grid(c.height, c.width, c.n);
    EXPECT_EQ(g.step, c.grid.step) << c.height << " x " << c.width;
    EXPECT_EQ(g.rows, c.grid.rows) << c.height << " x " << c.width;
    EXPECT_EQ(g.columns, c.grid.columns) << c.height << " x " << c.width;
  }
}

}  // namespace
}  // namespace talvane::film_simulation
