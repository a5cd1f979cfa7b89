/*
 * Converts between floats and 16-bit half-precision patterns, singly or over spans. The scalar
 * functions work on the bits with integer arithmetic and round to nearest, ties to even. On x86-64
 * the span functions take eight values at a time with F16C where the processor has it, and leave
 * the remainder to the scalar code. Both routes must agree, since a value's position and the
 * processor decide which one it takes.
 */
#include "util/half.hpp"

#include <bit>
#include <cstddef>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace talvane {

std::uint16_t float_to_half_bits(float value) {
  const std::uint32_t x = std::bit_cast<std::uint32_t>(value);
  const std::uint32_t sign = (x >> 16) & 0x8000u;
  const std::uint32_t abs = x & 0x7fffffffu;
  if (abs >= 0x7f800000u) {                                  // infinity or NaN
    if (abs == 0x7f800000u) return static_cast<std::uint16_t>(sign | 0x7c00u);
    // The quiet bit in 0x7e00 keeps the result a NaN even when the ten payload bits kept are all
    // zero, which would otherwise read as infinity.
    return static_cast<std::uint16_t>(sign | 0x7e00u | ((abs >> 13) & 0x3ffu));  // quiet NaN
  }
  // 0x477ff000 is 65520, halfway between 65504 and 65536; the tie goes to even, hence infinity.
  if (abs >= 0x477ff000u) return static_cast<std::uint16_t>(sign | 0x7c00u);  // rounds past 65504
  if (abs < 0x38800000u) {  // below the smallest normal half (2^-14): subnormal or zero
    if (abs < 0x33000000u) return static_cast<std::uint16_t>(sign);  // at most 2^-25: zero
    const std::uint32_t exponent = abs >> 23;
    const std::uint32_t mantissa = (abs & 0x7fffffu) | 0x800000u;
    // Counts in units of 2^-24, the smallest subnormal half: for 2^-24 itself the exponent is 103,
    // the shift 23, and 0x800000 >> 23 gives 1.
    const std::uint32_t shift = 126 - exponent;  // 14..24 for this range
    std::uint32_t h = mantissa >> shift;
    const std::uint32_t rest = mantissa & ((1u << shift) - 1);
    const std::uint32_t halfway = 1u << (shift - 1);
    // Exactly 2^-25 is a tie with h = 0 and stays zero. A carry out of 0x3ff gives 0x400, which is
    // the smallest normal half.
    if (rest > halfway || (rest == halfway && (h & 1u))) ++h;
    return static_cast<std::uint16_t>(sign | h);
  }
  // Normal: rebias the exponent and round the 13 dropped mantissa bits to even.
  std::uint32_t h = (abs - 0x38000000u) >> 13;
  const std::uint32_t rest = abs & 0x1fffu;
  // A carry may run into the exponent and is still right: 0x3fffffff, just below 2, gives 0x3fff
  // and rounds up to 0x4000, which is 2.
  if (rest > 0x1000u || (rest == 0x1000u && (h & 1u))) ++h;
  return static_cast<std::uint16_t>(sign | h);
}

float half_bits_to_float(std::uint16_t bits) {
  const std::uint32_t sign = (std::uint32_t{bits} & 0x8000u) << 16;
  const std::uint32_t exponent = (bits >> 10) & 0x1fu;
  const std::uint32_t mantissa = bits & 0x3ffu;
  if (exponent == 0x1f) return std::bit_cast<float>(sign | 0x7f800000u | (mantissa << 13));
  // 112 is the difference of the biases, 127 - 15: 0x3c00 has exponent 15, which becomes 127,
  // giving 1.0.
  if (exponent != 0) return std::bit_cast<float>(sign | ((exponent + 112) << 23) | (mantissa << 13));
  // Returning the sign bit alone keeps negative zero.
  if (mantissa == 0) return std::bit_cast<float>(sign);
  const float magnitude = static_cast<float>(mantissa) * 0x1p-24f;  // exact
  return sign ? -magnitude : magnitude;
}

#if defined(__x86_64__)
namespace {

// Compiled for F16C and AVX whatever the build's baseline, so call it only after
// has_hardware_half_conversion() has returned true.
__attribute__((target("f16c,avx"))) void round_through_half_f16c(float* p, std::size_t n) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256 v = _mm256_loadu_ps(p + i);
    // The rounding is fixed in the instruction, so the thread's current rounding mode has no
    // effect.
    const __m128i h = _mm256_cvtps_ph(v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    _mm256_storeu_ps(p + i, _mm256_cvtph_ps(h));
  }
  // For n = 19 the vector loop covers 0 to 15 and this one 16 to 18.
  for (; i < n; ++i) p[i] = round_through_half(p[i]);
}

bool detect_f16c() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("f16c") && __builtin_cpu_supports("avx");
}

bool has_hardware_half_conversion() {
  static const bool has = detect_f16c();
  return has;
}

__attribute__((target("f16c,avx"))) void to_half_bits_f16c(const float* in, std::uint16_t* out, std::size_t n) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m128i h = _mm256_cvtps_ph(_mm256_loadu_ps(in + i), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), h);
  }
  for (; i < n; ++i) out[i] = float_to_half_bits(in[i]);
}

__attribute__((target("f16c,avx"))) void from_half_bits_f16c(const std::uint16_t* in, float* out, std::size_t n) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8)
    _mm256_storeu_ps(out + i, _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i))));
  for (; i < n; ++i) out[i] = half_bits_to_float(in[i]);
}

}  // namespace

void round_through_half(std::span<float> values) {
  if (has_hardware_half_conversion()) {
    round_through_half_f16c(values.data(), values.size());
    return;
  }
  for (float& v : values) v = round_through_half(v);
}

// The length comes from `values`; `bits` must have room for as many, which is not checked.
void to_half_bits(std::span<const float> values, std::span<std::uint16_t> bits) {
  if (has_hardware_half_conversion()) {
    to_half_bits_f16c(values.data(), bits.data(), values.size());
    return;
  }
  for (std::size_t i = 0; i < values.size(); ++i) bits[i] = float_to_half_bits(values[i]);
}

// Here `bits` sets the length, and `values` must be at least as long.
void from_half_bits(std::span<const std::uint16_t> bits, std::span<float> values) {
  if (has_hardware_half_conversion()) {
    from_half_bits_f16c(bits.data(), values.data(), bits.size());
    return;
  }
  for (std::size_t i = 0; i < bits.size(); ++i) values[i] = half_bits_to_float(bits[i]);
}
#else
void round_through_half(std::span<float> values) {
  for (float& v : values) v = round_through_half(v);
}

void to_half_bits(std::span<const float> values, std::span<std::uint16_t> bits) {
  for (std::size_t i = 0; i < values.size(); ++i) bits[i] = float_to_half_bits(values[i]);
}

void from_half_bits(std::span<const std::uint16_t> bits, std::span<float> values) {
  for (std::size_t i = 0; i < bits.size(); ++i) values[i] = half_bits_to_float(bits[i]);
}
#endif

}  // namespace talvane
