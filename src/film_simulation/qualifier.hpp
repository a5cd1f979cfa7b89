#pragma once
// The soft selection over OkLCh that the selective and colorize bands hold: one window
// per axis, a trapezoid with a plateau between its two inner handles.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "record/field.hpp"
#include "settings/forms.hpp"

namespace talvane::film_simulation {

enum class Axis : std::uint8_t { Lightness, Chroma, Hue };

// Windows, qualifiers and ramps hash their floats as bit patterns (see fingerprint.hpp).
struct AxisWindow {
  static constexpr bool fingerprint_raw_floats = true;

  Axis axis = Axis::Lightness;
  std::array<float, 4> handles{0.0f, 0.0f, 1.0f, 1.0f};  // ascending
  float gamma_lo = 1.0f;
  float gamma_hi = 1.0f;
  bool enabled = false;

  static constexpr json::Form json_form = settings::strict_form("AxisWindow");

  template <class V>
  void visit(V& v) {
    using record::field;
    v(field(axis, "axis"));
    v(field(handles, "handles").check(settings::handles_in_order));
    v(field(gamma_lo, "gamma_lo").clamp(0.5f, 3.0f));
    v(field(gamma_hi, "gamma_hi").clamp(0.5f, 3.0f));
    v(field(enabled, "enabled"));
  }
};

// The defaults select every colour at full opacity.
struct Qualifier {
  static constexpr bool fingerprint_raw_floats = true;

  AxisWindow lightness{};
  AxisWindow chroma{Axis::Chroma};
  std::optional<AxisWindow> hue;  // none: no hue restriction
  bool invert = false;
  float opacity = 1.0f;

  static constexpr json::Form json_form = settings::strict_form("Qualifier");

  template <class V>
  void visit(V& v) {
    using record::field;
    v(field(lightness, "lightness"));
    v(field(chroma, "chroma"));
    v(field(hue, "hue"));
    v(field(invert, "invert"));
    v(field(opacity, "opacity"));
  }
};

}  // namespace talvane::film_simulation

namespace talvane::record {

template <>
struct EnumNames<film_simulation::Axis> {
  static constexpr std::array<std::string_view, 3> names{"Lightness", "Chroma", "Hue"};
};

}  // namespace talvane::record
