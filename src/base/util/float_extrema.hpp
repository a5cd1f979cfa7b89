#pragma once
// std::fmax and std::fmin of float compile to a call into libm without -ffast-math,
// which hot loops cannot afford. These give libm's results bit for bit, inline: between
// ordered values the maxss or minss result (the second argument when the two are equal,
// so fmax(+0, -0) is -0); a quiet NaN gives way to the other value; two NaNs, or a
// signalling one, give their sum (a quiet NaN). A test holds them to libm's fmaxf and
// fminf over a table of such cases.
//
// NB: GCC takes the builtins as commutative and may swap the arguments of a call, so
// where the order decides (equal zeros, two NaNs) a call site keeps its old result only
// when one argument is a constant that is neither zero nor NaN, or the caller does not
// depend on the order.
#include <bit>
#include <cmath>
#include <cstdint>

namespace talvane {

namespace float_extrema_detail {

inline bool is_signalling(float v) { return std::isnan(v) && (std::bit_cast<std::uint32_t>(v) & 0x00400000u) == 0; }

// The unordered cases: at least one of x and y is NaN.
inline float unordered(float x, float y) {
  if (!std::isnan(y)) return is_signalling(x) ? x + y : y;
  if (!std::isnan(x)) return is_signalling(y) ? x + y : x;
  return x + y;
}

}  // namespace float_extrema_detail

inline float fmax_inline(float x, float y) {
  if (std::isunordered(x, y)) [[unlikely]]
    return float_extrema_detail::unordered(x, y);
  return x > y ? x : y;
}

inline float fmin_inline(float x, float y) {
  if (std::isunordered(x, y)) [[unlikely]]
    return float_extrema_detail::unordered(x, y);
  return x < y ? x : y;
}

}  // namespace talvane
