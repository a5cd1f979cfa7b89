/*
 * Tests how a spectral table is read between its nodes. sample() uses a Catmull-Rom bicubic where
 * a full 4 x 4 neighbourhood exists and otherwise falls back to the bilinear read, which
 * sample_bilinear() offers directly. The synthetic tables hold one channel that separates the two
 * methods and one that both must get right. Further tests cover clamped and NaN positions,
 * overshoot, and how each read treats an output of the wrong length.
 */
#include "spectral/lut_read.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

namespace talvane::spectral {
namespace {

// Channel 0 is quadratic in both directions, which the Catmull-Rom read reproduces and the
// bilinear one does not; channel 1 is linear, which both reproduce.
float quadratic(float u, float v) {
  // In the middle of a cell, bilinear reading misses the squared terms by 0.1 / 4 = 0.025 in u and
  // 0.08 / 4 = 0.02 in v, well above the 0.01 used to tell the reads apart. Centring on 95 keeps a
  // 192-row table below about 1750, so float rounding stays within the tolerances.
  return 0.1f * (u - 95.0f) * (u - 95.0f) + 0.08f * (v - 95.0f) * (v - 95.0f) + 0.002f * u * v;
}
float linear(float u, float v) { return 2.0f * u - 3.0f * v + 7.0f; }

// Builds a square n x n table with two channels. Values are pushed with j inside i and the
// channels innermost, the row-major order that SpectralLut indexes.
SpectralLut test_table(std::size_t n) {
  std::vector<float> values;
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) {
      values.push_back(quadratic(static_cast<float>(i), static_cast<float>(j)));
      values.push_back(linear(static_cast<float>(i), static_cast<float>(j)));
    }
  }
  return SpectralLut(n, n, 2, std::move(values));
}

// Position the read is expected to use: -5 becomes 0, and 300 or infinity becomes n - 1. fmax
// drops a NaN and would return 0, so NaN positions are tested separately.
float clamped(float p, std::size_t n) { return std::fmin(std::fmax(p, 0.0f), static_cast<float>(n - 1)); }

TEST(SpectralLut, ReadsBicubicInsideAndBilinearNearTheBorder) {
  // Node means an exact stored value. Bicubic needs both positions in [1, n - 2), because it reads
  // from one node before the cell to one after it: with 192 rows, 189.75 uses nodes 188 to 191,
  // while 190.0 would need node 192. Other positions off the nodes are Bilinear.
  enum class Read { Node, Bicubic, Bilinear };
  struct Case {
    std::size_t rows;
    float u, v;
    Read read;
    std::size_t i = 0, j = 0;  // the node, for Read::Node
  };
  const float inf = std::numeric_limits<float>::infinity();
  const Case cases[] = {
      {192, 0.0f, 0.0f, Read::Node, 0, 0},
      {192, 1.0f, 1.0f, Read::Node, 1, 1},  // bicubic, and exact on the node
      {192, 191.0f, 191.0f, Read::Node, 191, 191},
      {192, -5.0f, 300.0f, Read::Node, 0, 191},
      {192, inf, -inf, Read::Node, 191, 0},
      {192, 57.3f, 120.8f, Read::Bicubic},
      {192, 1.0f, 189.75f, Read::Bicubic},  // near the last positions with a full 4 x 4 neighbourhood
      {192, 189.5f, 1.25f, Read::Bicubic},
      {192, 190.5f, 50.5f, Read::Bilinear},  // 190.5 >= rows - 2
      {192, 190.0f, 50.5f, Read::Bilinear},
      {192, 0.5f, 100.25f, Read::Bilinear},
      {192, 100.25f, 0.75f, Read::Bilinear},
      {192, 100.25f, 190.5f, Read::Bilinear},
      {192, 250.0f, 3.5f, Read::Bilinear},  // clamped to row 191
      {4, 1.5f, 1.5f, Read::Bicubic},
      {4, 2.5f, 1.5f, Read::Bilinear},
      {3, 1.5f, 1.5f, Read::Bilinear},  // fewer than 4 rows: always bilinear
      {3, 0.5f, 1.25f, Read::Bilinear},
      {2, 0.5f, 0.25f, Read::Bilinear},
      {1, 0.5f, 7.0f, Read::Node, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rows << " rows at (" << c.u << ", " << c.v << ")");
    const SpectralLut lut = test_table(c.rows);
    std::vector<float> out(2), bilinear(2);
    lut.sample(out, c.u, c.v);
    lut.sample_bilinear(bilinear, c.u, c.v);
    // The formulas are evaluated at the clamped position, since outside the table they keep
    // growing while the read stays at the border.
    const float u = clamped(c.u, c.rows), v = clamped(c.v, c.rows);
    switch (c.read) {
      case Read::Node:
        EXPECT_EQ(out[0], lut.at(c.i, c.j, 0));
        EXPECT_EQ(out[1], lut.at(c.i, c.j, 1));
        break;
      case Read::Bicubic:
        EXPECT_NEAR(out[0], quadratic(u, v), 2e-3f);
        EXPECT_NEAR(out[1], linear(u, v), 1e-3f);
        EXPECT_GT(std::fabs(bilinear[0] - quadratic(u, v)), 1e-2f) << "the case must tell the two reads apart";
        break;
      case Read::Bilinear:
        // Exact equality: near the border sample() must give the very numbers of the bilinear
        // read, not merely close ones.
        EXPECT_EQ(out, bilinear);
        EXPECT_NEAR(out[1], linear(u, v), 1e-3f);
        EXPECT_GT(std::fabs(out[0] - quadratic(u, v)), 1e-2f);
        break;
    }
  }
}

