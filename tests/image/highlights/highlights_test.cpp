#include "highlights/highlights.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "cfa/cfa.hpp"

namespace talvane::highlights {
namespace {

TEST(Mirror, ReflectsByTwoAndStaysInsideEvenOnTinyPlanes) {
  struct Case {
    std::int64_t v, n, expected;
  };
  const Case cases[] = {
      {-1, 10, 1}, {-3, 10, 3}, {10, 10, 8}, {12, 10, 6}, {4, 10, 4},
      {5, 3, 1},   {-3, 2, 1},  {3, 2, 1},   {7, 1, 0},   {-2, 1, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(mirror(c.v, c.n), c.expected) << c.v << " in " << c.n;
  // Reflection by two keeps the parity, so a neighbour keeps its Bayer colour.
  for (std::int64_t v = -9; v < 20; ++v) EXPECT_EQ(mirror(v, 10) % 2, (v % 2 + 2) % 2) << v;
}

TEST(Blend, ScalesChromaToTheClippedValuesAndKeepsTheSum) {
  const float clip = 0.8f;
  struct Case {
    const char* what;
    Rgb in;
    bool unchanged;
  };
  const Case cases[] = {
      {"all at or below the clip", {0.8f, 0.2f, 0.5f}, true},
      {"only luminance carries signal", {1.5f, 1.5f, 1.5f}, true},
      {"one channel over", {1.2f, 0.6f, 0.3f}, false},
  };
  for (const Case& c : cases) {
    const Rgb out = blend(c.in, clip);
    if (c.unchanged) {
      EXPECT_EQ(out, c.in) << c.what;
      continue;
    }
    EXPECT_NEAR(out[0] + out[1] + out[2], c.in[0] + c.in[1] + c.in[2], 1e-5f) << c.what;
    // Less chroma than the input: the spread around the mean shrinks.
    const float mean = (c.in[0] + c.in[1] + c.in[2]) / 3.0f;
    EXPECT_LT(std::fabs(out[0] - mean), std::fabs(c.in[0] - mean)) << c.what;
  }
}

TEST(Crude, EveryColourFromTheReflectedWindowOwnColourKept) {
  // RGGB plane: red 0.3, green 0.5, blue 0.7, one red site at 0.9.
  const std::int64_t w = 8, h = 6;
  std::vector<float> plane(w * h);
  for (std::int64_t r = 0; r < h; ++r)
    for (std::int64_t c = 0; c < w; ++c) plane[r * w + c] = 0.3f + 0.2f * cfa::Pattern::colour_at(0, r, c);
  plane[2 * w + 2] = 0.9f;
  const float green = 0.3f + 0.2f * 1, blue = 0.3f + 0.2f * 2;
  EXPECT_EQ(crude(plane, w, h, 0, 2, 2), (Rgb{0.9f, green, blue}));
  const Rgb beside = crude(plane, w, h, 0, 2, 3);  // a green site with reds at columns 2 and 4
  EXPECT_FLOAT_EQ(beside[0], (0.9f + 0.3f) / 2.0f);
  EXPECT_EQ(crude(plane, w, h, 0, 0, 0), (Rgb{0.3f, green, blue}));  // corner: reflected neighbours
}

// A 40 x 40 RGGB plane (red 0.5, green and blue 0.2) with red photosites blown at `blown`.
std::vector<float> field(const std::vector<std::pair<int, int>>& blown) {
  std::vector<float> plane(40 * 40);
  for (int r = 0; r < 40; ++r)
    for (int c = 0; c < 40; ++c) plane[r * 40 + c] = cfa::Pattern::colour_at(0, r, c) == 0 ? 0.5f : 0.2f;
  for (auto [r, c] : blown) plane[r * 40 + c] = 0.95f;
  return plane;
}

TEST(Inpaint, VotesNeedFiftyCandidatesAndAQuietWindow) {
  const std::array<float, 3> clip = {0.9f, 0.9f, 0.9f};
  const float vote = compress(0.5f) + (compress(0.2f) + compress(0.2f)) * (-0.5f);
  struct Case {
    const char* what;
    std::vector<std::pair<int, int>> blown;
    std::uint32_t count;
  };
  const Case cases[] = {
      // 7 x 7 window less the 3 x 3 around the blown site: 40 candidates.
      {"one interior site", {{20, 20}}, 40},
      {"just short", {{0, 20}, {2, 2}}, 49},
      {"just enough", {{0, 20}, {0, 0}, {38, 38}}, 50},
  };
  for (const Case& c : cases) {
    const auto plane = field(c.blown);
    const auto votes = inpaint_votes(plane, 40, 40, 0, clip);
    EXPECT_EQ(votes.count[0], c.count) << c.what;
    EXPECT_EQ(votes.count[1], 0u) << c.what;
    EXPECT_FLOAT_EQ(votes.offset[0], c.count >= kMinCandidates ? vote : 0.0f) << c.what;
  }

  // Candidates whose estimate lies at or below a tenth of the clip do not vote.
  auto dark = field({{20, 20}});
  for (float& v : dark)
    if (v == 0.5f) v = 0.05f;
  EXPECT_EQ(inpaint_votes(dark, 40, 40, 0, clip).count[0], 0u);
}

TEST(Inpaint, RebuildsOnlyBlownSitesNeverBelowThemNorAboveOne) {
  const std::array<float, 3> clip = {0.9f, 0.9f, 0.9f};
  const auto untouched = field({});
  const auto same = inpaint(untouched, 40, 40, 0, clip);
  EXPECT_TRUE(std::equal(same.begin(), same.end(), untouched.begin(), untouched.end()));

  // A bright green surround pulls the estimate of a blown red above its clipped value.
  auto plane = field({{20, 20}, {0, 20}, {0, 0}, {38, 38}});
  for (int r = 17; r <= 23; ++r)
    for (int c = 17; c <= 23; ++c)
      if (cfa::Pattern::colour_at(0, r, c) != 0) plane[r * 40 + c] = 0.85f;
  plane[10 * 40 + 10] = 0.9f;  // exactly at the clip: rebuilt too
  plane[30 * 40 + 13] = std::numeric_limits<float>::quiet_NaN();  // gives way to the estimate
  const auto out = inpaint(plane, 40, 40, 0, clip);
  for (std::size_t i = 0; i < plane.size(); ++i) {
    const auto r = static_cast<std::int64_t>(i / 40), c = static_cast<std::int64_t>(i % 40);
    const bool blown = plane[i] >= clip[cfa::Pattern::colour_at(0, r, c)] || std::isnan(plane[i]);
    if (!blown) {
      EXPECT_EQ(out[i], plane[i]) << r << "," << c;
      continue;
    }
    if (!std::isnan(plane[i])) EXPECT_GE(out[i], plane[i]) << r << "," << c;
    EXPECT_LE(out[i], 1.0f) << r << "," << c;
  }
  EXPECT_GT(out[20 * 40 + 20], plane[20 * 40 + 20]);
  EXPECT_FALSE(std::isnan(out[30 * 40 + 13]));
}

TEST(Inpaint, TinyPlanesStayInBounds) {
  for (auto [w, h] : {std::pair{1, 1}, {2, 1}, {1, 5}, {3, 3}}) {
    std::vector<float> plane(w * h, 1.0f);
    const auto out = inpaint(plane, w, h, 0, {0.9f, 0.9f, 0.9f});
    ASSERT_EQ(out.size(), plane.size());
    for (float v : out) EXPECT_LE(v, 1.0f);
  }
}

}  // namespace
}  // namespace talvane::highlights
