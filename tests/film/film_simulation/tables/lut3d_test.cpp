#include "film_simulation/tables/lut3d.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace talvane::film_simulation {
namespace {

using spectral::Vec3;

// The normalised ST 2084 EOTF: the input that the warp places at normalised coordinate c.
double pq_eotf(double c) {
  const double m1 = 0.1593017578125, m2 = 78.84375, c1 = 0.8359375, c2 = 18.8515625, c3 = 18.6875;
  const double v = std::pow(c, 1.0 / m2);
  return std::pow(std::max(v - c1, 0.0) / (c2 - c3 * v), 1.0 / m1);
}

Lut3D random_table(std::uint64_t n, unsigned seed) {
  Lut3D t = Lut3D::new_pq(n, {0, 0, 0}, {1, 1, 1});
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  for (float& v : t.data) v = u(rng);
  return t;
}

TEST(Lut3D, NewTableIsZeroWithAnIncreasingWarp) {
  const Lut3D t = Lut3D::new_pq(36, {0, -1, 2}, {4, 1, 3});
  EXPECT_EQ(t.data.size(), 3u * 36 * 36 * 36);
  EXPECT_TRUE(std::all_of(t.data.begin(), t.data.end(), [](float v) { return v == 0.0f; }));
  ASSERT_EQ(t.pq.size(), Lut3D::PQ_ENTRIES);
  // ST 2084 does not reach 0 exactly: 0.8359375^78.84375 of the last coordinate.
  EXPECT_NEAR(t.pq.front(), 0.0f, 35 * 1e-6f);
  EXPECT_EQ(t.pq.back(), 35.0f);
  // Single-precision powers wobble by a few ten-thousandths of a grid step near the top.
  for (std::size_t i = 1; i < t.pq.size(); ++i) ASSERT_GT(t.pq[i], t.pq[i - 1] - 1e-3f) << i;
  EXPECT_LT(t.pq[32768], t.pq[65535]);
  EXPECT_EQ(t.inv_range, (std::array<float, 3>{0.25f, 0.5f, 1.0f}));
  EXPECT_FALSE(t.uniform_grid);
}

// Entry i of the warp is PQ(y) x (N - 1) with y = ((i / 65535)^2 x 100) / 100, each step
// rounded to single precision in that order: the scaling rounds the square once more, and
// ST 2084's steep powers carry that last bit into hundreds of the entries at N = 121.
TEST(Lut3D, TheWarpSquaresTheIndexThroughAHundredInSinglePrecision) {
  for (std::uint64_t n : {16u, 121u}) {
    const Lut3D t = Lut3D::new_pq(n, {0, 0, 0}, {1, 1, 1});
    ASSERT_EQ(t.pq.size(), Lut3D::PQ_ENTRIES);
    const float m1 = 0.1593017578125f, m2 = 78.84375f, c1 = 0.8359375f, c2 = 18.8515625f, c3 = 18.6875f;
    std::size_t differing = 0;
    for (std::size_t i = 0; i < Lut3D::PQ_ENTRIES; ++i) {
      const float u = static_cast<float>(i) / 65535.0f;
      const float y = (u * u * 100.0f) / 100.0f;
      const float ym = std::pow(y, m1);
      const float want = std::pow((c1 + c2 * ym) / (1.0f + c3 * ym), m2) * static_cast<float>(n - 1);
      differing += t.pq[i] != want;
    }
    EXPECT_EQ(differing, 0u) << n << " nodes";
  }
}

TEST(Lut3D, InputsOutsideTheBoxMapToTheEnds) {
  for (bool uniform : {false, true}) {
    Lut3D t = Lut3D::new_pq(16, {0, 0, 0}, {4, 4, 4});
    t.uniform_grid = uniform;
    for (float v : {-1.0f, 0.0f, -std::numeric_limits<float>::infinity()})
      EXPECT_NEAR(t.map_input_pq_fast(v, 0), 0.0f, 2e-5f) << v << " uniform " << uniform;
    for (float v : {4.0f, 5.0f, std::numeric_limits<float>::infinity()})
      EXPECT_EQ(t.map_input_pq_fast(v, 1), 15.0f) << v << " uniform " << uniform;
  }
}

TEST(Lut3D, UniformGridIsLinear) {
  Lut3D t = Lut3D::new_pq(11, {0, 0, 0}, {2, 2, 2});
  t.uniform_grid = true;
  EXPECT_FLOAT_EQ(t.map_input_pq_fast(0.5f, 2), 2.5f);
  EXPECT_FLOAT_EQ(t.map_input_pq_fast(1.0f, 2), 5.0f);
}

TEST(Lut3D, WarpCrowdsTheGridTowardsZero) {
  const Lut3D t = Lut3D::new_pq(65, {0, 0, 0}, {1, 1, 1});
  struct Case {
    double fraction;   // of the grid
    double near_input;  // the documented input, roughly
  };
  for (const Case& c : {Case{0.25, 0.00052}, Case{0.5, 0.0092}, Case{0.75, 0.098}}) {
    const double input = pq_eotf(c.fraction);
    EXPECT_NEAR(input, c.near_input, c.near_input * 0.05) << c.fraction;
    EXPECT_NEAR(t.map_input_pq_fast(static_cast<float>(input), 0), c.fraction * 64, 2e-3) << c.fraction;
  }
}

TEST(Lut3D, NodesReadBackUnchanged) {
  const Lut3D t = random_table(5, 1);
  for (bool tetrahedral : {false, true}) {
    for (std::size_t r : {0u, 2u, 4u})
      for (std::size_t g : {0u, 3u, 4u})
        for (std::size_t b : {0u, 1u, 4u}) {
          const Vec3 at{float(r), float(g), float(b)};
          const Vec3 got = tetrahedral ? t.interpolate_tetrahedral(at) : t.interpolate_trilinear(at);
          EXPECT_EQ(got, t.node(r, g, b)) << r << g << b << " tetrahedral " << tetrahedral;
        }
  }
}

TEST(Lut3D, LastNodeBlendsOnlyWithinTheGrid) {
  // On the last grid point of an axis the upper corner is the point itself, so a
  // coordinate on that face reads only the face.
  const Lut3D t = random_table(4, 2);
  for (bool tetrahedral : {false, true}) {
    const Vec3 at{3.0f, 1.25f, 3.0f};
    const Vec3 got = tetrahedral ? t.interpolate_tetrahedral(at) : t.interpolate_trilinear(at);
    const Vec3 lo = t.node(3, 1, 3), hi = t.node(3, 2, 3);
    for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(got[k], lo[k] * 0.75f + hi[k] * 0.25f, 1e-6f);
  }
  // A normalised input of exactly 1 lands on N − 1.
  EXPECT_EQ(t.map_input_pq_fast(1.0f, 0), 3.0f);
}

// A 2³ table with one corner 1 and the others 0: the tetrahedral read gives that corner's
// weight, which is zero unless the corner belongs to the chosen tetrahedron.
Lut3D one_corner(std::size_t r, std::size_t g, std::size_t b) {
  Lut3D t = Lut3D::new_pq(2, {0, 0, 0}, {1, 1, 1});
  const std::size_t i = 3 * ((b * 2 + g) * 2 + r);
  t.data[i] = t.data[i + 1] = t.data[i + 2] = 1.0f;
  return t;
}

TEST(Lut3D, TetrahedralPicksTheCellOfTheOrdering) {
  struct Corner {
    std::size_t r, g, b;
  };
  const Corner corners[8] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}};
  struct Case {
    const char* ordering;
    Vec3 f;
    std::array<float, 8> weight;  // c000 c100 c010 c110 c001 c101 c011 c111
  };
  const Case cases[] = {
      {"fx >= fy >= fz", {0.6f, 0.3f, 0.1f}, {0.4f, 0.3f, 0, 0.2f, 0, 0, 0, 0.1f}},
      {"fx >= fz >= fy", {0.6f, 0.1f, 0.3f}, {0.4f, 0.3f, 0, 0, 0, 0.2f, 0, 0.1f}},
      {"fz >= fx >= fy", {0.3f, 0.1f, 0.6f}, {0.4f, 0, 0, 0, 0.3f, 0.2f, 0, 0.1f}},
      {"fy >= fx >= fz", {0.3f, 0.6f, 0.1f}, {0.4f, 0, 0.3f, 0.2f, 0, 0, 0, 0.1f}},
      {"fy >= fz >= fx", {0.1f, 0.6f, 0.3f}, {0.4f, 0, 0.3f, 0, 0, 0, 0.2f, 0.1f}},
      {"fz >= fy >= fx", {0.1f, 0.3f, 0.6f}, {0.4f, 0, 0, 0, 0.3f, 0, 0.2f, 0.1f}},
      {"all equal: only the diagonal", {0.4f, 0.4f, 0.4f}, {0.6f, 0, 0, 0, 0, 0, 0, 0.4f}},
  };
  for (const Case& c : cases) {
    for (std::size_t k = 0; k < 8; ++k) {
      const Lut3D t = one_corner(corners[k].r, corners[k].g, corners[k].b);
      EXPECT_NEAR(t.interpolate_tetrahedral(c.f)[0], c.weight[k], 1e-6f) << c.ordering << ", corner " << k;
    }
  }
}

