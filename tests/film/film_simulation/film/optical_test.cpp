/*
 * Tests the highlight boost and the lens blur on small frames. The boost builds a curve from its
 * settings, and at_pixel turns a pixel's largest channel into one gain for all three channels;
 * settings that give no curve must leave the frame unchanged. The blur is compared with blur_into
 * run on one channel at a time, using a pool fitted to the frame beforehand.
 */
#include "film_simulation/film/optical.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "film_simulation/film/blur.hpp"

namespace talvane::film_simulation {
namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(LiftTerm, SeriesBelowHalfExponentialFromThere) {
  struct Case {
    float t;
    double expected;
  };
  // Expected is e^t - 1 - t, so t = 2 gives e^2 - 3 = 4.3890561. At t = 1e-3 the result is about
  // 5e-7 while floats near 1 lie about 1e-7 apart, so plain subtraction would lose nearly all
  // digits.
  for (const Case c : {Case{0, 0}, {1e-3f, 5.001667e-7}, {0.1f, 0.00517091807}, {0.4999f, 0.14865641}, {0.5f, 0.14872127},
                       {2, 4.3890561}, {9.6601f, 15668.692}}) {
    EXPECT_NEAR(lift_term(c.t), c.expected, 2e-6 * c.expected + 1e-12) << c.t;
  }
}

TEST(HighlightBoost, OneStopWithTheDefaultShape) {
  const auto curve = boost_curve(1.0f, 0.3f, 4.0f, 8.0f);
  ASSERT_TRUE(curve);
  // Levels are stops above 0.184: 0.184 x 2^4 = 2.944, and the ceiling is 0.184 x 2^8 = 47.104.
  // The rate is 9.6601 / (47.104 - 2.944), and the lift is 47.104 / lift_term(9.6601).
  EXPECT_FLOAT_EQ(curve->protected_level, 2.944f);
  EXPECT_NEAR(curve->t_max, 9.6601f, 1e-4f);
  EXPECT_NEAR(curve->rate, 0.21875f, 1e-5f);
  EXPECT_NEAR(curve->lift, 0.0030062f, 1e-6f);

  struct Case {
    const char* what;
    std::array<float, 3> in, out;
  };
  // Past the ceiling the added amount stays 47.104, so a largest channel of 100 gets the gain
  // 147.104 / 100.
  const Case cases[] = {
      {"at the ceiling: doubled", {47.104f, 23.552f, 0}, {94.208f, 47.104f, 0}},
      {"above the ceiling: the same gain", {100, 50, 10}, {147.104f, 73.552f, 14.7104f}},
      {"protected level: untouched", {2.944f, 1, 0.5f}, {2.944f, 1, 0.5f}},
      {"mid grey: untouched", {0.184f, 0.184f, 0.184f}, {0.184f, 0.184f, 0.184f}},
      {"NaN passed over", {kNaN, 47.104f, 1}, {kNaN, 94.208f, 2}},
  };
  for (const auto& c : cases) {
    std::array<float, 3> px = c.in;
    at_pixel(*curve, px.data());
    for (int i = 0; i < 3; ++i) {
      if (std::isnan(c.out[i]))
        EXPECT_TRUE(std::isnan(px[i])) << c.what;
      else
        EXPECT_NEAR(px[i], c.out[i], 2e-6f * c.out[i]) << c.what << " channel " << i;
    }
  }
  // Between the protected level and the ceiling the gain rises from nothing.
  std::array<float, 3> ten{10, 5, 1};
  at_pixel(*curve, ten.data());
  // Here t = 0.21875 x (10 - 2.944) = 1.5435, lift_term(t) is about 2.14, and times the lift this
  // adds 0.0064 to 10.
  EXPECT_NEAR(ten[0] / 10.0f - 1.0f, 0.00064f, 0.00002f);
  EXPECT_FLOAT_EQ(ten[1] / ten[0], 0.5f);
}

TEST(HighlightBoost, SettingsWithoutACurveLeaveTheFrame) {
  struct Case {
    const char* what;
    float boost_ev, protect_ev, ceiling_ev;
  };
  for (const Case c : {Case{"no boost", 0, 4, 8}, {"negative boost", -1, 4, 8}, {"ceiling at the protected level", 2, 6, 6},
                       {"ceiling below", 2, 7, 6},
                       {"NaN boost", kNaN, 4, 8}, {"NaN ceiling", 2, 4, kNaN}}) {
    EXPECT_FALSE(boost_curve(c.boost_ev, 0.3f, c.protect_ev, c.ceiling_ev)) << c.what;
    // Both pixels lie above the protected levels used here, so an unwanted gain would show in
    // channel 0.
    HostFrame f = HostFrame::from_values(2, 1, std::vector<float>{100, 50, 1, 3000, 0, kNaN});
    apply_highlight_boost(f, c.boost_ev, 0.3f, c.protect_ev, c.ceiling_ev);
    EXPECT_EQ(f.at(0, 0, 0), 100.0f) << c.what;
    EXPECT_EQ(f.at(0, 1, 0), 3000.0f) << c.what;
  }
  // With a curve the frame is boosted pixel by pixel.
  HostFrame f = HostFrame::from_values(2, 1, std::vector<float>{47.104f, 23.552f, 0, 1, 1, 1});
  apply_highlight_boost(f, 1.0f, 0.3f, 4.0f, 8.0f);
  EXPECT_NEAR(f.at(0, 0, 0), 94.208f, 2e-4f);
  EXPECT_EQ(f.at(0, 1, 2), 1.0f);
}

TEST(LensBlur, EachChannelBlurredBySizeOverPitch) {
  constexpr std::size_t w = 37, h = 29;
  HostFrame frame = HostFrame::uninitialised(w, h);
  // Successive values step by 9 modulo 113, so swapped channels or shifted pixels would show.
  for (std::size_t i = 0; i < frame.value_count(); ++i) frame.values()[i] = static_cast<float>((i * 7919) % 113);
  struct Case {
    float lens_um, pitch_um, sigma;  // sigma 1: the 9-tap window; sigma 5: the recursive filter
  };
  for (const Case c : {Case{5, 5, 1}, Case{5, 1, 5}}) {
    // A fresh pool per case makes the count below cover a single call.
    BufferPool pool;
    pool.fit(h, w, true);
    const HostFrame out = apply_lens_blur(frame, pool, c.lens_um, c.pitch_um);
    EXPECT_EQ(pool.pooled_temp_2d(), 2u);  // both planes went back
    for (std::size_t ch = 0; ch < 3; ++ch) {
      Plane temp = zero_plane(h, w), expected = zero_plane(h, w);
      blur_into(PlaneView::channel(frame, ch), temp, expected, c.sigma, 4.0f);
      for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x)
          ASSERT_EQ(out.at(y, x, ch), expected.values[y * w + x]) << c.sigma << " " << y << "," << x << "," << ch;
    }
  }
  BufferPool pool;
  pool.fit(h, w, true);
  const HostFrame copy = apply_lens_blur(frame, pool, 0.0f, 5.0f);
  EXPECT_TRUE(std::equal(copy.values().begin(), copy.values().end(), frame.values().begin()));
}

}  // namespace
}  // namespace talvane::film_simulation