TEST(SpectralLut, PositionsThatAreNotNumbersReadAsNotANumber) {
  const SpectralLut lut = test_table(8);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // With 8 rows, 3.5 is well inside the bicubic range, so one NaN coordinate is enough to spoil
  // the result. The outputs start at 0, so a read that returned early without writing would fail.
  const float positions[][2] = {{nan, 3.5f}, {3.5f, nan}, {nan, nan}};
  for (const auto& p : positions) {
    std::vector<float> out(2, 0.0f), bilinear(2, 0.0f);
    lut.sample(out, p[0], p[1]);
    lut.sample_bilinear(bilinear, p[0], p[1]);
    for (float value : out) EXPECT_TRUE(std::isnan(value));
    for (float value : bilinear) EXPECT_TRUE(std::isnan(value));
  }
}

TEST(SpectralLut, BicubicReadOvershootsAStepUnclamped) {
  // Rows 0 to 3 hold 0, rows 4 to 7 hold 1: between rows 4 and 5 the cubic rises above 1.
  std::vector<float> values;
  for (std::size_t i = 0; i < 8; ++i)
    for (std::size_t j = 0; j < 8; ++j) values.push_back(i >= 4 ? 1.0f : 0.0f);
  const SpectralLut lut(8, 8, 1, std::move(values));
  std::vector<float> out(1);
  // Halfway between nodes the Catmull-Rom weights are -1/16, 9/16, 9/16, -1/16. Rows 3 to 6 hold
  // 0, 1, 1, 1, which gives 17/16 = 1.0625.
  lut.sample(out, 4.5f, 3.0f);
  EXPECT_FLOAT_EQ(out[0], 1.0625f);
}

TEST(SpectralLut, BilinearReadWritesOnlyWhatFits) {
  const SpectralLut lut = test_table(8);
  // One slot for a two-channel table: the first channel is written and the second is dropped.
  std::vector<float> shorter{-1.0f};
  lut.sample_bilinear(shorter, 2.0f, 3.0f);
  EXPECT_EQ(shorter[0], lut.at(2, 3, 0));

  std::vector<float> longer{-1.0f, -1.0f, -1.0f, -1.0f};
  lut.sample_bilinear(longer, 2.0f, 3.0f);
  // Slots beyond the two channels keep their -1, so a caller must not expect the rest of a longer
  // buffer to be cleared.
  EXPECT_EQ(longer, (std::vector<float>{lut.at(2, 3, 0), lut.at(2, 3, 1), -1.0f, -1.0f}));
}

TEST(SpectralLutDeathTest, BicubicReadNeedsOneOutputPerChannel) {
  const SpectralLut lut(4, 4, 81, std::vector<float>(4 * 4 * 81, 1.0f));
  // One too few and one too many for 81 channels. Position 1.5 lies in the single bicubic cell of
  // a 4 x 4 table, so the bicubic path is the one that checks the length.
  for (std::size_t size : {std::size_t{80}, std::size_t{82}}) {
    std::vector<float> out(size);
    EXPECT_DEATH(lut.sample(out, 1.5f, 1.5f), "output slice must match LUT channels");
  }
}

}  // namespace
}  // namespace talvane::spectral
