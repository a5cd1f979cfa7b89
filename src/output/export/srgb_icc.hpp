#pragma once
// The program's sRGB display profile (ICC version 2.1, 456 bytes), built byte by byte.
#include <cstdint>
#include <vector>

namespace talvane::export_ {

inline constexpr std::size_t kSrgbIccSize = 456;

std::vector<std::uint8_t> srgb_icc_profile();

}  // namespace talvane::export_
