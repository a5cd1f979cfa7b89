#pragma once
// IEEE 754 half precision: round to nearest, ties to even. Too large gives infinity of
// the same sign, NaN stays NaN, below the subnormal range gives signed zero.
#include <cstdint>
#include <span>

namespace talvane {

std::uint16_t float_to_half_bits(float value);
float half_bits_to_float(std::uint16_t bits);

inline float round_through_half(float value) { return half_bits_to_float(float_to_half_bits(value)); }

// Rounds every value in place; uses the processor's conversion instructions when it
// has them, with results identical to the scalar form.
void round_through_half(std::span<float> values);

// The conversions over arrays of equal length, with the same results.
void to_half_bits(std::span<const float> values, std::span<std::uint16_t> bits);
void from_half_bits(std::span<const std::uint16_t> bits, std::span<float> values);

}  // namespace talvane