// The read as the chain of six cases states it, corner by corner.
Vec3 tetrahedral_by_cases(const Lut3D& t, const Vec3& c) {
  const std::size_t last = t.resolution - 1;
  const auto index = [&](float v) -> std::size_t {
    if (!(v > 0.0f)) return 0;
    return v >= static_cast<float>(last) ? last : static_cast<std::size_t>(v);
  };
  const std::size_t r0 = index(c[0]), g0 = index(c[1]), b0 = index(c[2]);
  const std::size_t r1 = std::min(r0 + 1, last), g1 = std::min(g0 + 1, last), b1 = std::min(b0 + 1, last);
  const float fx = c[0] - static_cast<float>(r0);
  const float fy = c[1] - static_cast<float>(g0);
  const float fz = c[2] - static_cast<float>(b0);
  Vec3 a, b;
  float w0, w1, w2, w3;
  // (axis of the first step, axis of the second step) and the weights of each case.
  const auto step = [&](std::size_t first, std::size_t second, float f1, float f2, float f3) {
    const std::array<std::size_t, 3> lo{r0, g0, b0}, hi{r1, g1, b1};
    std::array<std::size_t, 3> p = lo;
    p[first] = hi[first];
    a = t.node(p[0], p[1], p[2]);
    p[second] = hi[second];
    b = t.node(p[0], p[1], p[2]);
    w0 = 1 - f1, w1 = f1 - f2, w2 = f2 - f3, w3 = f3;
  };
  if (fx >= fy && fy >= fz) step(0, 1, fx, fy, fz);
  else if (fx >= fz && fz >= fy) step(0, 2, fx, fz, fy);
  else if (fz >= fx && fx >= fy) step(2, 0, fz, fx, fy);
  else if (fy >= fx && fx >= fz) step(1, 0, fy, fx, fz);
  else if (fy >= fz && fz >= fx) step(1, 2, fy, fz, fx);
  else step(2, 1, fz, fy, fx);
  const Vec3 c000 = t.node(r0, g0, b0), c111 = t.node(r1, g1, b1);
  Vec3 out;
  for (std::size_t k = 0; k < 3; ++k) out[k] = c000[k] * w0 + a[k] * w1 + b[k] * w2 + c111[k] * w3;
  return out;
}

