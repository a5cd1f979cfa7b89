#include "util/float_extrema.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace talvane {
namespace {

float from_bits(std::uint32_t bits) { return std::bit_cast<float>(bits); }

// The library's own functions, called through pointers the compiler cannot see through:
// a direct call of the builtin may have its arguments swapped.
float (*volatile libm_fmax)(float, float) = ::fmaxf;
float (*volatile libm_fmin)(float, float) = ::fminf;

TEST(FloatExtrema, GiveLibmsBitsForEveryPairOfEdgeCases) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  const std::vector<float> values = {
      0.0f,
      -0.0f,
      1.0f,
      -1.0f,
      1.0f + std::numeric_limits<float>::epsilon(),
      1e-10f,
      std::numeric_limits<float>::denorm_min(),
      -std::numeric_limits<float>::denorm_min(),
      std::numeric_limits<float>::min(),
      std::numeric_limits<float>::max(),
      std::numeric_limits<float>::lowest(),
      kInf,
      -kInf,
      from_bits(0x7fc00000u),  // the default quiet NaN
      from_bits(0xffc00000u),  // quiet, sign set
      from_bits(0x7fc12345u),  // quiet, with a payload
      from_bits(0x7fa00000u),  // signalling
      from_bits(0xff800001u),  // signalling, sign set
  };
  for (float x : values)
    for (float y : values) {
      const auto hex = [](float v) { return testing::PrintToString(std::bit_cast<std::uint32_t>(v)); };
      EXPECT_EQ(std::bit_cast<std::uint32_t>(fmax_inline(x, y)), std::bit_cast<std::uint32_t>(libm_fmax(x, y)))
          << "fmax of " << hex(x) << " and " << hex(y);
      EXPECT_EQ(std::bit_cast<std::uint32_t>(fmin_inline(x, y)), std::bit_cast<std::uint32_t>(libm_fmin(x, y)))
          << "fmin of " << hex(x) << " and " << hex(y);
    }
}

}  // namespace
}  // namespace talvane
