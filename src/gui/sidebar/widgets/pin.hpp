#pragma once
// The pinned value chip: a slider pinned to a title bar, shown as a rounded chip with the
// control's label at the left and its value at the right. A chip has no track, so a drag
// anywhere on it changes the value at a rate (pin_travel points of travel cross the
// whole range, Shift 0.15 as far) and a double click restores the default. The drag's
// anchor is the slider's, under the chip's id, so a chip must keep its id from frame to
// frame while a drag lasts.
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "settings/module_id.hpp"
#include "sidebar/controls/control_id.hpp"
#include "sidebar/ctl.hpp"
#include "sidebar/widgets/slider_model.hpp"
#include "sidebar/widgets/value.hpp"
#include "ui/kit/id.hpp"
#include "ui/kit/response.hpp"
#include "ui/kit/ui.hpp"

namespace talvane::sidebar::widgets::pin {

namespace kit = ui::kit;
using controls::ControlId;
using controls::SliderScale;

// A pinned control resolved for display.
struct PinnedSlider {
  float default_value = 0.0f;
  std::optional<float> step;
  SliderScale scale;
  value::ValueFormat format;
  std::string label;  // the short label when there is one
  float value = 0.0f;
  float min = 0.0f;
  float max = 1.0f;
  ControlId id;
};
struct PinnedSwitch {
  std::string label;
  ControlId id;
  bool value = false;
};
struct PinnedChoice {
  std::string label;
  std::vector<std::string> options;
  std::uint64_t selected = 0;
  ControlId id;
};
struct PinnedResetAll {
  std::string icon = "arrow-counter-clockwise";
  std::string label = "Reset";
  ControlId id;
};
using PinnedValue = std::variant<PinnedSlider, PinnedSwitch, PinnedChoice, PinnedResetAll>;

// A slider's description as a pinned value: its short label when it has one.
PinnedSlider pinned_slider(const controls::ControlSpec& spec);
// The control's description among its module's (FilmStock, Selective and Colorize match
// on the module alone), as a pinned value; module 255 is the reset-all entry. None when
// the module has no list, no such control, or the control is of another kind.
std::optional<PinnedValue> pinned_value(ControlId id,
                                        const std::map<settings::ModuleId, std::vector<controls::ControlSpec>>& specs);

// What the chip is handed (from a PinnedSlider); `value` is edited in place.
struct PinView {
  std::optional<float> step;
  std::optional<float> default_value;
  SliderScale scale;
  value::ValueFormat format;
  std::string_view label;
  float min = 0.0f;
  float max = 1.0f;
  float& value;
  std::optional<float> radius;  // none: pin_radius
  std::optional<kit::Id> id;    // none: the region's next automatic id
  bool fill = false;            // shows the value's place in its range
};

// The chip over `rect`; the response is marked changed when the value moved.
kit::Response show_at(const PinView& view, kit::Ui& ui, kit::Rect rect);

// 2 x pin_pad_x + the label's width (at `note`) + pin_gap when there is a label + the
// value text's width (at `readout`, "InterTightMedium").
float width(kit::Context& ctx, std::string_view label, const value::ValueFormat& format, float value);

}  // namespace talvane::sidebar::widgets::pin
