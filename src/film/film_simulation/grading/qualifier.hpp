#pragma once
// The soft selection over OkLCh that the selective and colorize bands hold: one window
// per axis, a trapezoid with a plateau between its two inner handles and smoothstep
// flanks out to its outer handles.
//
// Axes and units: lightness L over 0..1, chroma C over 0..0.37 (the top of the editor's
// scale; values above are allowed), hue h in degrees over 0..360 with wrap-around.
// Handles are kept ordered, h0 <= h1 <= h2 <= h3, by every writer.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "record/field.hpp"
#include "settings/forms.hpp"
#include "util/siphash.hpp"

namespace talvane::film_simulation {

enum class Axis : std::uint8_t { Lightness, Chroma, Hue };

// The top of the chroma scale of the editor's strips.
inline constexpr float CHROMA_SCALE_TOP = 0.37f;

// S(t) = t² (3 − 2t), for t already clamped to [0, 1].
constexpr float smoothstep(float t) { return t * t * (3.0f - 2.0f * t); }

// The hue of an OkLab (a, b) pair in degrees, in [0, 360); a = b = 0 gives 0.
float hue_degrees(float a, float b);
// h moved by whole turns next to `centre`, halves rounded away from zero.
float hue_next_to(float h, float centre);

// Windows, qualifiers and ramps hash their floats as bit patterns (see fingerprint.hpp).
struct AxisWindow {
  static constexpr bool fingerprint_raw_floats = true;

  Axis axis = Axis::Lightness;
  std::array<float, 4> handles{0.0f, 0.0f, 1.0f, 1.0f};  // ascending
  float gamma_lo = 1.0f;
  float gamma_hi = 1.0f;
  bool enabled = false;

  // The trapezoid's weight in [0, 1] at a value on the window's axis. A hue window
  // spanning a whole turn takes every hue; others move the value next to themselves
  // first. A lightness or chroma window whose plateau reaches the top of its scale
  // keeps every value above selected.
  float weight(float x) const;
  // Stores `value` as handle `index` (0-3), kept between its neighbours; returns `value`.
  float set_handle(std::size_t index, float value);
  // The axis (8 bytes), the handles, gamma_lo and gamma_hi as bit patterns, enabled.
  void hash(SipHasher13& hasher) const;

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

  // The weight of an OkLCh colour (h in degrees): the product of the enabled windows,
  // the hue factor faded in with chroma over 0..0.03 (exact greys get none of it), then
  // inverted when asked and multiplied by the opacity. Callers treat w <= 0 as no effect.
  float weight(float lightness, float chroma, float hue) const;
  float weight_oklab(float l, float a, float b) const;

  // The eyedropper. `pick` sets every window around one colour and enables it; `widen`
  // grows the windows so that they also take in another colour. A colour with a
  // component that is not finite changes nothing and gives false.
  bool pick(float lightness, float chroma, float hue);
  bool widen(float lightness, float chroma, float hue);

  // The two windows, one byte for the presence of the hue window, the hue window,
  // invert (one byte) and the bit pattern of the opacity.
  void hash(SipHasher13& hasher) const;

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

// The editor strips' positions: t in [0, 1] to an axis value and back. Chroma is warped
// hyperbolically so that low chroma gets more room: t = 0.5 is C ≈ 0.0558, t = 1 is 0.37.
float axis_from_unit(Axis axis, float t);
float axis_to_unit(Axis axis, float value);

// The rectangle of an editor strip, y growing downwards.
struct StripRect {
  float left = 0.0f;
  float bottom = 0.0f;
  float width = 0.0f;
  float height = 0.0f;
};
struct StripPoint {
  float x = 0.0f;
  float y = 0.0f;
};

// Points of a strip's weight curve for the indices [first, last) of 256 weights sampled
// over [lo, hi] of `axis`: sample i sits at lo + (hi − lo)(i + 0.5)/256, placed by
// axis_to_unit across the strip, its weight clamped to [0, 1] up from the bottom.
void qualifier_strip_samples(Axis axis, float lo, float hi, std::span<const float, 256> weights, std::size_t first,
                             std::size_t last, const StripRect& strip, std::vector<StripPoint>& out);

}  // namespace talvane::film_simulation

namespace talvane::record {

template <>
struct EnumNames<film_simulation::Axis> {
  static constexpr std::array<std::string_view, 3> names{"Lightness", "Chroma", "Hue"};
};

}  // namespace talvane::record
