#pragma once
// The largest chroma that sRGB can show at a lightness and hue, over Oklab and over
// CAM16-UCS, and the gamut compression that pulls colours back inside it.
#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "gamut/gamut_compression.hpp"
#include "spectral/matrix.hpp"
#include "util/lazy.hpp"

namespace talvane::gamut {

using spectral::Vec3;

inline constexpr std::size_t C_MAX_ROWS = 64;   // lightness levels
inline constexpr std::size_t C_MAX_HUES = 720;  // half a degree each, column 0 at −π

struct CMaxTable {
  // Row a, column k at a × 720 + k: lightness ((lightness_max − lightness_min) × a) / 63
  // + lightness_min, hue (k × 2π) / 720 − π.
  std::vector<float> values;
  float lightness_min = 0.0f;
  float lightness_max = 0.0f;

  // The limit at a lightness and a hue in radians, read bilinearly (rows clamped, hues
  // wrapping), at least 1e-9; NaN in either reads as 1e-9.
  float limit(float lightness, float hue) const;
};

// Whether XYZ (D65, Y = 1) lies in linear sRGB, each channel within [-1e-6, 1.000001].
bool in_srgb_gamut(const Vec3& xyz);

// Every entry by an 18-step bisection of chroma over [0, chroma_limit]; rows run on the
// thread pool.
CMaxTable build_c_max_table(float lightness_min, float lightness_max, float chroma_limit, GamutSpace space);

// Oklab, L 0.02-1, chroma up to 0.5; CAM16-UCS, J' 1-110, M' up to 150.
extern const Lazy<CMaxTable> C_MAX_OKLAB;
extern const Lazy<CMaxTable> C_MAX_CAM16;

// One linear sRGB colour with its chroma rolled off towards the space's limit at its
// lightness and hue; with `roll_off_highlights` lightness above 95 % of white approaches
// white smoothly.
Vec3 compress_chroma(const Vec3& rgb, GamutSpace space, bool roll_off_highlights);

// compress_chroma over a run of pixels, in place, with the space and roll-off of the
// packed flags (the enabled bit is the caller's to test).
void compress_gamut_pixels(std::span<Vec3> pixels, std::uint32_t flags);

}  // namespace talvane::gamut
