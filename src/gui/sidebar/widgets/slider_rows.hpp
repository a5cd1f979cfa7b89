#pragma once
// Sliders built from a control's description: the slider arguments of a `SliderSpec`,
// the two painters the control layer's switch-slider rows run in their fading scope, and
// the dimmed slider of a control that does not apply in the current settings.
#include <cstdint>
#include <optional>
#include <string>

#include "sidebar/ctl.hpp"
#include "sidebar/widgets/slider.hpp"
#include "ui/kit/ui.hpp"

namespace talvane::sidebar::widgets::slider {

// The track the description names.
track::TrackGround track_ground(const controls::TrackPaint& paint);

// The slider of `spec` over `value` with `default_value`: the description's origin,
// step, scale, range, readout format (a whole percentage when it shows percent), label,
// prefix, track and ticks; bipolar when it shows a plus sign. No note, chip, readout,
// riding switch or heart.
Slider from_spec(const controls::SliderSpec& spec, float& value, float default_value);

// Both fade `area` by `fade` held to 0..1 (a factor that is not finite fades nothing),
// then show the slider. The plain row carries the riding switch's state (0 off, 1 on,
// 2 none); the labelled one always shows the switch on, with its chip and readout texts.
SliderResponse dim_slider_row(kit::Ui& area, float fade, const controls::SliderSpec& spec, float& value,
                              float default_value, std::uint8_t riding_switch);
SliderResponse dim_slider_row_labelled(kit::Ui& area, float fade, const controls::SliderSpec& spec, float& value,
                                       float default_value, std::optional<std::string> chip,
                                       std::optional<std::string> readout);

// The slider of a control that does not apply: over a copy of `value`, so nothing the
// row does reaches the setting, with `note` in place of the readout. The caller opens the
// faded, disabled scope it is drawn in.
SliderResponse dimmed_slider(kit::Ui& area, const controls::SliderSpec& spec, std::string note, float value,
                             float default_value);

}  // namespace talvane::sidebar::widgets::slider
