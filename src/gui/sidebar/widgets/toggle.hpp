#pragma once
// The switch: an animated on/off track with a knob, in three forms. `Plain` is a control
// row's switch, `List` the smaller one of a list row, `Named` a pill that carries its own
// word left of a knob that stays at the right end.
//
// Its only state is the toolkit's animation of the value, kept under the switch's
// automatic id, so switches must be created in the same order every frame.
#include <cstdint>
#include <string_view>

#include "ui/kit/color.hpp"
#include "ui/kit/geometry.hpp"
#include "ui/kit/painter.hpp"
#include "ui/kit/response.hpp"
#include "ui/kit/ui.hpp"

namespace talvane::sidebar::widgets::toggle {

namespace kit = ui::kit;

enum class ToggleForm : std::uint8_t { Plain, List, Named };

struct Toggle {
  ToggleForm form = ToggleForm::Plain;
  std::string_view word;  // shown by the Named form only
  bool& value;
  bool interactive = true;  // false: shows the value, senses hovering only
};

struct Dims {
  float track_height = 0.0f;
  float knob = 0.0f;  // diameter
};
Dims dims(ToggleForm form);
// The plain switch's box: (switch_w, switch_h).
kit::Vec2 size();
// The form's width and track height; the Named width measures its word.
kit::Vec2 measure(const Toggle& toggle, kit::Ui& ui);
// Senses, flips on a primary click and paints; the response is marked changed in the
// frame the value flipped.
kit::Response paint(const Toggle& toggle, kit::Ui& ui, kit::Rect rect);
// The two halves of `paint`, for a switch that must be sensed before what it is drawn
// over (a slider's riding switch): `sense` takes the next automatic id, senses and
// flips; `draw` paints the switch of that response.
kit::Response sense(const Toggle& toggle, kit::Ui& ui, kit::Rect rect);
void draw(const Toggle& toggle, kit::Ui& ui, const kit::Response& response);

// What the switch looks like in `rect` at animation `t` (0 off, 1 on, eased); the word
// of a Named switch starts at `word_x`, its colour following `value` at once.
struct Look {
  kit::Rect track;
  kit::CornerRadius track_radius;
  kit::Color32 track_colour;
  kit::Vec2 knob_centre;
  float knob_diameter = 0.0f;
  kit::Color32 knob_colour;
  float word_x = 0.0f;
  kit::Color32 word_colour;
};
Look look(ToggleForm form, kit::Rect rect, float t, bool value);

// 1 + (x - 1)^3.
float ease_out_cubic(float x);
// Each channel from `a` to `b` by t (clamped to 0..1), rounded.
kit::Color32 mix(kit::Color32 a, kit::Color32 b, float t);

}  // namespace talvane::sidebar::widgets::toggle