TEST(Lut3D, TetrahedralReadsEveryCellAsTheCaseChainDoes) {
  const Lut3D t = random_table(5, 3);
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> u(-0.5f, 4.5f);
  std::vector<Vec3> coordinates = {{4, 4, 4}, {4, 0, 2.5f}, {1, 1, 1}, {2.5f, 2.5f, 1.25f}, {1.25f, 3.5f, 3.5f},
                                   {std::numeric_limits<float>::quiet_NaN(), 1.5f, 2.5f}};
  for (int i = 0; i < 20000; ++i) coordinates.push_back({u(rng), u(rng), u(rng)});
  for (int i = 0; i < 2000; ++i)  // ties between fractions
    coordinates.push_back({std::round(u(rng)) + 0.5f, std::round(u(rng)) + 0.5f, std::round(u(rng) * 4) / 4});
  for (const Vec3& c : coordinates) {
    const Vec3 expected = tetrahedral_by_cases(t, c), got = t.interpolate_tetrahedral(c);
    for (std::size_t k = 0; k < 3; ++k)
      ASSERT_TRUE(got[k] == expected[k] || (std::isnan(got[k]) && std::isnan(expected[k])))
          << c[0] << " " << c[1] << " " << c[2] << " channel " << k;
  }
}

TEST(Lut3D, BothReadsAreExactOnALinearTable) {
  // Trilinear and tetrahedral interpolation reproduce an affine function of the grid.
  const std::uint64_t n = 6;
  Lut3D t = Lut3D::new_pq(n, {0, 0, 0}, {1, 1, 1});
  for (std::size_t b = 0; b < n; ++b)
    for (std::size_t g = 0; g < n; ++g)
      for (std::size_t r = 0; r < n; ++r) {
        float* p = t.data.data() + 3 * ((b * n + g) * n + r);
        p[0] = float(r) + 2.0f * float(g);
        p[1] = float(g) - float(b);
        p[2] = 0.5f * float(b) + 1.0f;
      }
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> u(0.0f, 5.0f);
  for (int i = 0; i < 200; ++i) {
    const Vec3 c{u(rng), u(rng), u(rng)};
    const Vec3 want{c[0] + 2.0f * c[1], c[1] - c[2], 0.5f * c[2] + 1.0f};
    for (bool tetrahedral : {false, true}) {
      const Vec3 got = tetrahedral ? t.interpolate_tetrahedral(c) : t.interpolate_trilinear(c);
      for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], 2e-5f) << i << " tetrahedral " << tetrahedral;
    }
  }
}

