/*
 * Senses, animates and paints an on/off switch in three forms. `sense` takes an id and flips the
 * caller's value, then `draw` eases the animation kept under that id and paints the geometry and
 * colours worked out by `look`. `look` depends on its arguments and the theme alone, so a switch's
 * appearance can be computed without a ui. `sense` must run before `draw`, whose rectangle and
 * animation id come from the response.
 */
#include "sidebar/widgets/toggle.hpp"

#include <algorithm>
#include <cmath>

#include "sidebar/text/text_layout.hpp"
#include "sidebar/theme/tokens.hpp"
#include "sidebar/widgets/common.hpp"
#include "ui/kit/focus.hpp"

namespace talvane::sidebar::widgets::toggle {

namespace {

using theme::Metrics;

kit::FontId word_font() { return {theme::font(&theme::Fonts::note), text::inter_tight_medium()}; }

}  // namespace

// Named leaves the switch statement and uses the return below it, so the function returns
// dimensions whatever value it is given.
Dims dims(ToggleForm form) {
  switch (form) {
    case ToggleForm::Plain: return {theme::metric(&Metrics::switch_h), theme::metric(&Metrics::switch_knob)};
    case ToggleForm::List: return {theme::metric(&Metrics::switch_list_h), theme::metric(&Metrics::switch_list_knob)};
    case ToggleForm::Named: break;
  }
  return {theme::metric(&Metrics::switch_named_h), theme::metric(&Metrics::switch_named_knob)};
}

kit::Vec2 size() { return {theme::metric(&Metrics::switch_w), theme::metric(&Metrics::switch_h)}; }

kit::Vec2 measure(const Toggle& toggle, kit::Ui& ui) {
  switch (toggle.form) {
    case ToggleForm::Plain: return size();
    case ToggleForm::List: return {theme::metric(&Metrics::switch_list_w), theme::metric(&Metrics::switch_list_h)};
    case ToggleForm::Named: break;
  }
  // The word is measured in the same font `draw` uses; a different one would make the pill too
  // wide or let the word run into the knob.
  const float word = text::text_width(ui.ctx(), toggle.word, word_font());
  return {theme::metric(&Metrics::toggle_named_pad_l) + word + theme::metric(&Metrics::toggle_named_gap) +
              theme::metric(&Metrics::switch_named_knob) + theme::metric(&Metrics::toggle_named_pad_r),
          theme::metric(&Metrics::switch_named_h)};
}

// Starts fast and settles slowly: 0 gives 0, 0.5 gives 0.875 and 1 gives 1.
float ease_out_cubic(float x) {
  const float d = x - 1.0f;
  return 1.0f + d * d * d;
}

kit::Color32 mix(kit::Color32 a, kit::Color32 b, float t) {
  const float s = std::clamp(t, 0.0f, 1.0f);
  // The difference is taken in float because it is negative when the channel falls. From 0xc4
  // (196) to 0x1a (26) at 0.5 it gives 196 - 85 = 111.
  auto channel = [s](std::uint8_t from, std::uint8_t to) {
    return static_cast<std::uint8_t>(std::lround(from + (static_cast<float>(to) - from) * s));
  };
  return {channel(a.r, b.r), channel(a.g, b.g), channel(a.b, b.b), channel(a.a, b.a)};
}

Look look(ToggleForm form, kit::Rect rect, float t, bool value) {
  const auto [h, k] = dims(form);
  const float cy = rect.center().y;
  Look l;
  // The track takes its width from `rect` but its height from the form, centred, so a taller
  // rectangle does not stretch the switch.
  l.track = {{rect.min.x, cy - h / 2.0f}, {rect.max.x, cy + h / 2.0f}};
  l.track_radius = kit::CornerRadius::from_points(h / 2.0f);
  l.track_colour = mix(gray_by_palette(0xc4, 0x4f), gray_by_palette(0x1a, 0xe5), t);
  l.knob_colour = mix(gray_by_palette(0xf0, 0x8a), gray_by_palette(0xff, 0x17), t);
  l.knob_diameter = k;
  if (form == ToggleForm::Named) {
    // The named knob stays in place whatever `t` is; its colours alone show the change.
    l.knob_centre = {rect.max.x - theme::metric(&Metrics::toggle_named_pad_r) - k / 2.0f, cy};
    l.word_x = rect.min.x + theme::metric(&Metrics::toggle_named_pad_l);
    l.word_colour = value ? gray_by_palette(0xff, 0x17) : gray_by_palette(0x4a, 0xa3);
  } else {
    // The knob keeps the same margin at both ends as above and below. With a track 20 high, a knob
    // of 16 and a width of 36, the inset is 2 and the centre travels from 10 to 26.
    const float inset = (h - k) / 2.0f;
    l.knob_centre = {rect.min.x + inset + k / 2.0f + t * (rect.width() - k - 2.0f * inset), cy};
  }
  return l;
}

// The automatic id is taken before the interactive test, so turning a switch passive does not
// shift the ids of those after it. The flip writes through the `value` reference, which is why a
// const `Toggle` can change the caller's setting.
kit::Response sense(const Toggle& toggle, kit::Ui& ui, kit::Rect rect) {
  const kit::Id id = ui.next_auto_id();
  kit::Response r = toggle.interactive ? kit::interact_focusable(ui, rect, id).response
                                       : ui.interact(rect, id, kit::Sense::hover());
  if (toggle.interactive && r.clicked) {
    toggle.value = !toggle.value;
    r.mark_changed();
  }
  return r;
}

void draw(const Toggle& toggle, kit::Ui& ui, const kit::Response& response) {
  const kit::Rect rect = response.rect;
  if (!rect.intersect(ui.clip_rect()).is_positive()) return;
  // The clamp matters for the knob, whose position uses `t` directly; `mix` holds its own factor
  // to the range.
  const float t = std::clamp(ease_out_cubic(ui.ctx().animate_bool(response.id, toggle.value)), 0.0f, 1.0f);
  const Look l = look(toggle.form, rect, t, toggle.value);
  kit::Painter& p = ui.painter();
  p.rect_filled(l.track, l.track_radius, l.track_colour);
  if (toggle.form == ToggleForm::Named)
    p.text({l.word_x, l.track.center().y}, {kit::Align::Min, kit::Align::Center}, toggle.word, word_font(),
           l.word_colour);
  p.circle_filled(l.knob_centre, l.knob_diameter / 2.0f, l.knob_colour);
}

kit::Response paint(const Toggle& toggle, kit::Ui& ui, kit::Rect rect) {
  const kit::Response r = sense(toggle, ui, rect);
  draw(toggle, ui, r);
  return r;
}

}  // namespace talvane::sidebar::widgets::toggle
