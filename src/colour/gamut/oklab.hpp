#pragma once
// Oklab (Björn Ottosson, 2020) on linear sRGB with the D65 white, in single precision.
//
// Two forms share the cube-root step and the LMS-to-Lab matrices:
//   - from CIE XYZ (`xyz_to_oklab`, `oklab_to_xyz`), used by the gamut tools;
//   - directly from linear sRGB (`oklab_from_linear_srgb`, `linear_srgb_from_oklab`),
//     used by `oklab_to_srgb` for the interface's colours.
// `linear_srgb_to_oklab` and `oklab_to_linear_scaled` are the edit space of the selective
// and colorize stages: scene-linear values are mapped into a display range first
// (`edit_encode`) and back after (`edit_decode`). The edit space's inverse matrices carry
// their own rounding of the published digits.
#include <array>
#include <cstdint>

#include "spectral/matrix.hpp"

namespace talvane::gamut {

using spectral::Vec3;

Vec3 xyz_to_oklab(const Vec3& xyz);
Vec3 oklab_to_xyz(const Vec3& lab);

// Relative XYZ (white Y = 1) of linear sRGB and back (IEC 61966-2-1 matrices).
Vec3 linear_srgb_to_xyz(const Vec3& rgb);
Vec3 xyz_to_linear_srgb(const Vec3& xyz);

Vec3 oklab_from_linear_srgb(const Vec3& rgb);
Vec3 linear_srgb_from_oklab(const Vec3& lab);

// An Oklab colour as 8-bit sRGB: clamped to [0, 1] in linear light, encoded, rounded.
std::array<std::uint8_t, 3> oklab_to_srgb(const Vec3& lab);

// One scene-linear channel into the edit space's display range: a Reinhard shoulder
// v / (1 + v / 1.472) that keeps mid-grey 0.184 at 0.18 after a gain, then the sRGB
// transfer. Negative values and NaN read as 0.
float edit_encode(float linear);
// The exact inverse of `edit_encode`, its decoded value capped at 1.472 × 0.999.
float edit_decode(float encoded);

// Oklab of the edit-encoded colour, and back to scene-linear RGB.
Vec3 linear_srgb_to_oklab(const Vec3& rgb);
Vec3 oklab_to_linear_scaled(const Vec3& lab);

}  // namespace talvane::gamut
