#include "cfa/cfa.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace talvane::cfa {
namespace {

TEST(Pattern, SitesOfTheFourLayouts) {
  // Colours of sites (0,0), (0,1), (1,0), (1,1).
  const unsigned sites[4][4] = {{0, 1, 1, 2}, {2, 1, 1, 0}, {1, 0, 2, 1}, {1, 2, 0, 1}};
  for (std::uint8_t p = 0; p < 4; ++p)
    for (int s = 0; s < 4; ++s) EXPECT_EQ(Pattern::colour_at(p, s >> 1, s & 1), sites[p][s]) << int(p) << " " << s;
}

std::vector<std::uint32_t> cblack(std::vector<std::uint32_t> head, std::vector<std::uint32_t> pattern = {}) {
  head.insert(head.end(), pattern.begin(), pattern.end());
  head.resize(4104, 0);
  return head;
}

TEST(CfaFromLibraw, FoldsChannelAndPatternBlacksIntoPerColourLevels) {
  constexpr std::uint32_t kRggbWithSecondGreen = 0xB4B4B4B4;
  constexpr std::uint32_t kRggb = 0x94949494;
  struct Case {
    const char* what;
    std::uint32_t black;
    std::vector<std::uint32_t> table;
    std::uint32_t filters;
    std::uint32_t maximum;
    std::optional<Cfa> expected;
  };
  const Case cases[] = {
      {"per-channel blacks", 500, cblack({10, 12, 10, 12, 0, 0}), kRggbWithSecondGreen, 16000,
       Cfa{{510, 512, 510}, {16000, 16002, 16000}}},
      {"one-cell pattern on a mosaic", 256, cblack({0, 0, 0, 0, 1, 1}, {8}), kRggb, 4095,
       Cfa{{264, 264, 264}, {4095, 4095, 4095}}},
      {"one-cell pattern without a mosaic", 0, cblack({0, 0, 0, 0, 1, 1}, {64}), 0, 65535,
       Cfa{{64, 64, 64}, {65535, 65535, 65535}}},
      // 1 to red, 2 and 3 to the greens (which then differ), 4 to blue.
      {"2x2 pattern, greens apart", 0, cblack({0, 0, 0, 0, 2, 2}, {1, 2, 3, 4}), kRggb, 4095, std::nullopt},
      {"2x2 pattern, greens compensated", 0, cblack({0, 1, 0, 0, 2, 2}, {1, 2, 3, 4}), kRggb, 4095,
       Cfa{{1, 3, 4}, {4095, 4097, 4098}}},
      {"larger pattern, flat", 100, cblack({0, 0, 0, 0, 4, 4}, std::vector<std::uint32_t>(16, 7)), kRggb, 4095,
       Cfa{{107, 107, 107}, {4095, 4095, 4095}}},
      {"larger pattern with structure", 100, cblack({0, 0, 0, 0, 4, 4}, {7, 7, 7, 7, 7, 9, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7}),
       kRggb, 4095, std::nullopt},
      {"no range above black", 4095, cblack({0, 0, 0, 0, 0, 0}), kRggb, 4095, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto got = cfa_from_libraw(c.black, c.table, c.filters, c.maximum);
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.what;
    if (!got) continue;
    EXPECT_EQ(got->black, c.expected->black) << c.what;
    EXPECT_EQ(got->white, c.expected->white) << c.what;
  }
  EXPECT_FALSE(cfa_from_libraw(0, std::vector<std::uint32_t>{0, 0, 0, 0, 3, 3}, kRggb, 4095).has_value())
      << "a table too short for its pattern";
}

CameraColour colour(std::array<float, 4> cam, std::array<float, 4> pre) {
  CameraColour c;
  c.cam_mul = cam;
  c.pre_mul = pre;
  c.rgb_cam = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
  return c;
}

TEST(CameraColour, UsableOnlyWithPositiveFiniteMultipliers) {
  EXPECT_TRUE(colour({2, 1, 1.5f, 0}, {1, 1, 1, 0}).usable());
  EXPECT_FALSE(colour({2, 1, 0, 0}, {1, 1, 1, 0}).usable());
  EXPECT_FALSE(colour({2, 1, 1, 0}, {1, NAN, 1, 0}).usable());
  EXPECT_FALSE(colour({INFINITY, 1, 1, 0}, {1, 1, 1, 0}).usable());
}

TEST(CameraMultipliers, DaylightOverAsShotThroughTheWorkingMatrix) {
  // Identity camera matrix: w is the ratio pre / cam, read through the development's
  // Rec.709-to-working matrix, whose rows sum to 1, so equal multipliers give 1.
  const auto same = camera_multipliers(colour({1, 1, 1, 1}, {1, 1, 1, 1}), 3, true);
  const auto same_small = camera_multipliers(colour({1, 1, 1, 1}, {1, 1, 1, 1}), 3, false);
  for (int c = 0; c < 3; ++c) {
    EXPECT_NEAR(same[c], 1.0f, 1e-5f);
    EXPECT_EQ(same[c], same_small[c]);
  }

  // cam (2, 1, 1.6): ratio (0.5, 1, 0.625), read through Rec.709 to ProPhoto RGB with
  // Bradford from D65 to D50, then divided into E: 1 / 2 by the largest, 1 / 1 by the
  // smallest. The figures were worked out apart from the program, from the primaries.
  const auto largest = camera_multipliers(colour({2, 1, 1.6f, 0}, {1, 1, 1, 0}), 3, true);
  const auto smallest = camera_multipliers(colour({2, 1, 1.6f, 0}, {1, 1, 1, 0}), 3, false);
  const std::array<float, 3> by_largest{0.732443f, 0.531772f, 0.749611f};
  for (int c = 0; c < 3; ++c) {
    EXPECT_NEAR(largest[c], by_largest[c], 2e-6f) << c;
    EXPECT_NEAR(smallest[c], 2.0f * by_largest[c], 4e-6f) << c;
  }

  // A zero green counts as 1; a zero second green takes the green on a three-colour raw.
  const auto zero_green = camera_multipliers(colour({2, 0, 1.6f, 0}, {1, 0, 1, 0}), 3, false);
  for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(zero_green[c], smallest[c]);
}

}  // namespace
}  // namespace talvane::cfa
