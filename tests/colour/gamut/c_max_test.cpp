/*
 * Checks the tables of the largest in-gamut chroma for Oklab and CAM16-UCS, and the chroma
 * compression in both spaces. A table holds 64 lightness rows of 720 hue columns in one flat
 * array, indexed row * 720 + column. The tests go from the raw entries to limit(), which
 * interpolates between them, and then to compress_chroma and its pixel-buffer form,
 * compress_gamut_pixels. Most loop over SPACES, so an expectation there must hold on both
 * lightness scales, where white is 1 in Oklab and 100 in CAM16-UCS.
 */
#include "gamut/c_max.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "gamut/cam16.hpp"
#include "gamut/oklab.hpp"

namespace talvane::gamut {
namespace {

struct Space {
  const char* name;
  // A pointer to the lazy holder, hence the double dereference in the tests: the first star
  // reaches the holder, the second the table.
  const Lazy<CMaxTable>* table;
  GamutSpace space;
  // The lightness of the first and last rows, and the upper end of the chroma search, each in the
  // units of its own space.
  float lightness_min, lightness_max, chroma_limit;
};

const Space SPACES[] = {
    {"Oklab", &C_MAX_OKLAB, GamutSpace::Oklab, 0.02f, 1.0f, 0.5f},
    {"CAM16-UCS", &C_MAX_CAM16, GamutSpace::Cam16Ucs, 1.0f, 110.0f, 150.0f},
};

// Both conversions give XYZ on the same scale, with white at Y = 1, so in_srgb_gamut can judge
// either result.
Vec3 to_xyz(GamutSpace space, const Vec3& lab) {
  return space == GamutSpace::Oklab ? oklab_to_xyz(lab) : cam16_ucs_to_xyz(lab);
}

// Rows are evenly spaced with both ends included, so 64 rows make 63 intervals. In CAM16-UCS row 1
// is 109 / 63 + 1, about 2.73. The product is taken before the division, and row 63 must land
// exactly on lightness_max.
float row_lightness(const CMaxTable& t, std::size_t row) {
  return ((t.lightness_max - t.lightness_min) * static_cast<float>(row)) / 63.0f + t.lightness_min;
}

TEST(CMaxTable, ShapeAndRange) {
  for (const Space& s : SPACES) {
    const CMaxTable& t = **s.table;
    // 64 rows of 720 columns.
    ASSERT_EQ(t.values.size(), 46080u) << s.name;
    EXPECT_EQ(t.lightness_min, s.lightness_min);
    EXPECT_EQ(t.lightness_max, s.lightness_max);
    EXPECT_EQ(row_lightness(t, 0), s.lightness_min);
    EXPECT_EQ(row_lightness(t, 63), s.lightness_max);
    // The chroma range halved 18 times, about 1.9e-6 in Oklab. An entry is the lower bound left by
    // the bisection, so it is a whole number of these steps and at most one step below the limit.
    const double step = s.chroma_limit / 262144.0;  // 2^18
    for (float v : t.values) {
      ASSERT_GE(v, 0.0f) << s.name;
      ASSERT_LE(v, s.chroma_limit * (1.0f - 1.0f / 262144.0f)) << s.name;
      const double steps = v / step;
      ASSERT_NEAR(steps, std::round(steps), 1e-3) << s.name << ": " << v << " is a whole number of steps";
    }
  }
}

TEST(CMaxTable, EntriesAreTheLargestInGamutChromaAtTheirHue) {
  // Column 360 is hue 0 (+a), column 0 hue −π (−a): each entry is in gamut along its hue
  // ray and two bisection steps further is not.
  for (const Space& s : SPACES) {
    const CMaxTable& t = **s.table;
    const float step = s.chroma_limit / 262144.0f;
    // Every third row, 22 in all, including both the first and the last.
    for (std::size_t row = 0; row < 64; row += 3) {
      const float l = row_lightness(t, row);
      struct Column {
        std::size_t k;
        float sign;
      };
      for (const Column c : {Column{360, 1.0f}, Column{0, -1.0f}}) {
        const float e = t.values[row * 720 + c.k];
        // A zero entry means that the search found no chroma in gamut, so there is no point on the
        // ray to check.
        if (e > 0.0f) EXPECT_TRUE(in_srgb_gamut(to_xyz(s.space, {l, c.sign * e, 0.0f}))) << s.name << " row " << row;
        // Past the chroma limit the search never looked, so a colour there may still be in gamut
        // and nothing is asserted. Two steps rather than one leave room for rounding at the
        // boundary.
        if (e + 2 * step < s.chroma_limit)
          EXPECT_FALSE(in_srgb_gamut(to_xyz(s.space, {l, c.sign * (e + 2 * step), 0.0f})))
              << s.name << " row " << row << " column " << c.k;
      }
    }
  }
  // Oklab red at mid lightness: about 0.21 before blue clips.
  EXPECT_NEAR(C_MAX_OKLAB->values[32 * 720 + 360], 0.2099f, 1e-3f);
}

TEST(CMaxTable, LimitClampsRowsAndWrapsHues) {
  const float pi = 3.1415927f;
  for (const Space& s : SPACES) {
    const CMaxTable& t = **s.table;
    // Applies the same floor as limit(), so that entries of zero compare equal too.
    const auto at = [&](std::size_t row, std::size_t col) { return std::fmax(t.values[row * 720 + col], 1e-9f); };
    EXPECT_EQ(t.limit(t.lightness_min, 0.0f), at(0, 360)) << s.name;
    // A lightness outside the table reads the nearest edge row instead of extrapolating.
    EXPECT_EQ(t.limit(t.lightness_min - 5.0f, 0.0f), at(0, 360)) << s.name;
    EXPECT_EQ(t.limit(t.lightness_max, 0.0f), at(63, 360)) << s.name;
    EXPECT_EQ(t.limit(t.lightness_max * 2.0f, 0.0f), at(63, 360)) << s.name;
    // +π reads column 0 with full weight, the same as −π.
    EXPECT_EQ(t.limit(t.lightness_min, pi), at(0, 0)) << s.name;
    EXPECT_EQ(t.limit(t.lightness_min, -pi), at(0, 0)) << s.name;
    // Half-way between two hue columns and two rows.
    const float l = (row_lightness(t, 10) + row_lightness(t, 11)) / 2.0f;
    // The column formula turned round: column 100.5 is 100.5 * 2π / 720 - π, about -2.265 radians.
    const float h = (100.5f * 6.2831855f) / 720.0f - pi;
    // Half-way in both directions the four bilinear weights are 1/4 each, so the result is the
    // plain mean.
    const float mean = (at(10, 100) + at(10, 101) + at(11, 100) + at(11, 101)) / 4.0f;
    EXPECT_NEAR(t.limit(l, h), mean, mean * 1e-3f) << s.name;
  }
}

TEST(CMaxTable, LimitIsNeverBelowItsFloor) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (const Space& s : SPACES) {
    const CMaxTable& t = **s.table;
    // A NaN in either argument gives the floor itself, not a NaN, so the result can still be used
    // as a divisor.
    EXPECT_EQ(t.limit(nan, 0.0f), 1e-9f) << s.name;
    EXPECT_EQ(t.limit(0.5f * (t.lightness_min + t.lightness_max), nan), 1e-9f) << s.name;
    // The walk runs up to one unit past both lightness ends and a little past ±π, to cover the
    // clamped and wrapped reads as well.
    for (float l = t.lightness_min - 1.0f; l < t.lightness_max + 1.0f; l += (t.lightness_max - t.lightness_min) / 37.0f)
      for (float h = -3.2f; h < 3.2f; h += 0.05f) ASSERT_GE(t.limit(l, h), 1e-9f) << s.name;
  }
}

TEST(CMaxTable, ConcurrentReadersShareOneTable) {
  std::vector<const CMaxTable*> seen(8);
  std::vector<std::thread> threads;
  // Each thread writes its own slot of a vector that is already full size, so the writes do not
  // collide. The index is captured by value because the loop goes on changing it.
  for (std::size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&, i] { seen[i] = &*C_MAX_CAM16; });
  // The slots may be read only once every writer has finished.
  for (auto& t : threads) t.join();
  for (const CMaxTable* p : seen) EXPECT_EQ(p, seen[0]);
}

