/*
 * Checks the two steps behind the scope curves: bin counts are first smoothed over their
 * neighbours, then a separate call places such values inside a rectangle, by their square root
 * against a norm.
 */
#include "sidebar/left/draw/scope_curves.hpp"

#include <gtest/gtest.h>

#include <array>

namespace talvane::sidebar::left {
namespace {

TEST(ScopeCurves, Smoothing) {
  std::array<std::uint32_t, 256> flat;
  flat.fill(32);
  for (const float v : collect_scope_values(flat, 256, 16.0f, 0, 256)) EXPECT_EQ(v, 32.0f) << "the end bins included";

  std::array<std::uint32_t, 256> one{};
  one[100] = 16;
  // The range is half-open: 98 to 103 gives five values, the weights 1, 4, 6, 4, 1 over 16 around
  // bin 100.
  const auto spike = collect_scope_values(one, 256, 16.0f, 98, 103);
  EXPECT_EQ(spike, (std::vector<float>{1, 4, 6, 4, 1}));

  std::array<std::uint32_t, 256> edge{};
  edge[0] = 16;
  // Reads before the start repeat bin 0, so its value is 16 x (1 + 4 + 6) / 16 = 11, and bin 1
  // gets 4 + 1 = 5.
  EXPECT_EQ(collect_scope_values(edge, 256, 16.0f, 0, 4), (std::vector<float>{11, 5, 1, 0}));
  EXPECT_TRUE(collect_scope_values(edge, 256, 16.0f, 5, 5).empty());
}

TEST(ScopeCurves, Placing) {
  std::vector<float> values(256, 0.0f);
  values[1] = 16.0f;  // the square root reaches the norm
  values[2] = 64.0f;  // and beyond it
  // 256 bins across 256 points of width: each point sits mid-slot, hence 10 + 0.5 for bin 0.
  const auto points = scope_curve_points(values, 4.0f, {{10.0f, 20.0f}, {266.0f, 120.0f}}, 256, 0, 256);
  ASSERT_EQ(points.size(), 256u);
  EXPECT_EQ(points[0], (ui::kit::Vec2{10.5f, 120.0f})) << "an empty bin on the bottom edge";
  EXPECT_EQ(points[1], (ui::kit::Vec2{11.5f, 20.0f}));
  EXPECT_EQ(points[2].y, 20.0f);
}

TEST(ScopeCurvesDeath, AnEmptyListIsAnInternalError) {
  EXPECT_DEATH(collect_scope_values({}, 0, 16.0f, 0, 1), "at least one bin count");
}

}  // namespace
}  // namespace talvane::sidebar::left