TEST(Lut3D, ApplyRowsMapsEveryPixel) {
  const Lut3D t = random_table(8, 4);
  HostFrame in = HostFrame::zeros(5, 3);
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> u(-0.2f, 1.2f);
  for (float& v : in.values()) v = u(rng);
  in.at(1, 2, 0) = std::numeric_limits<float>::quiet_NaN();
  for (bool tetrahedral : {false, true}) {
    const HostFrame out = lut_apply_rows(t, in, tetrahedral);
    ASSERT_EQ(out.width(), 5u);
    ASSERT_EQ(out.height(), 3u);
    for (std::size_t y = 0; y < 3; ++y)
      for (std::size_t x = 0; x < 5; ++x) {
        if (y == 1 && x == 2) continue;
        const Vec3 want = t.apply_pixel({in.at(y, x, 0), in.at(y, x, 1), in.at(y, x, 2)}, tetrahedral);
        for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(out.at(y, x, k), want[k]);
      }
  }
}

// The row read (eight pixels at a time where the processor allows) gives each pixel's own
// read bit for bit, on both grids, for rows of any length, with values outside the box,
// at the grid's nodes and not numbers at all.
TEST(Lut3D, RowsReadEveryPixelAsItsOwnRead) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  for (bool uniform : {false, true}) {
    Lut3D t = random_table(7, 9);
    t.data.shrink_to_fit();  // nothing lies past the last entry
    t.uniform_grid = uniform;
    for (std::size_t width : {5u, 8u, 37u}) {
      HostFrame in = HostFrame::uninitialised(width, 4);
      std::mt19937 rng(static_cast<unsigned>(width));
      std::uniform_real_distribution<float> u(-0.3f, 1.3f);
      for (float& v : in.values()) v = u(rng);
      const float special[] = {nan, inf, -inf, 0.0f, -0.0f, 1.0f, 0.5f, 1.0f / 6.0f, 4.0f / 6.0f, 1e-30f};
      for (std::size_t i = 0; i < std::size(special) && i < in.value_count(); ++i) in.values()[i * 7 % in.value_count()] = special[i];
      // Pixels of the last cell and its far corner, whose read reaches the table's last entry.
      for (std::size_t x = 0; x < width; x += 3)
        for (std::size_t c = 0; c < 3; ++c) in.at(2, x, c) = x % 2 == 0 ? 1.0f : 0.995f;
      for (bool tetrahedral : {false, true}) {
        const HostFrame out = lut_apply_rows(t, in, tetrahedral);
        for (std::size_t y = 0; y < in.height(); ++y)
          for (std::size_t x = 0; x < width; ++x) {
            const Vec3 want = t.apply_pixel({in.at(y, x, 0), in.at(y, x, 1), in.at(y, x, 2)}, tetrahedral);
            for (std::size_t k = 0; k < 3; ++k)
              ASSERT_TRUE(out.at(y, x, k) == want[k] || (std::isnan(out.at(y, x, k)) && std::isnan(want[k])))
                  << (uniform ? "uniform " : "warped ") << width << " " << y << "," << x << "," << k;
          }
      }
    }
  }
}

}  // namespace
}  // namespace talvane::film_simulation
