#pragma once
// The sRGB transfer functions (IEC 61966-2-1) and the tables that scan analysis and the
// GPU histogram read: decoding by lookup, encoding to 8-bit codes by thresholds.
#include <array>
#include <cstdint>

#include "util/lazy.hpp"

namespace talvane::gamut {

// Encoded value to linear light: e / 12.92 up to 0.04045, else ((e + 0.055) / 1.055)^2.4.
float srgb_decode(float encoded);
// Linear light to encoded value: 12.92 v up to 0.0031308, else 1.055 v^(1/2.4) − 0.055.
float srgb_encode(float linear);

// The 8-bit code of a linear value: min(⌊256 · clamp(encode(max(v, 0)), 0, 1)⌋, 255).
std::uint8_t srgb_code(float linear);

// Entry i = srgb_decode(i / 4095).
using SrgbDecodeTable = std::array<float, 4096>;
extern const Lazy<SrgbDecodeTable> SRGB_DECODE_TABLE;

struct SrgbEncodeTable {
  // Entry i = srgb_code((i / 4095)²).
  std::array<std::uint8_t, 4096> codes;
  // Entry a = the smallest non-negative linear value whose code is at least a.
  std::array<float, 256> thresholds;
};
extern const Lazy<SrgbEncodeTable> SRGB_ENCODE_TABLE;

}  // namespace talvane::gamut
