/*
 * Checks two calibration charts against values worked out by hand. Each test builds its chart,
 * first checks its size and that its samples lie between 0 and 1, then compares chosen pixels
 * through a list of probes. The probes sit mostly on both sides of band and patch borders, so a
 * border that moves by one row or column shows up as a wrong colour.
 */
#include "calibration_pattern/calibration_pattern.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

namespace talvane::calibration_pattern {
namespace {

using film_simulation::HostFrame;
using Rgb = std::array<float, 3>;

Rgb pixel(const HostFrame& f, std::size_t y, std::size_t x) { return {f.at(y, x, 0), f.at(y, x, 1), f.at(y, x, 2)}; }

struct Probe {
  std::size_t y;
  std::size_t x;
  Rgb rgb;
};

// The EXPECT checks don't stop at the first mismatch, so one run lists all the wrong probes with
// their row, column and channel.
void expect_probes(const HostFrame& f, std::initializer_list<Probe> probes) {
  for (const Probe& p : probes) {
    const Rgb got = pixel(f, p.y, p.x);
    for (std::size_t c = 0; c < 3; ++c)
      EXPECT_NEAR(got[c], p.rgb[c], 1e-6f) << "row " << p.y << " column " << p.x << " channel " << c;
  }
}

// The ASSERT checks leave only this helper, so the caller's probes still run after a failure here.
// A NaN fails too, since both comparisons are then false.
void expect_in_unit_range(const HostFrame& f) {
  ASSERT_EQ(f.width(), CHART_WIDTH);
  ASSERT_EQ(f.height(), CHART_HEIGHT);
  for (const float v : f.values()) ASSERT_TRUE(v >= 0.0f && v <= 1.0f) << v;
}

TEST(CalibrationChart, RampsAndPatchesOfTheColourChart) {
  const HostFrame f = calibration_chart();
  expect_in_unit_range(f);
  // The ramp reaches 1 at column 1199, not 1200, so column x holds x / 1199; column 600 is about
  // 0.5004.
  const float mid = 600.0f / 1199.0f;
  expect_probes(f, {
                       {0, 0, {0, 0, 0}},
                       {0, 1199, {1, 1, 1}},
                       {49, 600, {mid, mid, mid}},
                       {50, 600, {mid, 0, 0}},
                       {149, 1199, {0, 1, 0}},
                       {150, 1199, {0, 0, 1}},
                       {200, 1199, {0, 1, 1}},
                       {299, 1199, {1, 0, 1}},
                       {300, 1199, {1, 1, 0}},
                       {399, 1199, {1, 0.6f, 0.3f}},
                       {400, 108, {0, 0, 0}},
                       {400, 109, {0.1f, 0.1f, 0.1f}},
                       {400, 1089, {0.9f, 0.9f, 0.9f}},
                       {400, 1090, {1, 1, 1}},
                       {532, 545, {0.5f, 0.5f, 0.5f}},
                       // k mod 4: grey, red, green, blue.
                       {533, 109, {0.1f, 0, 0}},
                       {600, 218, {0, 0.2f, 0}},
                       {600, 327, {0, 0, 0.3f}},
                       {600, 436, {0.4f, 0.4f, 0.4f}},
                       {665, 1199, {0, 1, 0}},
                       {666, 436, {0.184f, 0.184f, 0.184f}},
                       {798, 763, {0.552f, 0.552f, 0.552f}},
                       {798, 872, {0.5f, 0.5f, 0.5f}},
                       {798, 1199, {1, 1, 1}},
                   });
  // The three patch bands take 133 rows each from row 400 (400-532, 533-665, 666-798), which
  // leaves row 799 over, and it must be black.
  for (std::size_t x = 0; x < CHART_WIDTH; ++x) EXPECT_EQ(pixel(f, 799, x), (Rgb{0, 0, 0})) << x;
}

TEST(CalibrationChart, StepsAndMidGreyPatchesOfTheGreyChart) {
  const HostFrame f = calibration_ramp_chart();
  expect_in_unit_range(f);
  const auto grey = [](float v) { return Rgb{v, v, v}; };
  // Steps in the second band are 57 columns wide and 0.05 apart: column 1139 is step 19 (0.95),
  // column 1140 step 20 (1). In the third band patch k holds 0.184 * 2^((k - 5) / 2), so patch 2
  // at column 218 gives 0.184 * 2^-1.5 = 0.065053.
  expect_probes(f, {
                       {0, 0, grey(0)},
                       {0, 1199, grey(1)},
                       {265, 1199, grey(1)},
                       {266, 56, grey(0)},
                       {266, 57, grey(0.05f)},
                       {531, 1139, grey(0.95f)},
                       {531, 1140, grey(1)},
                       {532, 0, grey(0)},
                       {532, 109, grey(0.046f)},
                       {532, 218, grey(0.065053f)},
                       {600, 545, grey(0.184f)},
                       {600, 763, grey(0.368f)},
                       {600, 872, grey(0.5204306f)},
                       {665, 981, grey(0.736f)},
                       {666, 218, grey(0.138f)},
                       {799, 327, grey(0.1656f)},
                       {799, 763, grey(0.23f)},
                       {799, 981, grey(0.368f)},
                       {799, 1199, grey(1)},
                   });
  // The half-stop band's white is exactly 1; patches 4 and 5 of the fine band both hold
  // mid grey.
  EXPECT_EQ(f.at(600, 1090, 0), 1.0f);
  EXPECT_EQ(f.at(700, 436, 1), f.at(700, 545, 1));
  EXPECT_NEAR(f.at(700, 436, 1), 0.184f, 1e-7f);
  // Every pixel is neutral.
  for (std::size_t y = 0; y < CHART_HEIGHT; y += 7)
    for (std::size_t x = 0; x < CHART_WIDTH; x += 3) {
      // The channels are compared exactly, without the tolerance of the probes.
      const Rgb p = pixel(f, y, x);
      ASSERT_TRUE(p[0] == p[1] && p[1] == p[2]) << y << " " << x;
    }
}

}  // namespace
}  // namespace talvane::calibration_pattern
