#pragma once
// The ramp editor's geometry and editing, without any drawing: the driver domain a plot
// shows, positions and values to plot coordinates and back, what a press takes hold of,
// how a drag moves the anchors, a change of driver, the readout and the colour of the
// plot's ground at a (driver position, value) pair.
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "film_simulation/grading/qualifier.hpp"
#include "film_simulation/stages/selective_stage.hpp"
#include "sidebar/controls/draw_area.hpp"

namespace talvane::sidebar::complex {

namespace fs = film_simulation;
using controls::RowRect;
using fs::stages::Ramp;

// What an editor edits: a Selective band's adjustment of one axis (lightness offset,
// chroma gain, hue shift in degrees) or a Colorize band's tint amount toward a hue.
struct RampKind {
  enum Kind : std::uint8_t { Adjust, Tint };
  Kind kind = Adjust;
  fs::Axis axis = fs::Axis::Lightness;  // Adjust
  float target_hue = 0.0f;              // Tint, degrees

  static constexpr RampKind adjust(fs::Axis axis) { return {Adjust, axis, 0.0f}; }
  static constexpr RampKind tint(float hue) { return {Tint, fs::Axis::Lightness, hue}; }
};

// The top of an axis: lightness 1, chroma 0.37, hue 360.
float axis_maximum(fs::Axis axis);

// The driver positions across a plot: the band's window on the driver axis (its outer
// handles) when present and enabled, else the whole axis.
struct RampDomain {
  fs::Axis driver = fs::Axis::Lightness;
  float lo = 0.0f;
  float hi = 1.0f;
  float span() const { return std::max(hi - lo, 1e-6f); }
};
RampDomain ramp_domain(fs::Axis driver, const fs::Qualifier& qualifier);

// A plot: its rectangle shrunk by the anchor radius, its domain and its value range.
struct RampPlot {
  RowRect inner;
  RampDomain domain;
  float min = 0.0f;
  float max = 1.0f;

  static RampPlot of(const RowRect& plot, float anchor_r, const RampDomain& domain, float min, float max);
  // The fraction across the plot of a driver position (chroma on the strip's warped scale).
  float fraction_of(float d) const;
  float x_of(float d) const;
  float position_at_fraction(float t) const;
  float position_at(float x) const;
  float y_of(float v) const;
  float value_at(float y) const;
};

// What a press took hold of: an anchor (0 or 1), or a part of the segment between them
// (0 near anchor 0, 1 near anchor 1, 2 the middle) with the pointer's driver position
// and value at the last update.
struct RampGrab {
  enum Kind : std::uint8_t { Anchor, Segment };
  Kind kind = Anchor;
  std::uint8_t part = 0;
  float d = 0.0f;
  float v = 0.0f;
  friend bool operator==(const RampGrab&, const RampGrab&) = default;
};

// The anchor within `grab` points of x (the nearer, anchor 0 on a tie), else the
// segment when x lies strictly between the anchors, else nothing.
std::optional<RampGrab> ramp_hit(const RampPlot& plot, const Ramp& ramp, float x, float grab);
// The grab a drag pressed at (x, y) takes; a segment records the value at y too.
std::optional<RampGrab> ramp_grab_at(const RampPlot& plot, const Ramp& ramp, float x, float y, float grab);
// One dragged frame: anchors stay in order and values within the range.
void ramp_drag(const RampPlot& plot, Ramp& ramp, RampGrab& grab, float x, float y);
// The driver becomes `axis`, each anchor carried over in proportion of the axes' tops.
void ramp_set_driver(Ramp& ramp, fs::Axis axis);

// "v0 / v1": two decimals while max < 10, none otherwise, signed when min < 0, "°" after
// each value of a hue shift.
std::string ramp_readout(const RampKind& kind, const Ramp& ramp, float min, float max);

// The ground is a grid of 25 x 9 vertices over the whole plot rectangle: the driver
// position of column i (at i / 24 of the domain) and the value of row j (at the height
// j / 8 of the rectangle, so the rows beyond the inset repeat the extreme values).
inline constexpr int RAMP_GROUND_COLUMNS = 25;
inline constexpr int RAMP_GROUND_ROWS = 9;
float ramp_ground_position(const RampPlot& plot, int column);
float ramp_ground_value(const RampPlot& plot, const RowRect& rect, int row);

// The Oklab colour the band gives at driver position d and value v.
std::array<float, 3> ramp_ground_lab(const RampKind& kind, const fs::Qualifier& qualifier, fs::Axis driver, float d,
                                     float v);

}  // namespace talvane::sidebar::complex
