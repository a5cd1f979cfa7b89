/*
 * Tests the path from RGB through XYZ to xy chromaticity, and the chromatic adaptation applied on
 * the way. The space name selects the matrix, and the target white decides whether an adaptation
 * is added. White inputs check the matrices and the adaptation. A long ramp checks that batch
 * results match single conversions, and an unknown name must end the process.
 */
#include "spectral/color_space.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace talvane::spectral {
namespace {

constexpr Chromaticity D65_TABLE{0.31271f, 0.32902f};
constexpr Chromaticity D55_TABLE{0.33242f, 0.34743f};
constexpr Chromaticity PROPHOTO_WHITE{0.3457f, 0.3585f};

// XYZ of a white with Y scaled to 1. D65_TABLE gives X = 0.31271 / 0.32902 = 0.9504 and Z =
// 0.35827 / 0.32902 = 1.0889. y must not be zero.
Vec3 white_of(Chromaticity c) { return {c.x / c.y, 1.0f, (1.0f - c.x - c.y) / c.y}; }

// Converts a batch of one, so single colours take the same path as the long input they are
// compared with.
Vec3 one_to_xyz(const Vec3& rgb, std::string_view space, Chromaticity target) {
  const Vec3 in[] = {rgb};
  return rgb_to_xyz(in, space, target).at(0);
}

TEST(ColorSpace, WhiteOfEachSpaceWithoutAdaptation) {
  struct Case {
    std::string_view space;
    Chromaticity target;
    Vec3 xyz;
  };
  // Targets within 0.001 of the space's white leave the matrix alone.
  const Case cases[] = {
      {"sRGB", D65_TABLE, {0.9505f, 1.0f, 1.0888f}},
      {"ITU-R BT.2020", D65_TABLE, {0.9505f, 1.0f, 1.0891f}},
      {"ProPhoto RGB", PROPHOTO_WHITE, {0.9642f, 1.0f, 0.8249f}},
      {"ProPhoto RGB", {0.34567f, 0.35851f}, {0.9642f, 1.0f, 0.8249f}},
  };
  for (const auto& c : cases) {
    const Vec3 xyz = one_to_xyz({1.0f, 1.0f, 1.0f}, c.space, c.target);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(xyz[i], c.xyz[i], 5e-5) << c.space << " " << i;
  }
}

TEST(ColorSpace, AdaptsToATargetWhiteBeyondTheTolerance) {
  // D55 differs from the ProPhoto white by 0.01328 in x: its white lands on D55.
  const Vec3 adapted = one_to_xyz({1.0f, 1.0f, 1.0f}, "ProPhoto RGB", D55_TABLE);
  // Dividing by the sum removes luminance, so these checks fix the chromaticity of the adapted
  // white and not its scale.
  const float sum = adapted[0] + adapted[1] + adapted[2];
  EXPECT_NEAR(adapted[0] / sum, D55_TABLE.x, 2e-4);
  EXPECT_NEAR(adapted[1] / sum, D55_TABLE.y, 2e-4);

  // 0.0009 away is within the tolerance: exactly the unadapted result.
  const Vec3 near = one_to_xyz({0.2f, 0.5f, 0.9f}, "sRGB", {0.3127f + 0.0009f, 0.3290f - 0.0009f});
  const Vec3 same = one_to_xyz({0.2f, 0.5f, 0.9f}, "sRGB", {0.3127f, 0.3290f});
  // x and y each move by 0.0009, a straight-line distance of about 0.00127. The exact match
  // therefore needs the 0.001 tolerance to apply to each coordinate separately.
  EXPECT_EQ(near, same);
}

TEST(ColorSpace, ManyRowsKeepTheirOrder) {
  std::vector<Vec3> rgb;
  // Red differs in every row, from 0 to 0.4999, so a swapped or shifted row cannot pass for its
  // neighbour.
  for (int i = 0; i < 5000; ++i) rgb.push_back({i * 1e-4f, 1.0f - i * 1e-4f, (i % 7) * 0.1f});
  const std::vector<Vec3> xyz = rgb_to_xyz(rgb, "ProPhoto RGB", D55_TABLE);
  ASSERT_EQ(xyz.size(), rgb.size());
  // A stride of 499 visits 11 rows from 0 to 4990, spread over the whole input without converting
  // each row a second time.
  for (std::size_t i = 0; i < rgb.size(); i += 499) EXPECT_EQ(xyz[i], one_to_xyz(rgb[i], "ProPhoto RGB", D55_TABLE)) << i;

  const std::vector<Chromaticity> xy = xyz_to_xy(xyz);
  ASSERT_EQ(xy.size(), xyz.size());
  for (std::size_t i = 0; i < xyz.size(); i += 499) {
    const float s = xyz[i][0] + xyz[i][1] + xyz[i][2];
    EXPECT_EQ(xy[i], (Chromaticity{xyz[i][0] / s, xyz[i][1] / s})) << i;
  }
}

TEST(ColorSpace, ChromaticityOfZeroOrNegativeSumIsOrigin) {
  // The sums are 0, -1, 1e-11 and 3. The third is positive yet still yields the origin, so the
  // cut-off lies above 1e-11 and tiny sums are not used as divisors.
  const Vec3 in[] = {{0, 0, 0}, {-1, 0, 0}, {1e-11f, 0, 0}, {1, 1, 1}};
  const std::vector<Chromaticity> xy = xyz_to_xy(in);
  EXPECT_EQ(xy[0], (Chromaticity{0, 0}));
  EXPECT_EQ(xy[1], (Chromaticity{0, 0}));
  EXPECT_EQ(xy[2], (Chromaticity{0, 0}));
  EXPECT_FLOAT_EQ(xy[3].x, 1.0f / 3.0f);
  EXPECT_FLOAT_EQ(xy[3].y, 1.0f / 3.0f);
}

TEST(ColorSpace, AdaptationMapsSourceWhiteToDestinationWhite) {
  for (ConeSpace cones : {ConeSpace::Cat02, ConeSpace::Cat16}) {
    const Vec3 src = white_of(PROPHOTO_WHITE);
    const Vec3 dst = white_of(D65_TABLE);
    // The matrix multiplies a column vector and takes the source white to the destination white;
    // swapping the two whites would give the reverse mapping.
    const Vec3 mapped = mul(chromatic_adaptation_matrix(cones, src, dst), src);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(mapped[i], dst[i], 1e-5) << int(cones) << " " << i;

    // Equal whites must leave colours alone. The tolerance covers rounding from going into cone
    // space and back.
    const Mat3 identity = chromatic_adaptation_matrix(cones, dst, dst);
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(identity[r][c], r == c ? 1.0f : 0.0f, 2e-6) << r << c;
  }
  // The two cone spaces are different adaptations.
  const Vec3 src = white_of(PROPHOTO_WHITE), dst = white_of(D65_TABLE);
  EXPECT_NE(chromatic_adaptation_matrix(ConeSpace::Cat02, src, dst), chromatic_adaptation_matrix(ConeSpace::Cat16, src, dst));
}

TEST(ColorSpaceDeathTest, UnknownSpaceNameEndsTheProgram) {
  // This style runs the test binary again for the death test instead of continuing in a forked
  // copy of the process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const Vec3 in[] = {{1, 1, 1}};
  // Names are case-sensitive: "srgb" is refused although "sRGB" is supported.
  EXPECT_DEATH(rgb_to_xyz(in, "srgb", D65_TABLE),
               "Unsupported color space: srgb. Supported: ITU-R BT.2020, ProPhoto RGB, sRGB");
}

}  // namespace
}  // namespace talvane::spectral
