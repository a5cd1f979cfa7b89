/*
 * Maps chromaticities onto the unit square, singly or as a list in the same order.
 */
#include "spectral/tc_lut.hpp"

#include <algorithm>

namespace talvane::spectral {

TcPoint xy_to_tc(Chromaticity xy) {
  const float g = 1.0f - xy.x;
  const float tcx = std::min(1.0f, g * g);
  // The floor on g avoids dividing by zero at x = 1.
  const float tcy = std::clamp(xy.y / std::max(g, 1e-10f), 0.0f, 1.0f);
  return {tcx, tcy};
}

std::vector<TcPoint> xy_to_tc(std::span<const Chromaticity> xy) {
  std::vector<TcPoint> tc;
  tc.reserve(xy.size());
  for (const Chromaticity& p : xy) tc.push_back(xy_to_tc(p));
  return tc;
}

}  // namespace talvane::spectral
