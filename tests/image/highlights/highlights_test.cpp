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

// The votes as their definition reads: every window reflected, each row's sums in column
// order, the rows added in order.
InpaintVotes votes_by_definition(const std::vector<float>& plane, std::int64_t w, std::int64_t h,
                                 std::uint8_t pattern, const std::array<float, 3>& clip) {
  const auto blown = [&](std::int64_t r, std::int64_t c) {
    r = mirror(r, h);
    c = mirror(c, w);
    const unsigned k = cfa::Pattern::colour_at(pattern, r, c);
    return plane[r * w + c] >= clip[k] ? 1u << k : 0u;
  };
  std::array<double, 3> sum{};
  std::array<std::uint32_t, 3> count{};
  for (std::int64_t r = 0; r < h; ++r) {
    std::array<double, 3> row_sum{};
    for (std::int64_t c = 0; c < w; ++c) {
      unsigned near = 0, close = 0;
      for (std::int64_t dr = -3; dr <= 3; ++dr)
        for (std::int64_t dc = -3; dc <= 3; ++dc) {
          near |= blown(r + dr, c + dc);
          if (std::abs(dr) <= 1 && std::abs(dc) <= 1) close |= blown(r + dr, c + dc);
        }
      if (near == 0 || close != 0) continue;
      const Rgb rgb = crude(plane, w, h, pattern, r, c);
      for (int k = 0; k < 3; ++k) {
        if (!(near & (1u << k)) || rgb[k] <= kDarkFloor * clip[k]) continue;
        const int a = k == 0 ? 1 : 0, b = k == 2 ? 1 : 2;
        row_sum[k] += (compress(rgb[a]) + compress(rgb[b])) * (-0.5f) + compress(rgb[k]);
        count[k] += 1;
      }
    }
    for (int k = 0; k < 3; ++k) sum[k] += row_sum[k];
  }
  InpaintVotes out;
  out.count = count;
  for (int k = 0; k < 3; ++k)
    out.offset[k] = count[k] >= kMinCandidates ? static_cast<float>(sum[k] / count[k]) : 0.0f;
  return out;
}

TEST(Inpaint, VotesTakenBandByBandAreTheVotesOfTheWholePlane) {
  // Planes taller than the bands the votes are taken in, with blown clusters at the edges
  // and just outside a stretch of rows with none: held whole, or made band by band with
  // and without a word on which rows may be blown.
  const std::array<float, 3> clip = {0.9f, 0.85f, 0.8f};
  struct Case {
    std::int64_t w, h;
    std::uint8_t pattern;
  };
  const Case cases[] = {{37, 203, 0}, {64, 130, 1}, {45, 131, 2}, {12, 140, 3}, {70, 5, 0}};
  for (const Case& c : cases) {
    std::vector<float> plane(c.w * c.h);
    std::vector<bool> row_blown(c.h, false);
    for (std::int64_t r = 0; r < c.h; ++r)
      for (std::int64_t col = 0; col < c.w; ++col) {
        const std::int64_t hash = (r * 7919 + col * 104729) % 1009;
        // Blown on either side of rows 64 to 127, none of which is blown.
        const bool cluster = r < 3 || r + 3 > c.h || (r >= 61 && r < 64) || (r >= 128 && r < 131);
        float v = 0.05f + 0.7f * static_cast<float>(hash) / 1009.0f;
        if (cluster && hash < 90) v = 0.95f;
        plane[r * c.w + col] = v;
        row_blown[r] = row_blown[r] || v >= 0.8f;
      }
    const InpaintVotes expected = votes_by_definition(plane, c.w, c.h, c.pattern, clip);
    ASSERT_GE(expected.count[0], kMinCandidates) << c.w << "x" << c.h;
    const auto fill = [&](std::int64_t first, std::int64_t last, float* into) {
      std::copy(plane.begin() + first * c.w, plane.begin() + last * c.w, into);
    };
    const auto may_blow = [&](std::int64_t first, std::int64_t last) {
      return std::any_of(row_blown.begin() + first, row_blown.begin() + last, [](bool b) { return b; });
    };
    const InpaintVotes got[] = {
        inpaint_votes(plane, c.w, c.h, c.pattern, clip),
        inpaint_votes(BalancedRows{c.w, c.h, nullptr, fill, {}}, c.pattern, clip),
        inpaint_votes(BalancedRows{c.w, c.h, nullptr, fill, may_blow}, c.pattern, clip),
    };
    for (const InpaintVotes& v : got) {
      EXPECT_EQ(v.count, expected.count) << c.w << "x" << c.h;
      EXPECT_EQ(v.offset, expected.offset) << c.w << "x" << c.h;
    }

    // Each row inpainted from its neighbours alone is that row of the inpainted plane.
    const auto whole = inpaint(plane, c.w, c.h, c.pattern, clip);
    std::vector<float> out(c.w);
    for (std::int64_t r = 0; r < c.h; ++r) {
      const float* row = inpaint_row(plane.data() + mirror(r - 1, c.h) * c.w, plane.data() + r * c.w,
                                     plane.data() + mirror(r + 1, c.h) * c.w, r, c.w, c.h, c.pattern, clip,
                                     expected.offset, out.data());
      ASSERT_TRUE(std::equal(row, row + c.w, whole.begin() + r * c.w)) << c.w << "x" << c.h << " row " << r;
    }
  }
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
