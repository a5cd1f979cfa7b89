/*
 * Checks the sRGB curve and its inverse, then the two lookup tables built on them. The encode
 * table holds both the exact edges between 8-bit codes and a coarser list of codes indexed by
 * square root; srgb_code is tested against both.
 */
#include "gamut/srgb_transfer.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace talvane::gamut {
namespace {

TEST(SrgbTransfer, EncodeAndDecodeAreInverse) {
  EXPECT_EQ(srgb_decode(0.0f), 0.0f);
  EXPECT_FLOAT_EQ(srgb_decode(1.0f), 1.0f);
  // The top of the curve's straight segment, where decoding is a plain division: about 0.00313.
  EXPECT_FLOAT_EQ(srgb_decode(0.04045f), 0.04045f / 12.92f);
  EXPECT_NEAR(srgb_encode(0.18f), 0.4614f, 1e-4f);
  for (float v = 0.0f; v <= 1.0f; v += 0.0123f) EXPECT_NEAR(srgb_decode(srgb_encode(v)), v, 1e-6f + v * 2e-6f) << v;
}

TEST(SrgbTransfer, DecodeTableSamplesTheCurve) {
  const SrgbDecodeTable& t = *SRGB_DECODE_TABLE;
  EXPECT_EQ(t[0], 0.0f);
  EXPECT_FLOAT_EQ(t[4095], 1.0f);
  // Entry i samples i / 4095, not i / 4096, so the last entry is exactly 1.
  EXPECT_EQ(t[2048], srgb_decode(2048.0f / 4095.0f));
}

TEST(SrgbTransfer, ThresholdsAreExactBinEdges) {
  const SrgbEncodeTable& t = *SRGB_ENCODE_TABLE;
  EXPECT_EQ(t.thresholds[0], 0.0f);
  EXPECT_EQ(srgb_code(0.0f), 0);
  EXPECT_EQ(srgb_code(-1.0f), 0);
  EXPECT_EQ(srgb_code(1.0f), 255);
  EXPECT_EQ(srgb_code(50.0f), 255);
  for (int a = 1; a < 256; ++a) {
    const float edge = t.thresholds[a];
    ASSERT_EQ(srgb_code(edge), a) << a;
    // The next float below an edge must already give the previous code, so thresholds[a] is the
    // smallest value that encodes to a. The loop starts at 1 because code 0 has none below it.
    ASSERT_EQ(srgb_code(std::nextafter(edge, 0.0f)), a - 1) << a;
    ASSERT_GT(edge, t.thresholds[a - 1]) << a;
  }
}

TEST(SrgbTransfer, CodeTableIndexesBySquareRoot) {
  const SrgbEncodeTable& t = *SRGB_ENCODE_TABLE;
  EXPECT_EQ(t.codes[0], 0);
  EXPECT_EQ(t.codes[4095], 255);
  for (std::size_t i = 1; i < t.codes.size(); ++i) ASSERT_GE(t.codes[i], t.codes[i - 1]) << i;
  // Entry i covers the linear value (i / 4095)²: mid-grey 0.184 sits near i = 1757.
  EXPECT_EQ(t.codes[1757], srgb_code((1757.0f / 4095.0f) * (1757.0f / 4095.0f)));
  EXPECT_NEAR(t.codes[1757], 118, 1);
}

}  // namespace
}  // namespace talvane::gamut
