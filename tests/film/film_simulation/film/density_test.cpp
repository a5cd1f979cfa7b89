#include "film_simulation/film/density.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "film_simulation/film_fixture.hpp"

namespace talvane::film_simulation {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

Sampled curve(const std::vector<float>& x, const std::vector<float>& y) {
  return Sampled(StridedValues::of(x), StridedValues::of(y));
}

TEST(Sampled, UniformWhenEveryStepIsNearTheFirst) {
  struct Case {
    const char* what;
    std::vector<float> x;
    bool uniform;
  };
  const Case cases[] = {
      {"even", {0, 1, 2, 3}, true},
      {"one step off by half the tolerance", {0, 1, 2.00005f, 3.00005f}, true},
      {"one step off by twice the tolerance", {0, 1, 2.0002f, 3.0002f}, false},
      // Each step is within tolerance of its neighbour but not of the first step.
      {"creeping steps", {0, 1, 2.00008f, 3.00024f}, false},
      {"falling", {3, 2, 1, 0}, false},
      {"one point", {5}, false},
      {"no point", {}, false},
  };
  for (const auto& c : cases) {
    const Sampled s = curve(c.x, std::vector<float>(c.x.size(), 1.0f));
    EXPECT_EQ(s.is_uniform(), c.uniform) << c.what;
    if (c.uniform) {
      EXPECT_EQ(s.first(), c.x[0]) << c.what;
      EXPECT_EQ(s.inv_step(), 1.0f / (c.x[1] - c.x[0])) << c.what;
    }
  }
}

TEST(Sampled, UnmeasuredValuesAreDroppedAndTheirNeighboursJoined) {
  const Sampled s = curve({0, 1, 2, 3}, {0, kNaN, 2, 6});
  EXPECT_EQ(std::vector<float>(s.x().begin(), s.x().end()), (std::vector<float>{0, 2, 3}));
  EXPECT_FALSE(s.is_uniform());  // the gap makes the axis uneven
  EXPECT_FLOAT_EQ(s.at(1.0f), 1.0f);
  // Missing samples at the ends leave an even axis; the sequences may differ in length.
  const std::vector<float> x{0, 1, 2, 3, 4};
  const std::vector<float> y{kNaN, 1, 2, 3};
  const Sampled ends(StridedValues::of(x), StridedValues::of(y));
  EXPECT_TRUE(ends.is_uniform());
  EXPECT_EQ(ends.x().size(), 3u);
  EXPECT_EQ(ends.at(-5.0f), 1.0f);
  // A curve with nothing measured reads 0 everywhere.
  EXPECT_EQ(curve({0, 1}, {kNaN, kNaN}).at(0.5f), 0.0f);
}

TEST(Sampled, ReadsTheSameInBothForms) {
  // Points (0,10) (1,20) (2,15) (3,30) (4,0) on an even and on an uneven axis.
  const Sampled uniform = curve({0, 1, 2, 3, 4}, {10, 20, 15, 30, 0});
  const Sampled general = curve({0, 1, 2, 3.5f, 4}, {10, 20, 15, 30, 0});
  ASSERT_TRUE(uniform.is_uniform());
  ASSERT_FALSE(general.is_uniform());
  struct Case {
    float q, expected;
  };
  for (const Sampled* s : {&uniform, &general}) {
    for (const Case c : {Case{-kInf, 10}, {-1, 10}, {0, 10}, {kInf, 0}, {9, 0}, {4, 0}, {1, 20}, {2, 15},
                         {0.5f, 15}, {1.25f, 18.75f}, {kNaN, 0}}) {
      if (std::isnan(c.q)) {
        EXPECT_EQ(s->at(c.q), 0.0f);
        continue;
      }
      EXPECT_FLOAT_EQ(s->at(c.q), c.expected) << "q " << c.q << (s == &uniform ? " uniform" : " general");
    }
  }
  EXPECT_FLOAT_EQ(general.at(3.0f), 25.0f);
  // One point: its value everywhere, NaN included; no point: 0.
  EXPECT_EQ(curve({2}, {7}).at(kNaN), 7.0f);
  EXPECT_EQ(curve({}, {}).at(1.0f), 0.0f);
}

// The uniform shortcut must land on the interval a search finds, also where the product
// (q - first) x inv_step rounds across a sample.
TEST(Sampled, UniformShortcutFindsTheSearchedInterval) {
  const film_data::Profile film = testing::test_film();
  const auto& x = film.data.log_exposure;
  std::vector<float> y(x.size());
  for (std::size_t i = 0; i < y.size(); ++i) y[i] = static_cast<float>(i * i % 97);  // any shape
  const Sampled s = curve(x, y);
  ASSERT_TRUE(s.is_uniform());
  const auto searched = [&](float q) {
    std::size_t lo = 0;
    while (lo + 2 < x.size() && x[lo + 1] <= q) ++lo;
    return y[lo] + (y[lo + 1] - y[lo]) * ((q - x[lo]) / (x[lo + 1] - x[lo]));
  };
  for (std::size_t i = 1; i + 1 < x.size(); ++i) {
    for (float q : {x[i], std::nextafter(x[i], -kInf), std::nextafter(x[i], kInf), 0.5f * (x[i] + x[i + 1])}) {
      ASSERT_EQ(s.at(q), searched(q)) << "q " << q << " near sample " << i;
    }
    EXPECT_EQ(s.at(x[i]), y[i]);  // a query on a sample returns its value
  }
}

TEST(Interp, ClampsInterpolatesAndWarnsOnNaN) {
  const std::vector<float> xs{0, 1, 3};
  const std::vector<float> ys{0.1f, 0.7f, 1.3f};
  struct Case {
    float q, expected;
  };
  for (const Case c : {Case{-1, 0.1f}, {0, 0.1f}, {1, 0.7f}, {3, 1.3f}, {4, 1.3f}, {2, 1.0f}, {0.5f, 0.4f}})
    EXPECT_FLOAT_EQ(interp(xs, ys, c.q), c.expected) << c.q;
  EXPECT_EQ(interp(xs, ys, 1.0f), 0.7f);  // an exact hit is the stored value
  EXPECT_EQ(interp({}, {}, 1.0f), 0.0f);
  EXPECT_EQ(interp(std::vector<float>{2}, std::vector<float>{5}, -9.0f), 5.0f);

  ::testing::internal::CaptureStderr();
  EXPECT_EQ(interp(xs, ys, kNaN), 0.0f);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "WARNING: NaN value in interpolation query, returning 0.0\n");
}

