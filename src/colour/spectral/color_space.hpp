#pragma once
// The RGB working spaces of the spectral chain, their conversion to CIE XYZ with a
// chromatic adaptation to a target white, chromaticities, and von Kries adaptation.
//
// Working spaces, matched by exact name: "ProPhoto RGB" (D50), "ITU-R BT.2020" (D65),
// "sRGB" (D65). Another name ends the program.
#include <span>
#include <string_view>
#include <vector>

#include "spectral/matrix.hpp"

namespace talvane::spectral {

// The cone space of a von Kries adaptation.
enum class ConeSpace : bool { Cat02 = false, Cat16 = true };

// Linear RGB of `space` to XYZ. When the target white differs from the space's white by
// more than 0.001 in x or y, the result is adapted to it with CAT16. Rows run on the
// thread pool and come back in order.
std::vector<Vec3> rgb_to_xyz(std::span<const Vec3> rgb, std::string_view space, Chromaticity target_white);

// (X / S, Y / S) with S = X + Y + Z; (0, 0) when S is at most 1e-10.
std::vector<Chromaticity> xyz_to_xy(std::span<const Vec3> xyz);

// The matrix that maps XYZ under the source white to XYZ under the destination white
// (both XYZ): K⁻¹ · diag(K·dst / K·src) · K, each source response at least 1e-10.
Mat3 chromatic_adaptation_matrix(ConeSpace cones, const Vec3& source_white, const Vec3& destination_white);

}  // namespace talvane::spectral
