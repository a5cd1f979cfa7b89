/*
 * Turns a control's description into a pinned value, and runs the chip that a pinned slider is
 * shown as. The lookup finds the control in its module's list and copies out what a title bar
 * needs. The chip passes its pointer input to the slider's own drag code, which edits the caller's
 * value through a reference, and then paints from that value, so text and fill show the change in
 * the same frame. The width calculation uses the fonts and paddings that the painting uses, so the
 * two have to change together.
 */
#include "sidebar/widgets/pin.hpp"

#include <algorithm>
#include <cmath>

#include "sidebar/modules/module.hpp"
#include "sidebar/text/text_layout.hpp"
#include "sidebar/theme/tokens.hpp"
#include "sidebar/widgets/common.hpp"
#include "sidebar/widgets/slider.hpp"

namespace talvane::sidebar::widgets::pin {

namespace {

using theme::Fonts;
using theme::Metrics;

kit::FontId value_font() { return {theme::font(&Fonts::readout), text::inter_tight_medium()}; }
kit::FontId label_font() { return kit::FontId::proportional(theme::font(&Fonts::note)); }

}  // namespace

PinnedSlider pinned_slider(const controls::ControlSpec& spec) {
  const controls::SliderSpec& s = spec.slider;
  // The initialisers follow the member order of PinnedSlider. Several neighbours are plain floats
  // (value, min, max), so a swapped pair would still compile.
  return PinnedSlider{spec.default_value,
                      s.step,
                      s.scale,
                      value::slider_format(s),
                      std::string(s.short_name.value_or(s.label)),
                      spec.value,
                      s.min,
                      s.max,
                      spec.id};
}

std::optional<PinnedValue> pinned_value(ControlId id,
                                        const std::map<settings::ModuleId, std::vector<controls::ControlSpec>>& specs) {
  // Answered before the lookup, so the reset-all entry needs no module list.
  if (id.is_reset_all()) return PinnedResetAll{.id = id};
  const auto list = specs.find(id.module_id());
  if (list == specs.end()) return std::nullopt;
  const auto spec = std::find_if(list->second.begin(), list->second.end(),
                                 [&](const controls::ControlSpec& s) { return s.id == id; });
  if (spec == list->second.end()) return std::nullopt;
  switch (spec->kind) {
    case controls::SpecKind::Slider: return pinned_slider(*spec);
    case controls::SpecKind::Switch: return PinnedSwitch{std::string(spec->label), spec->id, spec->state};
    case controls::SpecKind::Choice:
      // A choice with nothing selected is reported as its first option, index 0.
      return PinnedChoice{std::string(spec->label),
                          std::vector<std::string>(spec->options.begin(), spec->options.end()),
                          spec->selected.value_or(0), spec->id};
    default: return std::nullopt;
  }
}

kit::Response show_at(const PinView& view, kit::Ui& ui, kit::Rect rect) {
  const kit::Id id = view.id ? *view.id : ui.next_auto_id();
  // Only the part of the chip inside the clip takes the pointer; the response gets the whole
  // rectangle back once the drag has run.
  kit::Response r = ui.interact(rect.intersect(ui.clip_rect()), id, kit::Sense::click_and_drag());
  const float travel = theme::metric(&Metrics::pin_travel);
  // The drag is given a track pin_travel wide whatever the chip's own width, so a short chip and a
  // long one change their values at the same rate.
  const kit::Rect track = kit::Rect::from_center_size(rect.center(), {travel, rect.height()});
  slider::DragSpec spec = slider::DragSpec::over(view.scale, view.min, view.max, view.step, view.default_value);
  spec.relative = true;
  const slider::DragResult drag = slider::slider_drag(ui, r, track, view.value, spec);
  if (drag.changed) r.mark_changed();
  r.rect = rect;
  if (r.hovered) ui.ctx().set_cursor_icon(kit::CursorIcon::ResizeHorizontal);
  // The drag has already run here, so a chip outside the clip skips only its painting.
  if (!rect.intersect(ui.clip_rect()).is_positive()) return r;

  kit::Painter& p = ui.painter();
  const kit::CornerRadius radius =
      kit::CornerRadius::from_points(view.radius.value_or(theme::metric(&Metrics::pin_radius)));
  p.rect_filled(rect, radius, gray_by_palette(0xe9, 0x26));
  if (view.fill) {
    const float f = slider::fraction(view.scale, view.min, view.max, view.value);
    const float right = rect.min.x + rect.width() * f;
    // The fill's right corners are rounded only within half a point of the chip's end. On an
    // 80-point chip a fraction of 0.99 leaves 0.8 points and square corners, while 0.995 leaves
    // 0.4 and takes the chip's radius.
    const bool full = rect.max.x - right <= 0.5f;
    p.rect_filled({rect.min, {right, rect.max.y}},
                  {radius.nw, full ? radius.ne : std::uint8_t{0}, radius.sw, full ? radius.se : std::uint8_t{0}},
                  gray_by_palette(0xdc, 0x3d));
  }
  // A copy, so the extra decimal of a fine drag lasts for this frame's text only.
  value::ValueFormat format = view.format;
  if (drag.mode == slider::DragMode::Fine && !format.percent) ++format.decimals;
  const float pad = theme::metric(&Metrics::pin_pad_x);
  const float cy = rect.center().y;
  p.text({rect.max.x - pad, cy}, {kit::Align::Max, kit::Align::Center}, value::format(format, view.value), value_font(),
         gray_by_palette(0x00, 0xff));
  if (!view.label.empty())
    p.text({rect.min.x + pad, cy}, {kit::Align::Min, kit::Align::Center}, view.label, label_font(), text::muted_ink());
  return r;
}

float width(kit::Context& ctx, std::string_view label, const value::ValueFormat& format, float value) {
  const std::string text = value::format(format, value);
  const float label_w = label.empty() ? 0.0f : text::text_width(ctx, label, label_font());
  const float value_w = text.empty() ? 0.0f : text::text_width(ctx, text, value_font());
  return 2.0f * theme::metric(&Metrics::pin_pad_x) + label_w +
         (label.empty() ? 0.0f : theme::metric(&Metrics::pin_gap)) + value_w;
}

}  // namespace talvane::sidebar::widgets::pin
