/*
 * Turns the colour-matching functions into a closed polygon of chromaticities and measures how far
 * rays from a centre run before they cross it. One lazy object holds the polygon, and each
 * distance call reads it. Every ray is tried against each edge in turn, and the nearest crossing
 * ahead wins.
 */
#include "spectral/locus.hpp"

#include <cmath>
#include <limits>

#include "spectral/color_matching.hpp"
#include "util/assert.hpp"

namespace talvane::spectral {
namespace {

constexpr std::size_t LOCUS_BANDS = 65;  // 380-700 nm

std::vector<Chromaticity> build_locus() {
  const BandTable cmf = cie1931_cmfs();
  std::vector<Chromaticity> points;
  points.reserve(LOCUS_BANDS + 1);
  for (std::size_t i = 0; i < LOCUS_BANDS; ++i) {
    const auto& [x, y, z] = cmf[i];
    const float s = std::fmax(x + y + z, 1e-12f);
    points.push_back({x / s, y / s});
  }
  points.push_back(points.front());
  return points;
}

}  // namespace

constinit const Lazy<std::vector<Chromaticity>> SPECTRAL_LOCUS{&build_locus};

std::vector<float> distance_to_locus(Chromaticity centre, std::span<const Chromaticity> directions) {
  const std::vector<Chromaticity>& locus = *SPECTRAL_LOCUS;
  std::vector<float> out;
  out.reserve(directions.size());
  for (const Chromaticity& d : directions) {
    float best = std::numeric_limits<float>::infinity();
    for (std::size_t k = 0; k + 1 < locus.size(); ++k) {
      const float ex = locus[k + 1].x - locus[k].x;
      const float ey = locus[k + 1].y - locus[k].y;
      const float px = centre.x - locus[k].x;
      const float py = centre.y - locus[k].y;
      const float den = d.x * ey - d.y * ex;
      if (std::abs(den) <= 1e-12f) continue;  // parallel
      const float m = (ex * py - ey * px) / den;  // along the ray
      const float s = (d.x * py - d.y * px) / den;  // along the edge
      // Crossings behind the centre have a negative m and drop out. The slack on s lets a ray
      // through a shared corner count on at least one of the two edges, where rounding could
      // otherwise put it just outside both.
      if (m > 1e-9f && s >= -1e-5f && s <= 1.00001f && m < best) best = m;
    }
    TALVANE_ASSERT(std::isfinite(best), "the compression centre is inside the locus, so every ray hits it");
    out.push_back(best);
  }
  return out;
}

}  // namespace talvane::spectral
