/*
 * Maps a band's qualifier and the picture's colour statistics to points on a round hue and chroma
 * plot. wheel_region takes the plateau bounds from the band, wheel_region_arcs samples them into
 * two matching arcs, and wheel_region_outline joins those into closed lines. wheel_cell separately
 * turns one statistics cell into a sized square. Arc points and squares alike go through place, so
 * they share one scale.
 */
#include "sidebar/complex/wheel.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "film_simulation/stages/bands.hpp"
#include "film_simulation/grading/inspect.hpp"

namespace talvane::sidebar::complex {

namespace {

using fs::Axis;
constexpr float RADIANS = 0.017453292f;

WheelPoint place(const WheelGeometry& g, float hue, float chroma) {
  const float r = fs::axis_to_unit(Axis::Chroma, chroma) * g.radius;
  // Screen y grows downward, hence the minus: hue 0 is straight above the centre and hue 90
  // directly to its right.
  return {g.cx + r * std::sin(hue * RADIANS), g.cy - r * std::cos(hue * RADIANS)};
}

}  // namespace

WheelRegion wheel_region(const SelectiveBand& band) {
  const fs::Qualifier& q = band.qualifier;
  WheelRegion r;
  // The hue window can be absent as well as switched off; either way the region keeps its
  // full-turn defaults.
  if (q.hue && q.hue->enabled) {
    r.h_lo = q.hue->handles[1];
    r.h_hi = q.hue->handles[2];
    r.sector = true;
  }
  if (q.chroma.enabled) {
    r.c_lo = q.chroma.handles[1];
    r.c_hi = std::min(q.chroma.handles[2], fs::CHROMA_SCALE_TOP);
  }
  return r;
}

float wheel_lightness(const SelectiveBand& band) {
  const fs::AxisWindow& l = band.qualifier.lightness;
  return l.enabled ? (l.handles[0] + l.handles[3]) / 2.0f : 0.62f;
}

std::size_t wheel_arc_steps(float h_lo, float h_hi) {
  const float steps = std::ceil(std::fabs(h_hi - h_lo) / 3.0f);
  // Written as a negation so that a NaN span also gets 2 steps. A full turn gives 120.
  if (!(steps > 2.0f)) return 2;
  return static_cast<std::size_t>(std::min(steps, 160.0f));
}

WheelPoint wheel_arc_point(float a, float b, std::size_t n, float chroma, bool effect, const SelectiveBand& band,
                           float lightness, const WheelGeometry& g, std::size_t i) {
  // Needs n above 0, which wheel_arc_steps ensures; i runs from 0 to n inclusive, so both ends are
  // sampled.
  float h = a + (b - a) * static_cast<float>(i) / static_cast<float>(n);
  float c = chroma;
  if (effect) {
    // The adjustment is looked up at the unmoved hue and chroma, and the gain applies to that same
    // chroma; a gain of -1 or lower lands on the centre.
    const auto adjust = fs::selective_band_adjustment(band, lightness, chroma, h);
    h += adjust[0];
    c = std::max((1.0f + adjust[1]) * chroma, 0.0f);
  }
  return place(g, h, c);
}

RegionArcs wheel_region_arcs(const WheelRegion& region, const WheelGeometry& g, const SelectiveBand& band,
                             float lightness, bool effect) {
  const std::size_t n = wheel_arc_steps(region.h_lo, region.h_hi);
  RegionArcs arcs;
  arcs.inner.reserve(n + 1);
  arcs.outer.reserve(n + 1);
  for (std::size_t i = 0; i <= n; ++i) {
    arcs.inner.push_back(wheel_arc_point(region.h_lo, region.h_hi, n, region.c_lo, effect, band, lightness, g, i));
    arcs.outer.push_back(wheel_arc_point(region.h_lo, region.h_hi, n, region.c_hi, effect, band, lightness, g, i));
  }
  return arcs;
}

std::vector<std::vector<WheelPoint>> wheel_region_outline(bool sector, const RegionArcs& arcs, float c_lo) {
  std::vector<std::vector<WheelPoint>> lines;
  const auto closed = [](std::vector<WheelPoint> line) {
    if (!line.empty()) line.push_back(line.front());
    return line;
  };
  if (!sector) {
    // At chroma 0 the inner circle would shrink to a single point, so it is left out.
    if (c_lo > 0.0f) lines.push_back(closed(arcs.inner));
    lines.push_back(closed(arcs.outer));
    return lines;
  }
  std::vector<WheelPoint> line = arcs.outer;
  // The inner arc is added backwards so that the line turns at the far hue edge instead of
  // crossing the sector.
  line.insert(line.end(), arcs.inner.rbegin(), arcs.inner.rend());
  lines.push_back(closed(std::move(line)));
  return lines;
}

float wheel_cell_weight(const SelectiveBand& band, float lightness, float c, float h) {
  return band.qualifier.weight(lightness, c, h);
}

std::optional<WheelCell> wheel_cell(std::size_t cell, float value, const SelectiveBand& band, float lightness,
                                    const WheelGeometry& g) {
  const float v = std::clamp(value, 0.0f, 1.0f);
  // The negated test also drops a NaN, which passes through the clamp unchanged.
  if (!(v >= 0.1f)) return std::nullopt;
  const std::size_t i = cell / fs::MASK_CHROMA_COLUMNS, j = cell % fs::MASK_CHROMA_COLUMNS;
  // The half steps aim at bin centres: with 36 columns, cell 40 is row 1, column 4, giving hue
  // 3.75 and t = 0.125.
  const float h = (static_cast<float>(i) + 0.5f) * 2.5f;
  const float t = (static_cast<float>(j) + 0.5f) / static_cast<float>(fs::MASK_CHROMA_COLUMNS);
  const float c = fs::axis_from_unit(Axis::Chroma, t);
  const bool selected = wheel_cell_weight(band, lightness, c, h) > 0.5f;
  // The smaller of the radial spacing and the spacing along the circle at t, so squares shrink
  // towards the centre where hue bins crowd together. At radius 180 and t = 0.125 these are 5 and
  // about 0.98.
  const float reach = std::min(g.radius / 36.0f, t * 2.0f * std::numbers::pi_v<float> * g.radius / 144.0f);
  const float half = std::clamp(reach * 0.5f * (0.45f + 0.55f * v) * (selected ? 1.35f : 1.0f), 0.35f, 2.6f);
  return WheelCell{place(g, h, c), half, h, c, v, selected};
}

}  // namespace talvane::sidebar::complex
