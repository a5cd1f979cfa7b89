#pragma once
// The colour ramps of slider tracks whose ground is a colour ramp, and the tint a module
// header gives the readout of such a slider. Colours are OkLCh stops mixed in Oklab.
#include <array>
#include <cstdint>
#include <optional>

#include "ui/kit/color.hpp"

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

}  // namespace talvane::sidebar::widgets::track
