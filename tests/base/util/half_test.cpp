/*
 * Checks the conversions between 32-bit floats and 16-bit half values, mostly by comparing bits,
 * since == takes -0 for 0. Hand-picked cases fix the rounding of the scalar functions; the array
 * functions are then held to the scalar ones over random bit patterns and all 65536 half values. A
 * NaN has only to stay a NaN there, so its payload may differ between the two paths.
 */
#include "util/half.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace talvane {
namespace {

TEST(Half, RoundsToNearestWithTiesToEven) {
  struct Case {
    float in;
    float out;
  };
  // Near 65504, the largest finite half value, the step is 32. So 65519 is still nearer to 65504,
  // while 65520 is midway to 65536, which half cannot hold, and becomes infinity.
  const Case cases[] = {
      {1.0f, 1.0f},
      {1.0f + 0x1p-11f, 1.0f},                   // halfway between 1 and 1+2^-10: to even (1)
      {1.0f + 3 * 0x1p-11f, 1.0f + 0x1p-9f},     // halfway, odd below: up
      {1.0f + 0x1p-11f + 0x1p-20f, 1.0f + 0x1p-10f},
      {65504.0f, 65504.0f},
      {65519.0f, 65504.0f},
      {65520.0f, std::numeric_limits<float>::infinity()},
      {-65520.0f, -std::numeric_limits<float>::infinity()},
      {1e10f, std::numeric_limits<float>::infinity()},
      {0x1p-24f, 0x1p-24f},                      // smallest subnormal
      {0x1p-25f, 0.0f},                          // halfway to zero: to even (zero)
      {0x1p-25f * 1.5f, 0x1p-24f},
      {3 * 0x1p-25f, 2 * 0x1p-24f},              // 1.5 ulp: to even (2)
      {-1e-10f, -0.0f},
      {0x1p-14f, 0x1p-14f},                      // smallest normal
      {0x1p-14f - 0x1p-25f, 0x1p-14f},           // rounds up into the normal range
  };
  for (const auto& c : cases) {
    const float got = round_through_half(c.in);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(got), std::bit_cast<std::uint32_t>(c.out)) << c.in;
  }
}

TEST(Half, KeepsNaNAndSignedZero) {
  EXPECT_TRUE(std::isnan(round_through_half(std::numeric_limits<float>::quiet_NaN())));
  EXPECT_TRUE(std::isnan(round_through_half(std::bit_cast<float>(0x7f800001u))));  // signalling
  EXPECT_TRUE(std::signbit(round_through_half(-0.0f)));
  EXPECT_EQ(half_bits_to_float(0x7c00), std::numeric_limits<float>::infinity());
  // The sign is 0x8000 and the exponent 1 + 15 = 16, shifted left by 10, is 0x4000; the fraction
  // is zero.
  EXPECT_EQ(float_to_half_bits(-2.0f), 0xc000);
}

TEST(Half, EveryHalfValueSurvivesTheRoundTrip) {
  // The counter is wider than 16 bits because a 16-bit one would wrap from 0xffff to 0 and the
  // loop would not end.
  for (std::uint32_t bits = 0; bits <= 0xffff; ++bits) {
    const auto h = static_cast<std::uint16_t>(bits);
    const float f = half_bits_to_float(h);
    if (std::isnan(f)) continue;
    EXPECT_EQ(float_to_half_bits(f), h) << std::hex << bits;
  }
}

TEST(Half, VectorPathEqualsScalarPath) {
  std::mt19937 rng(3);
  std::vector<float> values;
  // Random bits, unlike random numbers from a range, also reach subnormals, NaNs and values far
  // too large for half. With the four specials the count is 20007, 7 past a multiple of 8, so work
  // done in groups of eight would leave a remainder to handle.
  for (int i = 0; i < 20003; ++i) values.push_back(std::bit_cast<float>(static_cast<std::uint32_t>(rng())));
  for (float special : {0x1p-25f, 65520.0f, -0.0f, 1.0f + 0x1p-11f}) values.push_back(special);
  // The array form overwrites its input, so the originals are kept for the scalar pass.
  std::vector<float> vector = values;
  round_through_half(std::span<float>(vector));
  for (std::size_t i = 0; i < values.size(); ++i) {
    const float scalar = round_through_half(values[i]);
    if (std::isnan(scalar)) {
      EXPECT_TRUE(std::isnan(vector[i]));
      continue;
    }
    EXPECT_EQ(std::bit_cast<std::uint32_t>(vector[i]), std::bit_cast<std::uint32_t>(scalar)) << values[i];
  }
}

TEST(Half, ArrayConversionsEqualTheScalarOnes) {
  std::mt19937 rng(5);
  std::vector<float> values;
  for (int i = 0; i < 10007; ++i) values.push_back(std::bit_cast<float>(static_cast<std::uint32_t>(rng())));
  std::vector<std::uint16_t> bits(values.size());
  to_half_bits(values, bits);
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (std::isnan(values[i])) {
      EXPECT_TRUE(std::isnan(half_bits_to_float(bits[i])));
      continue;
    }
    EXPECT_EQ(bits[i], float_to_half_bits(values[i])) << values[i];
  }

  std::vector<std::uint16_t> every(0x10000);
  for (std::uint32_t b = 0; b <= 0xffff; ++b) every[b] = static_cast<std::uint16_t>(b);
  std::vector<float> widened(every.size());
  from_half_bits(every, widened);
  for (std::uint32_t b = 0; b <= 0xffff; ++b) {
    const float scalar = half_bits_to_float(every[b]);
    if (std::isnan(scalar)) {
      EXPECT_TRUE(std::isnan(widened[b]));
      continue;
    }
    EXPECT_EQ(std::bit_cast<std::uint32_t>(widened[b]), std::bit_cast<std::uint32_t>(scalar)) << std::hex << b;
  }
}

}  // namespace
}  // namespace talvane