TEST(CompressChroma, GreysOnlyRoundTrip) {
  for (const Space& s : SPACES)
    for (float v : {0.0f, 0.01f, 0.184f, 0.6f, 0.9f}) {
      const Vec3 out = compress_chroma({v, v, v}, s.space, false);
      for (float c : out) EXPECT_NEAR(c, v, 2e-4f) << s.name << " " << v;
    }
}

TEST(CompressChroma, RollOffLowersOnlyTheBrightest) {
  for (const Space& s : SPACES) {
    const float white = s.space == GamutSpace::Oklab ? 1.0f : 100.0f;
    // Measures lightness in the space that did the compression, since the roll-off is defined on
    // that scale.
    const auto lightness = [&](const Vec3& rgb) {
      const Vec3 xyz = linear_srgb_to_xyz(rgb);
      return s.space == GamutSpace::Oklab ? xyz_to_oklab(xyz)[0] : xyz_to_cam16_ucs(xyz)[0];
    };
    // Up to 95 % of white nothing changes; above it the lightness comes down, and stays
    // below white however bright the colour.
    const Vec3 mid = {0.5f, 0.5f, 0.5f};
    EXPECT_NEAR(lightness(compress_chroma(mid, s.space, true)), lightness(mid), white * 1e-4f) << s.name;
    float previous = 0.0f;
    for (float v : {1.0f, 1.5f, 4.0f, 50.0f}) {
      const Vec3 grey = {v, v, v};
      const float out = lightness(compress_chroma(grey, s.space, true));
      EXPECT_LT(out, lightness(grey)) << s.name << " " << v;
      EXPECT_LT(out, white * 1.0001f) << s.name << " " << v;
      // Brighter input must still come out brighter: the roll-off may squeeze highlights together
      // but not merge or reorder them.
      EXPECT_GT(out, previous) << s.name << " " << v;
      previous = out;
    }
  }
}

