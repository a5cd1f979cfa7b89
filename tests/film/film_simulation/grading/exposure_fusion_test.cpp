#include "film_simulation/grading/exposure_fusion.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>

namespace talvane::film_simulation {
namespace {

using namespace exposure_fusion;

FusionGrid grid_of(std::size_t rows, std::size_t columns, std::vector<float> values) {
  return {rows, columns, std::move(values)};
}

// A reproducible reference of log2 luminance with detail at every scale, `stops` either
// side of mid-grey.
FusionGrid textured(std::size_t rows, std::size_t columns, float stops) {
  FusionGrid g = FusionGrid::filled(rows, columns, 0.0f);
  std::uint32_t state = 12345;
  for (std::size_t r = 0; r < rows; ++r)
    for (std::size_t c = 0; c < columns; ++c) {
      state = state * 1664525u + 1013904223u;
      const float noise = static_cast<float>(state >> 8) / 16777216.0f - 0.5f;
      const float wave = std::sin(0.3f * static_cast<float>(c)) * std::cos(0.2f * static_cast<float>(r));
      g.at(r, c) = MIDGRAY_LOG2 + stops * (0.6f * wave + 0.8f * noise);
    }
  return g;
}

float max_abs(const FusionGrid& g) {
  float m = 0.0f;
  for (float v : g.values) m = std::fmax(m, std::fabs(v));
  return m;
}

TEST(FusionGridSize, LongerSideIs2048) {
  struct Case {
    std::size_t width, height, columns, rows;
  };
  const Case cases[] = {
      {100, 50, 2048, 1024},   {6000, 4000, 2048, 1365}, {4000, 6000, 1365, 2048}, {6048, 4024, 2047, 1362},
      {10000, 20, 2048, 8},    {10, 1, 2048, 204},       {1, 10000, 8, 2048},      {2048, 2048, 2048, 2048},
  };
  for (const auto& c : cases) {
    const FusionGridSize s = fusion_grid_size(c.width, c.height);
    EXPECT_EQ(s.columns, c.columns) << c.width << " x " << c.height;
    EXPECT_EQ(s.rows, c.rows) << c.width << " x " << c.height;
  }
}

TEST(FusionLevels, HalvingWhileBothSidesStayAtFour) {
  struct Case {
    std::size_t rows, columns;
    std::uint64_t asked;
    std::size_t levels;
  };
  const Case cases[] = {
      {100, 100, 1, 1}, {100, 100, 0, 1}, {6, 100, 6, 1},  {100, 6, 6, 1},      {8, 8, 6, 2},
      {8, 8, 1, 1},     {13, 100, 6, 3},  {100, 13, 6, 3}, {1365, 2048, 6, 6},  {4, 4, 6, 1},
      {1365, 2048, 12, 9}, {1365, 2048, 4, 4},
  };
  for (const auto& c : cases)
    EXPECT_EQ(fusion_level_count(c.rows, c.columns, c.asked), c.levels) << c.rows << " x " << c.columns;
}

TEST(FusionAnchor, FlatMidGreyGetsNoGain) {
  FusionParams defaults;
  EXPECT_NEAR(lightness(MIDGRAY_LOG2 - 1.5f), 0.40625f, 1e-7f);
  EXPECT_NEAR(lightness(MIDGRAY_LOG2 + 1.5f), 0.59375f, 1e-7f);
  EXPECT_NEAR(fusion_anchor_offset(defaults), 0.0f, 1e-7f);
  FusionParams lopsided;
  lopsided.shadow_lift = 2.0f;
  lopsided.highlight_recovery = 1.0f;
  EXPECT_NEAR(fusion_anchor_offset(lopsided), -0.00712f, 1e-5f);
  EXPECT_EQ(lightness(MIDGRAY_LOG2 + 9.0f), 1.0f);
  EXPECT_EQ(lightness(MIDGRAY_LOG2 - 9.0f), 0.0f);
  EXPECT_TRUE(std::isnan(lightness(std::numeric_limits<float>::quiet_NaN())));
}

TEST(FusionPyramid, ReduceAndExpandTaps) {
  // A delta in a 5 x 5 grid reduces to the binomial weights, borders repeated.
  std::vector<float> v(25, 0.0f);
  v[12] = 1.0f;
  const FusionGrid reduced = reduce(grid_of(5, 5, v));
  ASSERT_EQ(reduced.rows, 3u);
  ASSERT_EQ(reduced.columns, 3u);
  EXPECT_FLOAT_EQ(reduced.at(1, 1), 0.375f * 0.375f);
  EXPECT_FLOAT_EQ(reduced.at(0, 0), 0.0625f * 0.0625f);
  EXPECT_FLOAT_EQ(reduced.at(0, 1), 0.0625f * 0.375f);
  EXPECT_FLOAT_EQ(reduce(FusionGrid::filled(7, 3, 2.5f)).at(3, 1), 2.5f);

  // Odd sizes: three coarse columns expand to five fine ones, clamped at column 2.
  const FusionGrid fine = expand(grid_of(1, 3, {0.0f, 1.0f, 10.0f}), 1, 5);
  EXPECT_THAT(fine.values, ::testing::ElementsAre(0.125f, 0.5f, 2.0f, 5.5f, 8.875f));
  // Both axes: an even fine row takes 0.125, 0.75, 0.125 of the coarse rows.
  const FusionGrid tall = expand(grid_of(3, 1, {0.0f, 1.0f, 10.0f}), 4, 2);
  EXPECT_FLOAT_EQ(tall.at(2, 0), 2.0f);
  EXPECT_FLOAT_EQ(tall.at(2, 1), 2.0f);
  EXPECT_FLOAT_EQ(tall.at(3, 0), 5.5f);
}

TEST(FusionFilter, BlockAndBoxMeans) {
  std::vector<float> ramp(25);
  for (std::size_t i = 0; i < 25; ++i) ramp[i] = static_cast<float>(i);  // r x 5 + c
  const FusionGrid blocks = block_mean(grid_of(5, 5, ramp));
  ASSERT_EQ(blocks.rows, 2u);
  ASSERT_EQ(blocks.columns, 2u);
  EXPECT_FLOAT_EQ(blocks.at(0, 0), 9.0f);   // rows 0-3, columns 0-3
  EXPECT_FLOAT_EQ(blocks.at(0, 1), 11.5f);  // rows 0-3 of column 4
  EXPECT_FLOAT_EQ(blocks.at(1, 0), 21.5f);  // columns 0-3 of row 4
  EXPECT_FLOAT_EQ(blocks.at(1, 1), 24.0f);

  std::vector<float> delta(121, 0.0f);
  delta[60] = 81.0f;  // the centre of 11 x 11
  const FusionGrid centre = box_mean(grid_of(11, 11, delta));
  EXPECT_FLOAT_EQ(centre.at(5, 5), 1.0f);
  EXPECT_FLOAT_EQ(centre.at(1, 9), 1.0f);
  EXPECT_FLOAT_EQ(centre.at(0, 5), 0.0f);
  std::vector<float> corner(121, 0.0f);
  corner[0] = 81.0f;
  EXPECT_FLOAT_EQ(box_mean(grid_of(11, 11, corner)).at(0, 0), 25.0f);  // the corner repeats 5 x 5 times
}

// With a flat reference every band vanishes and the gain is the closed form of the
// weighted mean of the three exposures: a = 0 and b = that gain everywhere.
float flat_gain(float stops, const FusionParams& p) {
  const float v = MIDGRAY_LOG2 + stops;
  const float l[3] = {lightness(v - p.highlight_recovery), lightness(v), lightness(v + p.shadow_lift)};
  const float d = 2.0f * p.width * p.width;
  float sw = 0.0f, swl = 0.0f;
  for (float x : l) {
    const float w = std::exp(-(x - 0.5f) * (x - 0.5f) / d);
    sw += w;
    swl += w * x;
  }
  return std::clamp((swl / sw + fusion_anchor_offset(p) - l[1]) * 16.0f, -3.0f, 3.0f);
}

TEST(FuseExposures, FlatReferences) {
  FusionParams lopsided;
  lopsided.shadow_lift = 2.0f;
  lopsided.highlight_recovery = 1.0f;
  struct Case {
    const char* what;
    float stops;
    FusionParams params;
  };
  const Case cases[] = {
      {"mid-grey", 0.0f, {}},
      {"mid-grey, lopsided exposures", 0.0f, lopsided},
      {"two stops up is pulled down", 2.0f, {}},
      {"three stops down is lifted", -3.0f, {}},
      {"ten stops up clamps every exposure", 10.0f, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const FusionModel m = fuse_exposures(FusionGrid::filled(13, 30, MIDGRAY_LOG2 + c.stops), c.params);
    ASSERT_EQ(m.a.rows, 4u);
    ASSERT_EQ(m.a.columns, 8u);
    ASSERT_EQ(m.b.rows, 4u);
    EXPECT_LT(max_abs(m.a), 1e-4f);  // the variance cancels in single precision
    const float gain = flat_gain(c.stops, c.params);
    for (float b : m.b.values) EXPECT_NEAR(b, gain, 2e-4f);
  }
  EXPECT_LT(std::fabs(flat_gain(0.0f, {})), 1e-6f);
  EXPECT_LT(flat_gain(2.0f, {}), -0.1f);
  EXPECT_GT(flat_gain(-3.0f, {}), 0.1f);
}

TEST(FuseExposures, TexturedReferences) {
  const FusionGrid reference = textured(70, 93, 6.0f);
  // Identical exposures: every weight is 1/3 and the collapse gives back the middle one.
  FusionParams same;
  same.shadow_lift = 0.0f;
  same.highlight_recovery = 0.0f;
  const FusionModel flat = fuse_exposures(reference, same);
  EXPECT_EQ(flat.a.rows, 18u);
  EXPECT_EQ(flat.a.columns, 24u);
  EXPECT_LT(max_abs(flat.a), 1e-4f);
  EXPECT_LT(max_abs(flat.b), 1e-4f);

  // The slope is bounded below by −0.95 x (1 − local_contrast); local_contrast 1 leaves
  // only the intercept.
  for (float lc : {0.0f, 0.5f, 1.0f}) {
    FusionParams p;
    p.local_contrast = lc;
    p.shadow_lift = 4.0f;
    p.highlight_recovery = 4.0f;
    const FusionModel m = fuse_exposures(reference, p);
    const float bound = -0.95f * (1.0f - lc);
    EXPECT_GE(*std::min_element(m.a.values.begin(), m.a.values.end()), bound - 1e-6f) << lc;
    if (lc == 1.0f) {
      EXPECT_THAT(m.a.values, ::testing::Each(0.0f));
    }
    EXPECT_GT(max_abs(m.b), 0.05f) << lc;
  }
  // Brighter pixels get less gain than darker ones: the slope is negative on the whole.
  const FusionModel m = fuse_exposures(reference, FusionParams{});
  EXPECT_LT(std::accumulate(m.a.values.begin(), m.a.values.end(), 0.0f), 0.0f);
  // A 4 x 4 reference gives a model of one cell.
  const FusionModel tiny = fuse_exposures(textured(4, 4, 2.0f), FusionParams{});
  EXPECT_EQ(tiny.a.values.size(), 1u);
  EXPECT_EQ(tiny.b.values.size(), 1u);
}

// In a highlight 8.5 stops up only the darkest exposure keeps its texture (the others
// clip at lightness 1), so the texture reaches the fused result through that exposure's
// share at every level: 0.64 to 0.89 here, against 1/3 when every weight is equal (an
// enormous width). The fitted slope follows that share.
TEST(FuseExposures, ClippedExposuresGiveUpTheirShareOfTheDetail) {
  FusionGrid reference = FusionGrid::filled(64, 64, 0.0f);
  for (std::size_t r = 0; r < 64; ++r)
    for (std::size_t c = 0; c < 64; ++c)
      reference.at(r, c) = MIDGRAY_LOG2 + 8.5f + 0.4f * std::sin(0.39269908f * c) * std::sin(0.39269908f * r);
  const auto mean_slope = [&](float width) {
    FusionParams p;
    p.local_contrast = 0.0f;
    p.width = width;
    const FusionModel m = fuse_exposures(reference, p);
    return std::accumulate(m.a.values.begin(), m.a.values.end(), 0.0f) / static_cast<float>(m.a.values.size());
  };
  const float equal_shares = mean_slope(100.0f);
  EXPECT_GT(equal_shares, 0.1f);
  const float ratio = mean_slope(0.11875f) / equal_shares;
  EXPECT_GT(ratio, 1.8f);
  EXPECT_LT(ratio, 3.0f);
}

TEST(FuseExposures, TransposingTheReferenceTransposesTheModel) {
  const FusionGrid reference = textured(37, 53, 5.0f);
  FusionGrid flipped = FusionGrid::filled(53, 37, 0.0f);
  for (std::size_t r = 0; r < 37; ++r)
    for (std::size_t c = 0; c < 53; ++c) flipped.at(c, r) = reference.at(r, c);
  const FusionModel m = fuse_exposures(reference, FusionParams{});
  const FusionModel t = fuse_exposures(flipped, FusionParams{});
  ASSERT_EQ(t.a.rows, m.a.columns);
  ASSERT_EQ(t.a.columns, m.a.rows);
  for (std::size_t r = 0; r < m.a.rows; ++r)
    for (std::size_t c = 0; c < m.a.columns; ++c) {
      EXPECT_NEAR(t.a.at(c, r), m.a.at(r, c), 1e-4f) << r << "," << c;
      EXPECT_NEAR(t.b.at(c, r), m.b.at(r, c), 1e-4f) << r << "," << c;
    }
}

HostFrame frame_of(std::size_t width, std::size_t height, std::vector<float> values) {
  return HostFrame::from_values(width, height, values);
}

TEST(FusionReference, CornerAlignedLog2Luminance) {
  // Greys of 1, 2, 3, 4 across four columns, sampled onto eight grid columns.
  const HostFrame grey = frame_of(4, 2, {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4});
  const FusionGrid g = fusion_reference(grey, 8, 4);
  ASSERT_EQ(g.rows, 4u);
  ASSERT_EQ(g.columns, 8u);
  const float expected[] = {1.0f, 1.5f, 2.0f, 2.5f, 3.0f, 3.5f, 4.0f, 4.0f};  // past the last column: the edge
  for (std::size_t x = 0; x < 8; ++x) EXPECT_NEAR(g.at(2, x), std::log2(expected[x]), 1e-6f) << x;
  // A black, negative or NaN pixel is floored at 1e-6 before log2.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const FusionGrid dark = fusion_reference(frame_of(3, 1, {0, 0, 0, -1, -1, -1, nan, 0.5f, 0.5f}), 3, 1);
  EXPECT_THAT(dark.values, ::testing::Each(::testing::FloatEq(std::log2(1e-6f))));
}

FusionModel constant_model(float a, float b) { return {FusionGrid::filled(2, 2, a), FusionGrid::filled(2, 2, b)}; }

TEST(FusionApply, GainMixAndSaturation) {
  struct Case {
    const char* what;
    float a, b;
    std::array<float, 3> pixel;
    float keep, amount, saturation;
    std::array<float, 3> result;
  };
  const float y = 0.2126f * 0.2f + 0.7152f * 0.4f + 0.0722f * 0.1f;
  const float y_signed = -0.2f * 0.2126f + 0.4f * 0.7152f;
  const Case cases[] = {
      {"one stop", 0, 1, {0.2f, 0.4f, 0.1f}, 0, 1, 1, {0.4f, 0.8f, 0.2f}},
      {"halfway between 1 and 2^gain", 0, 1, {0.2f, 0.4f, 0.1f}, 0.5f, 0.5f, 1, {0.3f, 0.6f, 0.15f}},
      {"gain clamped at +3 stops", 0, 5, {0.2f, 0.4f, 0.1f}, 0, 1, 1, {1.6f, 3.2f, 0.8f}},
      {"gain clamped at -3 stops", 0, -5, {0.2f, 0.4f, 0.1f}, 0, 1, 1, {0.025f, 0.05f, 0.0125f}},
      {"slope against log2 luminance", -0.5f, 0, {4, 4, 4}, 0, 1, 1, {2, 2, 2}},
      {"black stays black", 0, 1, {0, 0, 0}, 0, 1, 2, {0, 0, 0}},
      {"exponent 0 floors black", 0, 1, {0, 0, 0}, 0, 1, 0, {1e-6f, 1e-6f, 1e-6f}},
      {"exponent 0 gives the luminance", 0, 0, {0.2f, 0.4f, 0.1f}, 0, 1, 0, {y, y, y}},
      {"exponent 0 keeps signs", 0, 0, {-0.2f, 0.4f, 0.0f}, 0, 1, 0, {-y_signed, y_signed, y_signed}},
      {"exponent 2 spreads the channels", 0, 0, {0.2f, 0.4f, 0.1f}, 0, 1, 2,
       {0.2f * 0.2f / y, 0.4f * 0.4f / y, 0.1f * 0.1f / y}},
      {"saturation is scaled by the amount", 0, 0, {0.2f, 0.4f, 0.1f}, 0.5f, 0.5f, 3,
       {0.2f * 0.2f / y, 0.4f * 0.4f / y, 0.1f * 0.1f / y}},
  };
  for (const auto& c : cases) {
    const HostFrame out = fusion_apply(frame_of(1, 1, {c.pixel[0], c.pixel[1], c.pixel[2]}), constant_model(c.a, c.b),
                                       {1, 1, 0, 0}, c.keep, c.amount, c.saturation);
    for (std::size_t k = 0; k < 3; ++k)
      EXPECT_NEAR(out.at(0, 0, k), c.result[k], 1e-4f * std::fmax(1.0f, std::fabs(c.result[k]))) << c.what;
  }
}

TEST(FusionApply, PlacementIndexesTheWholePicture) {
  std::vector<float> values(64 * 48 * 3);
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = 0.02f + 0.9f * std::fabs(std::sin(0.37f * i));
  const HostFrame whole = frame_of(64, 48, values);
  const FusionModel model = fuse_exposures(fusion_reference(whole, 40, 30), FusionParams{});
  const HostFrame all = fusion_apply(whole, model, {64, 48, 0, 0}, 0.2f, 0.8f, 1.3f);

  // A rectangle at (20, 10) gives the same pixels as the whole picture cropped.
  HostFrame part = HostFrame::uninitialised(30, 20);
  for (std::size_t y = 0; y < 20; ++y)
    for (std::size_t x = 0; x < 30; ++x)
      for (std::size_t c = 0; c < 3; ++c) part.at(y, x, c) = whole.at(y + 10, x + 20, c);
  const HostFrame region = fusion_apply(part, model, {64, 48, 20, 10}, 0.2f, 0.8f, 1.3f);
  for (std::size_t y = 0; y < 20; ++y)
    for (std::size_t x = 0; x < 30; ++x)
      for (std::size_t c = 0; c < 3; ++c) ASSERT_EQ(region.at(y, x, c), all.at(y + 10, x + 20, c)) << x << "," << y;

  // Columns whose position falls at or past the last model column read that column.
  FusionModel steps{FusionGrid::filled(1, 2, 0.0f), grid_of(1, 2, {0.0f, 1.0f})};
  const HostFrame ones = frame_of(4, 1, std::vector<float>(12, 1.0f));
  const HostFrame out = fusion_apply(ones, steps, {4, 1, 0, 0}, 0, 1, 1);
  EXPECT_FLOAT_EQ(out.at(0, 0, 0), 1.0f);
  EXPECT_FLOAT_EQ(out.at(0, 1, 0), std::exp2(0.5f));
  EXPECT_FLOAT_EQ(out.at(0, 2, 0), 2.0f);
  EXPECT_FLOAT_EQ(out.at(0, 3, 0), 2.0f);
}

}  // namespace
}  // namespace talvane::film_simulation
