#pragma once
// The qualifier strip's geometry and editing, without any drawing: where a window's
// handles sit on the plot, what a press takes hold of, and how a drag moves handles,
// fades, the plateau or a fade's gamma.
//
// The plot is a rectangle P whose usable span is inset by the handle radius r at both
// ends, so that a handle at a domain edge still draws whole. Group moves (a fade, the
// plateau) happen in unit space, so a chroma window keeps its shape on the strip.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "film_simulation/grading/qualifier.hpp"
#include "sidebar/controls/draw_area.hpp"

namespace talvane::sidebar::complex {

namespace fs = film_simulation;
using controls::RowRect;

// The lengths the strip is measured with, read from the live tokens once per strip.
struct StripMetrics {
  float handle_r = 4.0f;         // complex_strip_handle_r
  float handle_top = 6.0f;       // complex_strip_handle_top
  float diamond = 7.0f;          // complex_strip_diamond
  float diamond_bottom = 7.0f;   // complex_strip_diamond_bottom
  float point_grab = 9.0f;       // complex_point_grab

  static StripMetrics live();
  // The rows of the dots (handles 1 and 2) and of the diamonds (handles 0 and 3).
  float dot_y(const RowRect& p) const { return p.top + handle_top + handle_r; }
  float diamond_y(const RowRect& p) const { return p.bottom - diamond_bottom - diamond / 2.0f; }
};

// What a press took hold of; kept in the toolkit's memory while the drag lasts.
struct StripGrab {
  enum Kind : std::uint8_t { Handle = 0, Fade = 1, Plateau = 2, Gamma = 3 };
  Kind kind = Handle;
  std::uint8_t index = 0;  // Handle: 0..3; Fade and Gamma: 0 lower, 1 upper
  float a = 0.0f;          // Fade, Plateau: the anchor unit position; Gamma: the press y
  float b = 0.0f;          // Gamma: the gamma at the press
  friend bool operator==(const StripGrab&, const StripGrab&) = default;
};

// The column of `value` on the plot; a hue is taken modulo 360 first.
float strip_value_x(fs::Axis axis, const RowRect& p, float value, float handle_r);
// The unit position (0..1) of a pointer column.
float strip_unit_x(const RowRect& p, float x, float handle_r);

// The hit test: a handle within point_grab of the column (the nearest row wins, then the
// side facing the pointer, then the lower index), else the fade or plateau under the
// pointer, else nothing.
std::optional<StripGrab> strip_handles(const RowRect& p, const fs::AxisWindow& window, float px, float py,
                                       const StripMetrics& m);

// `shift` limited so that the listed handles stay on the strip; a hue shift is free.
float clamp_strip_shift(fs::Axis axis, float shift, const std::array<float, 4>& handles, std::span<const int> indices);

// The grab a drag starting at `pos` takes: with Alt the gamma of the side the press lies
// on, else the hit test's find.
std::optional<StripGrab> strip_grab_at(const RowRect& p, const fs::AxisWindow& window, float x, float y, bool alt,
                                       const StripMetrics& m);

// One dragged frame with the pointer at (x, y): writes the window and re-anchors a fade
// or plateau grab. True when the window was written. However the single-precision round
// trip through the axis's units rounds, the handles leave in order.
bool strip_drag(const RowRect& p, fs::AxisWindow& window, StripGrab& grab, float x, float y, const StripMetrics& m);

// A double click at column x: the gamma of that side of the window's centre back to 1.
void strip_reset_gamma(const RowRect& p, fs::AxisWindow& window, float x, float handle_r);

// Which handles a target highlights: Handle i its own, a fade its two, the plateau all.
std::array<bool, 4> strip_highlight(const std::optional<StripGrab>& target);

// "0.06 – 0.37" for lightness and chroma, "108° – 172°" for hue.
std::string strip_readout(const fs::AxisWindow& window);

// The OkLCh (L, C, h in degrees) of the ground at value v, shaded by the weight w.
std::array<float, 3> strip_ground_lch(fs::Axis axis, float v, float w, float hue);
// The hue ground's base lightness and chroma at a hue, from the table of eight steps.
std::array<float, 2> hue_ground_lc(float hue);

}  // namespace talvane::sidebar::complex
