#pragma once
// The spectral locus in CIE 1931 xy and ray distances from a centre inside it.
#include <span>
#include <vector>

#include "spectral/matrix.hpp"
#include "util/lazy.hpp"

namespace talvane::spectral {

// 380-700 nm in 5 nm steps from the colour-matching functions, then the first point
// again, so that the last edge closes the polygon along the line of purples (66 points).
extern const Lazy<std::vector<Chromaticity>> SPECTRAL_LOCUS;

// Per direction, the distance from `centre` along it to the nearest crossing of the
// locus, in multiples of the direction's length. The centre lies inside the locus; a
// direction that meets no edge ends the program.
std::vector<float> distance_to_locus(Chromaticity centre, std::span<const Chromaticity> directions);

}  // namespace talvane::spectral
