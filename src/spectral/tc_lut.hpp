#pragma once
// tc coordinates of the CIE 1931 chromaticity diagram: tcx = (1 - x)^2, tcy = y / (1 - x),
// both in [0, 1]; back, x = 1 - sqrt(tcx), y = tcy sqrt(tcx). The node (i, j) of an N x N
// table over them sits at (i, j) / (N - 1).
#include <span>
#include <vector>

#include "spectral/matrix.hpp"

namespace talvane::spectral {

// A point (tcx, tcy) of the tc square.
struct TcPoint {
  float x = 0.0f;
  float y = 0.0f;
};

// The tc point of a chromaticity; a colour at or beyond x = 1 lands on the border.
TcPoint xy_to_tc(Chromaticity xy);

// The same, one point per chromaticity.
std::vector<TcPoint> xy_to_tc(std::span<const Chromaticity> xy);

}  // namespace talvane::spectral