TEST(CompressChroma, PullsColoursInsideTheGamutAlongTheirHue) {
  // Each colour has a component below 0 or above 1, so each starts outside sRGB.
  const Vec3 outside[] = {{1.3f, -0.3f, 0.1f}, {-0.2f, 0.9f, 0.05f}, {0.1f, 0.0f, 1.6f}, {0.8f, 0.6f, -0.4f}};
  for (const Space& s : SPACES)
    for (const Vec3& rgb : outside) {
      const Vec3 out = compress_chroma(rgb, s.space, false);
      for (float c : out) EXPECT_GT(c, -0.02f) << s.name;
      // Chroma is compared in Oklab whichever space did the compression, to give both one
      // yardstick.
      const Vec3 in_lab = xyz_to_oklab(linear_srgb_to_xyz(rgb));
      const Vec3 out_lab = xyz_to_oklab(linear_srgb_to_xyz(out));
      // Hue and lightness are held only in the compressing space, and a line of constant CAM16 hue
      // is not one of constant Oklab hue.
      if (s.space == GamutSpace::Oklab) {
        EXPECT_NEAR(std::atan2(out_lab[2], out_lab[1]), std::atan2(in_lab[2], in_lab[1]), 1e-3f) << s.name;
        EXPECT_NEAR(out_lab[0], in_lab[0], 1e-4f) << s.name;
      }
      EXPECT_LT(std::hypot(out_lab[1], out_lab[2]), std::hypot(in_lab[1], in_lab[2])) << s.name;
    }
  // Far inside the boundary, a colour barely moves.
  const Vec3 muted = {0.30f, 0.25f, 0.22f};
  const Vec3 out = compress_chroma(muted, GamutSpace::Oklab, false);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(out[i], muted[i], 1e-3f);
}

TEST(CompressChroma, FlagsChooseSpaceAndRollOff) {
  struct Case {
    GamutCompression settings;
    std::uint32_t flags;
  };
  // Bit 0 is enabled, bit 8 selects CAM16-UCS and bit 16 the roll-off, so the last case, disabled
  // with both others set, is 0x010100.
  const Case cases[] = {
      {{true, GamutSpace::Oklab, false}, 0x000001u},
      {{true, GamutSpace::Cam16Ucs, false}, 0x000101u},
      {{true, GamutSpace::Oklab, true}, 0x010001u},
      {{false, GamutSpace::Cam16Ucs, true}, 0x010100u},
  };
  const Vec3 colour = {1.2f, 0.1f, -0.1f};
  for (const auto& c : cases) {
    EXPECT_EQ(c.settings.flags(), c.flags);
    // The second pixel is a near-white grey whose lightness lies above 95 % of white, so the
    // roll-off bit changes it.
    Vec3 pixels[] = {colour, {0.98f, 0.98f, 0.98f}};
    // The last case has the enabled bit clear and still expects compressed pixels: this call reads
    // only the space and roll-off bits, so whether to compress at all is for its caller to decide.
    compress_gamut_pixels(pixels, c.flags);
    EXPECT_EQ(pixels[0], compress_chroma(colour, c.settings.space, c.settings.roll_off_highlights)) << c.flags;
    EXPECT_EQ(pixels[1], compress_chroma({0.98f, 0.98f, 0.98f}, c.settings.space, c.settings.roll_off_highlights));
  }
}

}  // namespace
}  // namespace talvane::gamut
