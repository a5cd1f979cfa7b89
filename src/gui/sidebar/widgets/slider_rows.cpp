/*
 * Builds a `Slider` from a control's spec and shows it, in row variants that differ in fading,
 * switch, chip, readout and note. Each goes through `from_spec`, which takes its track from
 * `track_ground`, then sets its own extras and calls `show`. The variants that take a factor dim
 * the area first, since the opacity has to be in place before the row is painted.
 */
#include "sidebar/widgets/slider_rows.hpp"

#include <algorithm>
#include <cmath>

namespace talvane::sidebar::widgets::slider {

namespace {

void fade(kit::Ui& area, float factor) {
  // A factor of NaN or infinity leaves the opacity as it is; 1.5 counts as 1.
  if (std::isfinite(factor)) area.multiply_opacity(std::clamp(factor, 0.0f, 1.0f));
}

}  // namespace

track::TrackGround track_ground(const controls::TrackPaint& paint) {
  using controls::TrackPaintKind;
  track::TrackGround g;
  switch (paint.kind) {
    case TrackPaintKind::Plain: break;
    case TrackPaintKind::ColourRamp:
      g.kind = track::TrackKind::Ramp;
      // The number is carried over as it stands, so both sides must number their ramps alike.
      g.ramp = static_cast<track::RampKind>(paint.ramp);
      g.parameter = paint.hue;
      break;
    case TrackPaintKind::GrainTexture: g.kind = track::TrackKind::Grain; break;
    case TrackPaintKind::Hue:
      g.kind = track::TrackKind::Hue;
      g.hue = paint.hue;
      break;
    case TrackPaintKind::Blend:
      g.kind = track::TrackKind::Pair;
      g.pair = paint.blend;
      break;
  }
  return g;
}

Slider from_spec(const controls::SliderSpec& spec, float& value, float default_value) {
  // `value` is bound by reference, and label and prefix are views: what they refer to must outlive
  // the `show` call.
  return Slider{.value = value,
                .default_value = default_value,
                .origin = spec.origin,
                .step = spec.step,
                .scale = spec.scale,
                .min = spec.min,
                .max = spec.max,
                .format = value::slider_format(spec),
                .label = spec.label,
                .prefix = spec.prefix,
                .track = track_ground(spec.track),
                .ticks = spec.marks,
                .bipolar = spec.signed_readout};
}

SliderResponse dim_slider_row(kit::Ui& area, float factor, const controls::SliderSpec& spec, float& value,
                              float default_value, std::uint8_t riding_switch) {
  fade(area, factor);
  Slider s = from_spec(spec, value, default_value);
  s.riding_switch = riding_switch;
  return show(s, area);
}

SliderResponse dim_slider_row_labelled(kit::Ui& area, float factor, const controls::SliderSpec& spec, float& value,
                                       float default_value, std::optional<std::string> chip,
                                       std::optional<std::string> readout) {
  fade(area, factor);
  Slider s = from_spec(spec, value, default_value);
  s.chip = std::move(chip);
  s.readout = std::move(readout);
  s.riding_switch = kSwitchOn;
  return show(s, area);
}

SliderResponse dimmed_slider(kit::Ui& area, const controls::SliderSpec& spec, std::string note, float value,
                             float default_value) {
  // `value` is this function's own copy, so the caller's setting cannot be changed through this
  // row.
  Slider s = from_spec(spec, value, default_value);
  s.note = std::move(note);
  return show(s, area);
}

}  // namespace talvane::sidebar::widgets::slider
