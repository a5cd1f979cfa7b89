/*
 * Tests the parts that the exposure is built on: the table that weighs a spectrum per node with
 * the layer sensitivities, the surface that scales it, the key it is cached under, and the
 * geometry that pulls saturated chromaticities inwards. Layers that see a single band make table
 * entries directly comparable with the raw spectra, and dividing by a table without a surface
 * leaves the surface's factor alone. The compression is followed from the smoothed ring, through
 * single points, to the remapped table nodes. Tables come through the shared cache, so equal
 * pointers mean the same cached table.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "spectral/color_matching.hpp"
#include "spectral/illuminant.hpp"
#include "spectral/locus.hpp"
#include "spectral/lut_loader.hpp"
#include "spectral/quorvel2025.hpp"
#include "spectral/tc_lut.hpp"

namespace talvane::spectral {
namespace {

// Nodes along one side of the table. The samples below use 191 as the last index, so they rely on
// 192 nodes.
constexpr std::size_t N = SPECTRAL_LUT_NODES;

Chromaticity d65() { return illuminant_white_point(spectral::Illuminant::named(spectral::Illuminant::Kind::D65)); }

// Layer c sees only band `bands[c]`, with unit sensitivity.
BandTable single_bands(std::size_t b0, std::size_t b1, std::size_t b2) {
  BandTable s{};
  s[b0][0] = 1.0f;
  s[b1][1] = 1.0f;
  s[b2][2] = 1.0f;
  return s;
}

// Grey and white are derived from the same space and light that are passed by name, because the
// cache key holds only the names.
std::shared_ptr<const SpectralTable> table_for(const BandTable& s, const std::optional<AdaptationSurface>& surface,
                                               std::uint8_t compression = INPUT_COMPRESSION_OFF) {
  const Chromaticity white = d65();
  return spectral_table(s, "ITU-R BT.2020", "D65", grey_spectrum("ITU-R BT.2020", white), surface, compression, white);
}

// A node's value is the sum over the bands of spectrum times sensitivity. With one band at 1 and
// the others at 0 the sum is that band's spectrum itself, so equality can be exact.
TEST(SpectralTable, WeighsEveryNodesSpectrumWithTheSensitivities) {
  const BandTable s = single_bands(10, 40, 70);
  const auto table = table_for(s, std::nullopt);
  const SpectralLut& spectra = *SPECTRAL_LUT;
  ASSERT_EQ(table->lut.rows(), N);
  ASSERT_EQ(table->lut.channels(), 3u);
  // Corners, a node near the white, and the pair {30, 150} and {150, 30}, which would reveal
  // swapped rows and columns.
  const std::size_t nodes[][2] = {{0, 0}, {0, 191}, {191, 0}, {90, 91}, {30, 150}, {150, 30}, {191, 191}};
  for (const auto& [i, j] : nodes) {
    EXPECT_EQ(table->lut.at(i, j, 0), spectra.at(i, j, 10)) << i << ", " << j;
    EXPECT_EQ(table->lut.at(i, j, 1), spectra.at(i, j, 40)) << i << ", " << j;
    EXPECT_EQ(table->lut.at(i, j, 2), spectra.at(i, j, 70)) << i << ", " << j;
  }
  const BandArray grey = grey_spectrum("ITU-R BT.2020", d65());
  // The norm is the grey exposure of layer 1. That layer sees band 40 alone, so the norm is the
  // grey spectrum at that band.
  EXPECT_EQ(table->grey_norm, grey[40]);
}

TEST(SpectralTable, SurfaceFollowsTheOffsetFromTheWhite) {
  const BandTable s = single_bands(20, 40, 60);
  const auto base = table_for(s, std::nullopt);
  // Both tables share the same sensitivities, so the quotient cancels the spectra and leaves the
  // surface's factor at the node.
  const auto factor = [&](const SpectralTable& t, std::size_t i, std::size_t j, std::size_t c) {
    return t.lut.at(i, j, c) / base->lut.at(i, j, c);
  };
  const auto with_coefficient = [](std::size_t k, float value) {
    AdaptationSurface surface{};
    for (auto& row : surface) row[k] = value;
    return surface;
  };

  // The first coefficient is not used.
  const auto unused = table_for(s, with_coefficient(0, 5.0f));
  EXPECT_TRUE(std::equal(unused->lut.values().begin(), unused->lut.values().end(), base->lut.values().begin()));

  // A term in u alone varies along the rows only, a term in v along the columns only.
  struct Case {
    std::size_t coefficient;
    bool along_rows;
  };
  for (const Case c : {Case{1, true}, Case{3, true}, Case{2, false}, Case{4, false}}) {
    SCOPED_TRACE(c.coefficient);
    const auto t = table_for(s, with_coefficient(c.coefficient, 2.0f));
    for (std::size_t ch = 0; ch < 3; ++ch) {
      const float a = factor(*t, 40, 60, ch);
      // For a term in u the factor at (40, 60) must return at (40, 140), in the same row, and
      // differ at (120, 60); for a term in v the two roles swap.
      const float same = c.along_rows ? factor(*t, 40, 140, ch) : factor(*t, 120, 60, ch);
      const float other = c.along_rows ? factor(*t, 120, 60, ch) : factor(*t, 40, 140, ch);
      EXPECT_NEAR(same, a, 1e-5f * a);
      EXPECT_GT(std::abs(other - a), 0.05f);
    }
  }

  // Large coefficients: every factor within 1/4 and 4, and 1 next to the white.
  AdaptationSurface strong{};
  for (auto& row : strong)
    for (std::size_t k = 1; k < 15; ++k) row[k] = (k % 3 == 0 ? -40.0f : 55.0f);
  const auto t = table_for(s, strong);
  // Each starts at the opposite bound, so both have to be moved by factors that were really found.
  float lowest = 4.0f, highest = 0.25f;
  for (std::size_t i = 0; i < N; i += 3)
    for (std::size_t j = 0; j < N; j += 3)
      for (std::size_t ch = 0; ch < 3; ++ch) {
        const float f = factor(*t, i, j, ch);
        lowest = std::min(lowest, f);
        highest = std::max(highest, f);
      }
  EXPECT_GE(lowest, 0.25f * 0.9999f);
  EXPECT_LE(highest, 4.0f * 1.0001f);
  // Shows that the coefficients are strong enough to come close to both limits; otherwise the two
  // bounds above would prove little.
  EXPECT_LT(lowest, 0.3f);
  EXPECT_GT(highest, 3.5f);
}

TEST(SpectralTable, KeyCoversEveryInputThatShapesTheTable) {
  const BandTable s = single_bands(20, 40, 60);
  AdaptationSurface surface{};
  const auto key = [&](const BandTable& sens, std::string space, std::string light,
                       const std::optional<AdaptationSurface>& surf, std::uint8_t compression) {
    return spectral_table_key(sens, space, light, surf, compression);
  };
  BandTable nudged = s;
  // The smallest possible step in a float, so a key made from rounded sensitivities would not tell
  // the two apart.
  nudged[40][1] = std::nextafter(1.0f, 2.0f);
  AdaptationSurface other_surface{};
  // The last coefficient of the last layer, which a key that covers only part of the surface would
  // miss.
  other_surface[2][14] = 0.5f;
  const std::vector<std::uint64_t> keys = {
      key(s, "ProPhoto RGB", "D55", std::nullopt, 0),
      key(nudged, "ProPhoto RGB", "D55", std::nullopt, 0),
      key(s, "ITU-R BT.2020", "D55", std::nullopt, 0),
      key(s, "ProPhoto RGB", "D65", std::nullopt, 0),
      key(s, "ProPhoto RGB", "D55", surface, 0),  // an all-zero surface still counts as present
      key(s, "ProPhoto RGB", "D55", other_surface, 0),
      key(s, "ProPhoto RGB", "D55", std::nullopt, 1),
      key(s, "ProPhoto RGBD", "55", std::nullopt, 0),  // names are delimited
  };
  // A set drops duplicates, so equal sizes mean that no two of the keys collide.
  EXPECT_EQ(std::set(keys.begin(), keys.end()).size(), keys.size());
  EXPECT_EQ(keys[0], key(s, "ProPhoto RGB", "D55", std::nullopt, 0));

  const auto a = table_for(s, std::nullopt);
  EXPECT_EQ(table_for(s, std::nullopt), a);  // served from the cache
  EXPECT_NE(table_for(s, std::nullopt, INPUT_COMPRESSION_TOWARD_LOCUS), a);
}

TEST(SmoothedLocus, IsAClosedPolygonOnOrInsideTheSpectralLocus) {
  const std::vector<Chromaticity>& ring = *SMOOTHED_LOCUS;
  // 1024 distinct points and a copy of the first one that closes the ring.
  ASSERT_EQ(ring.size(), 1025u);
  EXPECT_EQ(ring.front(), ring.back());
  std::vector<Chromaticity> directions;
  std::vector<float> reach;
  // Stops before the closing point, which would only repeat the first direction.
  for (std::size_t k = 0; k + 1 < ring.size(); ++k) {
    const float dx = ring[k].x - COMPRESSION_CENTRE.x, dy = ring[k].y - COMPRESSION_CENTRE.y;
    const float r = std::hypot(dx, dy);
    directions.push_back({dx / r, dy / r});
    reach.push_back(r);
  }
  // Gives the distance to the locus along each unit direction, so reach / locus is 1 where the
  // ring touches the locus and smaller where it runs inside.
  const std::vector<float> locus = distance_to_locus(COMPRESSION_CENTRE, directions);
  float lowest = 1.0f, highest = 0.0f;
  for (std::size_t k = 0; k < reach.size(); ++k) {
    lowest = std::min(lowest, reach[k] / locus[k]);
    highest = std::max(highest, reach[k] / locus[k]);
  }
  EXPECT_LE(highest, 1.0f + 1e-5f);
  EXPECT_GT(highest, 0.999f);  // it touches the locus somewhere
  EXPECT_LT(lowest, 0.95f);    // and cuts its corners elsewhere
}

TEST(CompressTowardLocus, KeepsInnerPointsAndBoundsOuterOnes) {
  const Chromaticity c = COMPRESSION_CENTRE;
  // Each direction has length 1, for example 0.36 + 0.64 = 1, so a fraction times the locus
  // distance is a true distance from the centre.
  const Chromaticity directions[] = {{0.6f, 0.8f}, {1.0f, 0.0f}, {-0.8f, -0.6f}, {0.0f, -1.0f}};
  const std::vector<float> locus = distance_to_locus(c, directions);
  // Multiples of the distance to the locus: up to the threshold of 0.815, just beyond it, on the
  // locus at 1, and far outside.
  const float fractions[] = {0.0f, 0.3f, 0.815f, 0.82f, 0.9f, 1.0f, 1.5f, 5.0f, 40.0f};
  for (std::size_t d = 0; d < std::size(directions); ++d) {
    float previous = 0.0f;
    for (float f : fractions) {
      SCOPED_TRACE(::testing::Message() << "direction " << d << ", fraction " << f);
      const Chromaticity p{c.x + directions[d].x * f * locus[d], c.y + directions[d].y * f * locus[d]};
      const Chromaticity q = compress_toward_locus(p, c, COMPRESSION_THRESHOLD, COMPRESSION_LIMIT, COMPRESSION_POWER, false);
      if (f <= COMPRESSION_THRESHOLD) {
        // Exact equality, because points up to the threshold must be handed back untouched and not
        // merely come out close.
        EXPECT_EQ(q, p);
        continue;
      }
      const float dx = q.x - c.x, dy = q.y - c.y;
      const float reached = std::hypot(dx, dy) / locus[d];
      EXPECT_NEAR(dx * directions[d].y - dy * directions[d].x, 0.0f, 1e-6f);  // on the same ray
      // A zero cross product also holds for a point thrown to the far side of the centre; the
      // positive dot product rules that out.
      EXPECT_GT(dx * directions[d].x + dy * directions[d].y, 0.0f);
      // Together with the next two checks: compression keeps the order of points along a ray,
      // stays below the limit even at 40 times the locus distance, and always moves inwards.
      EXPECT_GT(reached, previous);
      EXPECT_LT(reached, COMPRESSION_LIMIT);
      EXPECT_LT(reached, f);
      previous = reached;

      // The smoothed ring lies inside the locus, so it pulls at least as far in.
      const Chromaticity s = compress_toward_locus(p, c, COMPRESSION_THRESHOLD, COMPRESSION_LIMIT, COMPRESSION_POWER, true);
      EXPECT_LE(std::hypot(s.x - c.x, s.y - c.y), std::hypot(dx, dy) * 1.0001f);
    }
  }
  // On the locus itself: v = 1, so 0.815 + 0.185 / 2^(1 / 1.2) of the way.
  const Chromaticity on{c.x + directions[0].x * locus[0], c.y + directions[0].y * locus[0]};
  // 2^(1 / 1.2) is about 1.7818 and 0.185 / 1.7818 about 0.1038, which added to 0.815 gives the
  // expected value.
  const Chromaticity q = compress_toward_locus(on, c, COMPRESSION_THRESHOLD, COMPRESSION_LIMIT, COMPRESSION_POWER, false);
  EXPECT_NEAR(std::hypot(q.x - c.x, q.y - c.y) / locus[0], 0.91882f, 1e-4f);
}

TEST(TcRemap, MovesOnlyNodesBeyondTheThreshold) {
  // Near the white nodes stay where they are, rows and columns kept apart.
  for (const auto& [i, j] : {std::pair<std::size_t, std::size_t>{90, 92}, {92, 90}, {85, 95}}) {
    // Nodes are numbered row by row: (90, 92) is 90 * 192 + 92 = 17372. The result is in node
    // units, so a swap of row and column would be off by 2, far beyond the tolerance.
    const TablePosition p = tc_remap_node(i * N + j, N, true);
    EXPECT_NEAR(p.u, float(i), 2e-3f) << i << ", " << j;
    EXPECT_NEAR(p.v, float(j), 2e-3f) << i << ", " << j;
  }
  // Nodes outside the locus are read at chromaticities inside it, on their rays from the
  // centre.
  const Chromaticity c = COMPRESSION_CENTRE;
  for (const auto& [i, j] : {std::pair<std::size_t, std::size_t>{0, 0}, {191, 0}, {191, 191}, {20, 180}, {191, 100}}) {
    SCOPED_TRACE(::testing::Message() << i << ", " << j);
    const TablePosition p = tc_remap_node(i * N + j, N, true);
    // Turns table positions back into chromaticities: u / 191 is (1 - x)^2 and v / 191 is y / (1 -
    // x). Node (191, 100), for example, has r0 = 1 and so lies at x = 0, y = 0.5236.
    const float r0 = std::sqrt(float(i) / (N - 1)), r1 = std::sqrt(p.u / (N - 1));
    const Chromaticity before{1.0f - r0, float(j) / (N - 1) * r0}, after{1.0f - r1, p.v / (N - 1) * r1};
    const float bx = before.x - c.x, by = before.y - c.y, ax = after.x - c.x, ay = after.y - c.y;
    const float dist = std::hypot(ax, ay);
    const Chromaticity ray{ax / dist, ay / dist};
    const float locus = distance_to_locus(c, std::span(&ray, 1))[0];
    EXPECT_LT(dist, std::hypot(bx, by));
    EXPECT_LT(dist, locus);
    // A lower bound of about 0.41 of the locus distance, so that collapsing everything onto the
    // centre would not pass.
    EXPECT_GT(dist, COMPRESSION_THRESHOLD * 0.5f * locus);
    EXPECT_NEAR(ax * by - ay * bx, 0.0f, 2e-4f);
  }
  const auto all = tc_remap(N, true);
  ASSERT_EQ(all->size(), N * N);
  EXPECT_EQ(tc_remap(N, true), all);  // built once
  // The complete table uses the same row-by-row numbering, so entry 20 * 192 + 180 = 4020 must
  // equal the node computed alone.
  const TablePosition p = (*all)[20 * N + 180], q = tc_remap_node(20 * N + 180, N, true);
  EXPECT_EQ(p.u, q.u);
  EXPECT_EQ(p.v, q.v);
}

}  // namespace
}  // namespace talvane::spectral