TEST(MaxDensity, PassesOverUnmeasuredValues) {
  const film_data::Array2D curves{3, 3, {0.5f, kNaN, kNaN, kNaN, 0.2f, kNaN, 0.1f, 0.1f, kNaN}};
  EXPECT_EQ(max_density(curves), (std::array<float, 3>{0.5f, 0.2f, -kInf}));
}

TEST(LogExposure, NonPositiveAndNaNBecomeMinusInfinity) {
  const HostFrame in = HostFrame::from_values(2, 1, std::vector<float>{1, 10, 0, -1, kNaN, 0.5f});
  const HostFrame out = to_log_exposure(in);
  const std::vector<float> expected{0, 1, -kInf, -kInf, -kInf, std::log10(0.5f)};
  EXPECT_EQ(std::vector<float>(out.values().begin(), out.values().end()), expected);
}

// A frame wide enough for the eight-value path: exposures from 1e-30 to 1e30 and around
// 1 follow std::log10 to within a few units in the last place, and a group of eight with
// a zero, a negative, a NaN, an infinity or a subnormal value still takes each value as the
// scalar read does.
TEST(LogExposure, TheWideRowsFollowLog10) {
  std::vector<float> values;
  for (int k = -300; k <= 300; ++k) values.push_back(std::pow(10.0f, static_cast<float>(k) / 10.0f));
  for (int k = -200; k <= 200; ++k) values.push_back(1.0f + static_cast<float>(k) * 1e-3f);
  const std::vector<float> odd{0.0f, -1.0f, kNaN, kInf, 1e-40f, 0.18f, 1.0f, 10.0f};
  values.insert(values.end(), odd.begin(), odd.end());
  while (values.size() % 3 != 0) values.push_back(0.5f);
  const HostFrame out = to_log_exposure(HostFrame::from_values(values.size() / 3, 1, values));
  for (std::size_t i = 0; i < values.size(); ++i) {
    const float v = values[i];
    const float expected = v > 0.0f ? std::log10(v) : -kInf;
    if (std::isinf(expected) || std::isnan(v)) {
      EXPECT_EQ(out.values()[i], expected) << v;
    } else {
      EXPECT_NEAR(out.values()[i], expected, 4e-7f * std::max(1.0f, std::abs(expected))) << v;
    }
  }
}

