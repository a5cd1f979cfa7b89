#pragma once
// The colour ramps of slider tracks whose ground is a colour ramp, the tint a module
// header gives the readout of such a slider, and the ground itself: a mesh of narrow
// vertical strips whose colours are worked out in Oklab, its rounded ends part of the
// mesh. Colours are OkLCh stops mixed in Oklab.
#include <array>
#include <cstdint>
#include <optional>

#include "ui/kit/color.hpp"
#include "ui/kit/geometry.hpp"
#include "ui/kit/painter.hpp"

namespace talvane::sidebar::widgets::track {

enum class RampKind : std::uint8_t {
  CoolWarm = 0,       // cool to warm
  GreenMagenta = 1,   // green to magenta
  AroundHue = 2,      // the hue's complement to the hue itself
  Spectrum = 3,       // eight 45-degree steps of hue
};

// The opaque colour at `t` (held to 0..1) along the ramp; `hue` (degrees) serves
// AroundHue only.
ui::kit::Color32 ramp_colour(RampKind kind, float hue, float t);

// The colour of the ramp's high end (`high`) or low end; none for the spectrum.
std::optional<ui::kit::Color32> readout_tint(RampKind kind, bool high, float hue);

// What a slider's track is: a neutral fill, a colour ramp (its ramp and parameter), a
// grain-textured fill, a fill in one hue, or a pair of OkLCh colours crossing over the
// track (`pair`: L, C, h of A, then of B; hues in degrees).
enum class TrackKind : std::uint32_t { Neutral = 0, Ramp = 1, Grain = 2, Hue = 3, Pair = 4 };

struct TrackGround {
  TrackKind kind = TrackKind::Neutral;
  RampKind ramp = RampKind::CoolWarm;
  float parameter = 0.0f;  // the ramp's hue, degrees
  std::array<float, 6> pair{};
  float hue = 0.0f;  // Hue, degrees

  bool is_ramp() const { return kind == TrackKind::Ramp || kind == TrackKind::Pair; }
};

// The ground of a Ramp or Pair track over `rect` with ends rounded by `radius` (held to
// half the height): ceil(width / track_strip_w) strips, 8 to 512 of them. None for the
// other kinds.
std::optional<ui::kit::Mesh> ramp_mesh(const TrackGround& ground, ui::kit::Rect rect, float radius);
// Paints that mesh; false, painting nothing, for the other kinds.
bool paint_ramp(const TrackGround& ground, const ui::kit::Painter& painter, ui::kit::Rect rect, float radius);

}  // namespace talvane::sidebar::widgets::track
