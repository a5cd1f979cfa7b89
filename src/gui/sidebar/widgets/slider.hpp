#pragma once
// The slider row: the row is the track. A fill grows from the origin to the value (or a
// colour ramp with a round handle, a grain-textured fill, a fill in one hue), marks sit
// inside the row, the label is at the left and the readout at the right, and the pointer
// sets the value wherever it presses. Shift drags finely, the command modifier snaps to
// the marks, a double click restores the default; a chip beside the readout names the
// mode. A switch may ride at the row's left edge and a curation heart at its right end.
//
// Per frame: the row is allocated, the marks built, the pointer applied (`slider_drag`),
// then everything painted. The drag's anchor lives in the toolkit's memory under the
// row's id with "rate-anchor"; nothing else outlives the frame.
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sidebar/widgets/slider_model.hpp"
#include "sidebar/widgets/track.hpp"
#include "sidebar/widgets/value.hpp"
#include "ui/kit/painter.hpp"
#include "ui/kit/response.hpp"
#include "ui/kit/ui.hpp"

namespace talvane::sidebar::widgets::slider {

namespace kit = ui::kit;

inline constexpr std::uint8_t kSwitchOff = 0, kSwitchOn = 1, kNoSwitch = 2;
inline constexpr std::uint8_t kNoHeart = 0, kHeartEmpty = 1, kHeartFilled = 2;

struct Slider {
  float& value;
  std::optional<float> default_value;  // a double click restores it
  std::optional<float> origin;         // where the fill starts
  std::optional<float> step;           // above 0: a plain drag rounds to it
  SliderScale scale;
  float min = 0.0f;
  float max = 1.0f;
  value::ValueFormat format;  // the readout
  std::string_view label;
  std::string_view prefix;          // empty for none; the label then reads "{prefix} · {label}"
  std::optional<std::string> note;  // inert: faded, hover only, the note as readout
  std::optional<std::string> chip;  // the chip's text while no drag mode is active
  std::optional<std::string> readout;
  track::TrackGround track;
  std::uint32_t ticks = 0;  // intervals the generated marks aim at
  bool bipolar = false;     // without an origin the fill starts at 0
  std::uint8_t riding_switch = kNoSwitch;
  std::uint8_t heart = kNoHeart;
};

struct SliderResponse {
  kit::Response response;  // the row's, marked changed when the value moved
  bool switch_toggled = false;
  std::optional<kit::Rect> heart;  // where the heart is, when one is shown
};

SliderResponse show(Slider& slider, kit::Ui& ui);

// Applies this frame's pointer on `row` to `value` over `track`, with the anchor of a
// rate drag under the row's id and "rate-anchor"; writes the value only when it moves.
DragResult slider_drag(kit::Ui& ui, const kit::Response& row, kit::Rect track, float& value, const DragSpec& spec);

// The chip's width: the text at the `chip` size (0 when empty) plus 2 x slider_chip_pad_x.
float chip_width(kit::Ui& ui, std::string_view text);

// --- the painted parts, as data

// The readout: the note, else the given readout, else the value formatted, with one more
// decimal while dragging finely (a percentage stays whole).
std::string readout_text(const Slider& slider, DragMode mode);

// Where the marks may go and what they must keep clear of.
struct MarkPlacement {
  float track_left = 0.0f;
  float track_width = 0.0f;
  float middle = 0.0f;  // the row's vertical centre
  float puck_height = 24.0f;
  bool ramp = false;
  float handle_x = 0.0f;  // ramp tracks
  float label_end = -INFINITY;
  float readout_left = INFINITY;  // the chip's left end when there is a chip
  bool snap = false;
  float fill_lo = 0.0f;  // fractions
  float fill_hi = 0.0f;
};

struct MarkShape {
  kit::Rect rect;
  kit::CornerRadius radius;
  kit::Color32 colour;
};

// The marks drawn, in list order: only fractions 0.005 to 0.995, one per 0.015, clear of
// the label and the readout (on a ramp, those near the handle shorten instead).
std::vector<MarkShape> place_marks(const std::vector<Mark>& marks, const MarkPlacement& placement);

struct FillShape {
  kit::Rect rect;
  kit::CornerRadius radius;
  kit::Color32 colour;
};
// The fill from fraction lo to hi across the row, none when 0.5 point wide or less; a
// corner is rounded only where the fill reaches the track's end at the row's edge.
std::optional<FillShape> fill_shape(const Slider& slider, kit::Rect row, kit::Rect track, float lo, float hi);

// The grain texture from `left` to `right` over the row: one mesh of square cells of
// slider_cell_px device pixels (at least one), stronger towards the value.
kit::Mesh grain_mesh(float left, float right, kit::Rect row, float pixels_per_point);

}  // namespace talvane::sidebar::widgets::slider
