#include "spectral/tc_lut.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace talvane::spectral {
namespace {

TEST(XyToTc, MapsChromaticitiesIntoTheUnitSquare) {
  struct Case {
    Chromaticity xy;
    TcPoint tc;
  };
  const Case cases[] = {
      {{0.3127f, 0.3290f}, {0.47238f, 0.47868f}},  // the D65 white of the working spaces
      {{1.2f, 0.1f}, {0.04f, 1.0f}},               // beyond x = 1: tcy on the border
      {{0.0f, 0.0f}, {1.0f, 0.0f}},                // black's chromaticity
      {{1.0f, 0.3f}, {0.0f, 1.0f}},
      {{1.0f, 0.0f}, {0.0f, 0.0f}},
      {{0.5f, -0.1f}, {0.25f, 0.0f}},
      {{-0.5f, 0.3f}, {1.0f, 0.2f}},
      {{0.7347f, 0.2653f}, {0.070384f, 1.0f}},  // the red end of the locus
  };
  std::vector<Chromaticity> all;
  for (const Case& c : cases) {
    const TcPoint tc = xy_to_tc(c.xy);
    EXPECT_NEAR(tc.x, c.tc.x, 5e-6f) << c.xy.x << ", " << c.xy.y;
    EXPECT_NEAR(tc.y, c.tc.y, 5e-6f) << c.xy.x << ", " << c.xy.y;
    all.push_back(c.xy);
  }
  const std::vector<TcPoint> rows = xy_to_tc(all);
  ASSERT_EQ(rows.size(), all.size());
  for (std::size_t n = 0; n < rows.size(); ++n) {
    EXPECT_EQ(rows[n].x, xy_to_tc(all[n]).x);
    EXPECT_EQ(rows[n].y, xy_to_tc(all[n]).y);
  }
}

}  // namespace
}  // namespace talvane::spectral
