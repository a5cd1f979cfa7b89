/*
 * Checks that number_text writes the shortest digits that still identify a value in its own
 * precision, and that from_text reads them back. Fixed tables pin the layout, and a sweep over
 * float bit patterns covers the round trip.
 */
#include "json/number_text.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "json/read.hpp"

namespace talvane::json {
namespace {

TEST(JsonNumberText, SinglePrecisionKeepsItsShortestDigits) {
  struct Case {
    float value;
    const char* text;
  };
  // Whole numbers keep a ".0", and very large or small values change to an exponent.
  const Case cases[] = {
      {0.1f, "0.1"},
      {3.0f, "3.0"},
      {-0.0f, "-0.0"},
      {0.0f, "0.0"},
      {1.5f, "1.5"},
      {100000.0f, "100000.0"},
      {1e13f, "1e13"},
      {1234567.0f, "1234567.0"},
      {16777216.0f, "16777216.0"},
      {1e20f, "1e20"},
      {1.5e-7f, "1.5e-7"},
      {0.000123f, "0.000123"},
      {-2.75e-6f, "-0.00000275"},
      {std::numeric_limits<float>::max(), "3.4028235e38"},
      {std::numeric_limits<float>::denorm_min(), "1e-45"},
      {std::numeric_limits<float>::min(), "1.1754944e-38"},
  };
  for (const auto& c : cases) EXPECT_EQ(number_text(c.value), c.text) << c.text;
}

TEST(JsonNumberText, DoublePrecisionOfWidenedFloats) {
  struct Case {
    double value;
    const char* text;
  };
  // The same float needs more digits as a double: 0.1f is not the double nearest to 0.1, so "0.1"
  // would read back as another value.
  const Case cases[] = {
      {static_cast<double>(0.1f), "0.10000000149011612"},
      {static_cast<double>(0.7f), "0.699999988079071"},
      {static_cast<double>(0.05f), "0.05000000074505806"},
      {1.5, "1.5"},
      {3.0, "3.0"},
      {1e16, "1e16"},
      {1234567890123456.0, "1234567890123456.0"},
      {1e-5, "0.00001"},
      {1e-6, "1e-6"},
      {0.0001, "0.0001"},
      {-1e300, "-1e300"},
  };
  for (const auto& c : cases) EXPECT_EQ(number_text(c.value), c.text) << c.text;
}

// Every text reads back to the same bits, in single precision directly and through
// its widened double, over an even sweep of all finite float patterns of both signs.
TEST(JsonNumberText, EveryFloatReadsBackExactly) {
  int checked = 0;
  // The counter has 64 bits because a 32-bit one could never exceed the limit. The step of 65537
  // gives 65536 patterns, ending exactly on 0xFFFFFFFF.
  for (std::uint64_t bits = 0; bits <= 0xFFFFFFFFu; bits += 0x10001u) {
    const float f = std::bit_cast<float>(static_cast<std::uint32_t>(bits));
    // JSON has no number for infinity or NaN. They take 256 of the patterns, which leaves 65280 to
    // check.
    if (!std::isfinite(f)) continue;
    const auto direct = from_text<float>(number_text(f));
    const auto widened = from_text<float>(number_text(static_cast<double>(f)));
    ASSERT_TRUE(direct && widened) << number_text(f);
    // Comparing bits is stricter than ==, which treats 0.0 and -0.0 as equal.
    ASSERT_EQ(std::bit_cast<std::uint32_t>(*direct), bits) << number_text(f);
    ASSERT_EQ(std::bit_cast<std::uint32_t>(*widened), bits) << number_text(static_cast<double>(f));
    ++checked;
  }
  EXPECT_GT(checked, 60000);
}

}  // namespace
}  // namespace talvane::json