TEST(ExposureToDensity, ReadsEachChannelThroughItsCurveNeverBelowZero) {
  // Channel 0 starts below zero, channel 1 is flat, channel 2 falls.
  const std::vector<float> axis{-1, 0, 1};
  const film_data::Array2D curves{3, 3, {-0.4f, 1, 3, 0.4f, 1, 2, 1.2f, 1, kNaN}};
  const HostFrame log_exposure =
      HostFrame::from_values(3, 1, std::vector<float>{-kInf, -kInf, -kInf, -0.5f, 0.5f, 0.5f, 5, kNaN, 5});
  const HostFrame d = interpolate_exposure_to_density(log_exposure, axis, curves);
  const std::vector<float> expected{0, 1, 3, 0, 1, 2, 1.2f, 0, 2};
  EXPECT_EQ(std::vector<float>(d.values().begin(), d.values().end()), expected);
}

// A row read (eight pixels at a time where the processor allows) and a channel's read
// give each value's own read bit for bit: on uniform axes (including values that land beside a node, where
// the first guess of the interval is off) and on an axis that is not, for rows of any
// length, with values beyond both ends and not numbers at all.
TEST(DensityCurves, RowsReadEveryValueAsItsOwnRead) {
  std::vector<float> uniform_axis, bent_axis;
  for (int i = 0; i < 61; ++i) {
    uniform_axis.push_back(-3.0f + 0.1f * static_cast<float>(i));
    bent_axis.push_back(-3.0f + 0.1f * static_cast<float>(i) + (i > 30 ? 0.05f : 0.0f));
  }
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> density(-0.2f, 3.0f), exposure(-3.5f, 3.5f);
  film_data::Array2D curves{61, 3, std::vector<float>(183)};
  for (float& v : curves.values) v = density(rng);
  for (const auto* axis : {&uniform_axis, &bent_axis}) {
    const DensityCurves read(*axis, curves);
    for (std::size_t pixels : {5u, 8u, 41u, 67u}) {
      std::vector<float> in(3 * pixels);
      for (float& v : in) v = exposure(rng);
      const float special[] = {kNaN, kInf, -kInf, -0.0f, (*axis)[0], (*axis)[60], (*axis)[17],
                               std::nextafter((*axis)[17], -kInf), std::nextafter((*axis)[40], kInf), (*axis)[59]};
      for (std::size_t i = 0; i < std::size(special); ++i) in[i * 5 % in.size()] = special[i];
      std::vector<float> out(in.size());
      read.read_row(in, out);
      for (std::size_t i = 0; i < in.size(); ++i)
        ASSERT_EQ(out[i], read.read(i % 3, in[i])) << (axis == &uniform_axis ? "uniform " : "bent ") << pixels
                                                   << " value " << i << " at " << in[i];
      // A channel alone, its values side by side.
      for (std::size_t c = 0; c < 3; ++c) {
        std::vector<float> line;
        for (std::size_t i = c; i < in.size(); i += 3) line.push_back(in[i]);
        std::vector<float> read_line(line.size());
        read.read_channel(c, line, read_line);
        for (std::size_t x = 0; x < line.size(); ++x)
          ASSERT_EQ(read_line[x], out[x * 3 + c]) << "channel " << c << " " << pixels << " value " << x;
      }
      const std::vector<float> exposures = in;
      read.read_row(in, in);
      EXPECT_EQ(in, out) << "in place";
      // The channels that have a row to take away, each read at itself less that row's
      // value; the others kept.
      std::vector<float> away(pixels);
      for (float& v : away) v = exposure(rng) * 0.1f;
      away[pixels / 2] = kNaN;
      for (const std::array<bool, 3> has : {std::array{true, true, true}, std::array{true, true, false},
                                            std::array{false, false, true}}) {
        std::vector<float> row = exposures;
        read.read_less(row, {has[0] ? away.data() : nullptr, has[1] ? away.data() : nullptr,
                             has[2] ? away.data() : nullptr});
        for (std::size_t i = 0; i < in.size(); ++i)
          ASSERT_EQ(std::bit_cast<std::uint32_t>(row[i]),
                    std::bit_cast<std::uint32_t>(has[i % 3] ? read.read(i % 3, exposures[i] - away[i / 3]) : exposures[i]))
              << "less " << has[0] << has[1] << has[2] << " " << pixels << " value " << i;
      }
    }
  }
}

TEST(ExposureToDensityDeathTest, CurvesMustFitTheAxis) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const HostFrame frame = HostFrame::zeros(1, 1);
  const std::vector<float> axis{0, 1};
  EXPECT_DEATH(interpolate_exposure_to_density(frame, axis, {2, 2, std::vector<float>(4)}),
               "Density curves must have 3 CMY channels");
  EXPECT_DEATH(interpolate_exposure_to_density(frame, axis, {3, 3, std::vector<float>(9)}),
               "Log exposure and density curves must have same length");
}

}  // namespace
}  // namespace talvane::film_simulation
