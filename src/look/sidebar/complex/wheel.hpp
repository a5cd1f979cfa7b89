#pragma once
// The chroma wheel's geometry, without any drawing: hue runs clockwise from the top,
// chroma outward on the strips' warped scale (0.37 on the rim). A Selective band's
// region on the wheel, the arcs that trace it (as selected, or as the band's own hue
// shift and chroma gain move it), their outlines, and the squares of the picture's
// colours from the hue-by-chroma grid of the mask statistics.
#include <array>
#include <cstddef>
#include <optional>
#include <vector>

#include "film_simulation/stages/selective_stage.hpp"

namespace talvane::sidebar::complex {

namespace fs = film_simulation;
using fs::stages::SelectiveBand;

using WheelPoint = fs::StripPoint;

struct WheelGeometry {
  float cx = 0.0f;
  float cy = 0.0f;
  float radius = 0.0f;
};

// The band's region: its hue plateau (or the whole turn), its chroma plateau (or the
// whole scale, held to 0.37), and whether it is a sector (the hue window is on) or a ring.
struct WheelRegion {
  float h_lo = 0.0f;
  float h_hi = 360.0f;
  float c_lo = 0.0f;
  float c_hi = fs::CHROMA_SCALE_TOP;
  bool sector = false;
};
WheelRegion wheel_region(const SelectiveBand& band);
// The lightness the wheel weighs the band at: the middle of its lightness window when
// that is on, else 0.62.
float wheel_lightness(const SelectiveBand& band);

// The steps of an arc from h_lo to h_hi: ceil(|h_hi - h_lo| / 3) held to 2..160.
std::size_t wheel_arc_steps(float h_lo, float h_hi);

// Point i of n of the arc of chroma `chroma` from hue a to hue b; with `effect`, where
// the band's hue shift and chroma gain at (lightness, chroma, hue) move it.
WheelPoint wheel_arc_point(float a, float b, std::size_t n, float chroma, bool effect, const SelectiveBand& band,
                           float lightness, const WheelGeometry& g, std::size_t i);

struct RegionArcs {
  std::vector<WheelPoint> inner;  // at c_lo
  std::vector<WheelPoint> outer;  // at c_hi
};
RegionArcs wheel_region_arcs(const WheelRegion& region, const WheelGeometry& g, const SelectiveBand& band,
                             float lightness, bool effect);

// The closed polylines that outline a region: a ring gives the inner circle (when c_lo
// is above 0) and the outer one; a sector one line out along the outer arc and back
// along the inner.
std::vector<std::vector<WheelPoint>> wheel_region_outline(bool sector, const RegionArcs& arcs, float c_lo);

// The band's weight of the OkLCh colour (lightness, c, h) as the wheel shows it.
float wheel_cell_weight(const SelectiveBand& band, float lightness, float c, float h);

// One square of the picture's colours: grid cell `cell` (hue bin cell / 36, chroma bin
// cell % 36) of value `value`; none below 0.1.
struct WheelCell {
  WheelPoint centre;
  float half = 0.0f;  // half the side
  float hue = 0.0f;
  float chroma = 0.0f;
  float value = 0.0f;  // clamped to 0..1
  bool selected = false;
};
std::optional<WheelCell> wheel_cell(std::size_t cell, float value, const SelectiveBand& band, float lightness,
                                    const WheelGeometry& g);

}  // namespace talvane::sidebar::complex
