/*
 * Measures and paints a rounded button that can also show progress, a wash of accent colour or a
 * job counter at its right end. `width` gives the room a pill asks for, and `show` handles input
 * in the rectangle it is given, then paints in layers: ground, fill, click flash, icon and label,
 * and last the job section. The time of a click is kept in the context's memory under the pill's
 * id, which lets the flash fade over later frames. Measuring and painting use the same font and
 * metrics, so a spacing change has to be made in both.
 */
#include "sidebar/widgets/pill.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "sidebar/icons/icons.hpp"
#include "sidebar/text/text_layout.hpp"
#include "sidebar/theme/tokens.hpp"
#include "sidebar/widgets/common.hpp"
#include "ui/kit/focus.hpp"

namespace talvane::sidebar::widgets::pill {

namespace {

using theme::Metrics;

constexpr double kFlashSeconds = 0.35;

// The input time of a pill's last click.
struct PillClick {
  double time = 0.0;
};

kit::FontId pill_font() { return {theme::font(&theme::Fonts::note), text::inter_tight_medium()}; }

float text_w(kit::Ui& ui, std::string_view text) {
  return text.empty() ? 0.0f : text::text_width(ui.ctx(), text, pill_font());
}

// Replaces the colour's alpha rather than scaling it.
kit::Color32 at_alpha(kit::Color32 c, std::uint8_t alpha) {
  return kit::Color32::from_rgba_unmultiplied(c.r, c.g, c.b, alpha);
}

}  // namespace

// The index counts from zero: index 2 of 7 reads "3 / 7".
std::string job_text(const PillJob& job) { return fmt::format("{} / {}", job.index + 1, job.total); }

// Zero without a job, which puts the section's left edge in `show` on the pill's right edge. The
// sum mirrors the offsets used to paint the section there.
float job_w(const Pill& pill, kit::Ui& ui) {
  if (!pill.job) return 0.0f;
  return 2.0f * theme::metric(&Metrics::pill_job_pad) + theme::metric(&Metrics::pill_job_icon) +
         theme::metric(&Metrics::pill_job_gap) + text_w(ui, job_text(*pill.job));
}

float width(const Pill& pill, kit::Ui& ui) {
  // A fixed width is final: label, icon and job add nothing to it.
  if (pill.fixed_width) return *pill.fixed_width;
  float w = text_w(ui, pill.label) + 2.0f * theme::metric(&Metrics::pill_pad_x);
  if (!pill.icon.empty()) w += theme::metric(&Metrics::pill_icon) + theme::metric(&Metrics::pill_icon_gap);
  return w + job_w(pill, ui);
}

// Solid is tested first, so on a solid pill the accent matters only while pressed. An accent pill
// ignores hover and press, but changes its ground while progress runs without a job, since `show`
// lays the fill over it.
Colours colours(const Pill& pill, bool hovered, bool pressed) {
  const kit::Color32 ink = kit::Color32::from_gray(0x1a);
  if (pill.solid) {
    if (!hovered && !pressed) return {gray_by_palette(0x1a, 0xe5), gray_by_palette(0xff, 0x17)};
    return {gray_by_palette(0x1a, 0xf0), pressed && pill.accent ? ink : gray_by_palette(0xff, 0x17)};
  }
  if (pill.accent) return {pill.progress && !pill.job ? ACCENT()[1] : accent(), ink};
  if (pressed) return {gray_by_palette(0xff, 0x4d), gray_by_palette(0x1a, 0xf0)};
  if (hovered) return {gray_by_palette(0xe4, 0x30), gray_by_palette(0x1a, 0xf0)};
  return {gray_by_palette(0xe9, 0x26), gray_by_palette(0x1a, 0xd4)};
}

// Falls in a straight line from 1 at the click to 0 after 0.35 seconds: 0.07 seconds after it, 1 -
// 0.2 = 0.8. The clamp holds it at 0 from then on.
float flash(std::optional<double> clicked_at, double now) {
  if (!clicked_at) return 0.0f;
  return std::clamp(static_cast<float>(1.0 - (now - *clicked_at) / kFlashSeconds), 0.0f, 1.0f);
}

kit::Response show(const Pill& pill, kit::Ui& ui, kit::Rect rect) {
  kit::Context& ctx = ui.ctx();
  // The label is part of the id, so a pill whose label changes does not inherit the flash of an
  // earlier click.
  const kit::Id id = ui.make_id("pill").with(pill.label);
  const kit::FocusResponse focus = kit::interact_focusable(ui, rect, id);
  kit::Response r = focus.response;
  // Stored before it is read back below, so the flash starts in the very frame of the click.
  if (r.clicked) ctx.memory().insert_temp(id, PillClick{ctx.time()});
  const auto clicked_at = ctx.memory().get_temp<PillClick>(id);
  const float bright = flash(clicked_at ? std::optional<double>(clicked_at->time) : std::nullopt, ctx.time());
  // Keeps frames coming until the fade ends; without it the flash could stand still until the next
  // input.
  if (bright > 0.0f) ctx.request_repaint();

  // The border between the pill's main part and its job section; fill, flash and label are laid
  // out to the left of it.
  const float m = rect.max.x - job_w(pill, ui);
  const auto radius =
      kit::CornerRadius::same(static_cast<std::uint8_t>(std::clamp(rect.height() / 2.0f, 0.0f, 255.0f)));
  // The keyboard's focus shows as the pointer's hover does.
  Colours c = colours(pill, r.hovered || focus.has_focus, r.is_pointer_button_down_on);
  kit::Painter& p = ui.painter();
  p.rect_filled(rect, radius, c.ground);

  float strength = 0.0f, fraction = 0.0f;
  // Progress without a job fills part of the pill at full strength; with neither, the wash tints
  // its whole width. With a job nothing is filled here, as the progress belongs to the job
  // section.
  if (pill.progress && !pill.job) {
    strength = 1.0f;
    fraction = *pill.progress;
  } else if (!pill.progress && !pill.job) {
    strength = pill.wash;
    fraction = 1.0f;
  }
  if (strength > 0.0f && fraction > 0.0f) {
    // On a pill from x = 100 to 300, a fraction of 0.25 ends the fill at 150. The full rounded
    // shape is drawn through a clip, so the left corners stay round and the advancing edge is
    // straight.
    const float right = rect.min.x + std::min(fraction, 1.0f) * (m - rect.min.x);
    p.with_clip_rect({rect.min, {right, rect.max.y}})
        .rect_filled(rect, radius, chromatic_accent().gamma_multiply(std::min(strength, 1.0f)));
    // Changes the text colour before icon and label are drawn, so they use dark ink once the
    // accent covers the ground by more than half.
    if (strength > 0.5f) c.text = kit::Color32::from_gray(0x1a);
  }
  if (clicked_at && bright > 0.0f) {
    // Four equal premultiplied channels make a translucent white, at most 60 of 255 at the moment
    // of the click.
    const auto a = static_cast<std::uint8_t>(std::clamp(60.0f * bright, 0.0f, 255.0f));
    p.rect_filled({rect.min, {m, rect.max.y}}, radius, kit::Color32::from_rgba_premultiplied(a, a, a, a));
  }

  const float cy = rect.center().y;
  const float icon = theme::metric(&Metrics::pill_icon);
  // A pill of fixed width shows only its icon, centred, and never its label.
  if (pill.fixed_width) {
    if (!pill.icon.empty())
      icons::paint_icon(ui, kit::Rect::from_center_size({(rect.min.x + m) / 2.0f, cy}, {icon, icon}), pill.icon, c.text,
                        false);
    return r;
  }
  const float w = text_w(ui, pill.label);
  const kit::Align2 left_centre{kit::Align::Min, kit::Align::Center};
  if (!pill.icon.empty()) {
    const float gap = theme::metric(&Metrics::pill_icon_gap);
    // Centres icon, gap and label as one group: with 100 points of room, a 12-point icon, a gap of
    // 4 and a 44-point label, it starts at 20.
    const float start = (rect.min.x + m) / 2.0f - (icon + gap + w) / 2.0f;
    icons::paint_icon(ui, {{start, cy - icon / 2.0f}, {start + icon, cy + icon / 2.0f}}, pill.icon, c.text, false);
    if (!pill.label.empty()) p.text({start + icon + gap, cy}, left_centre, pill.label, pill_font(), c.text);
  } else if (!pill.label.empty()) {
    p.text({(rect.min.x + m) / 2.0f - w / 2.0f, cy}, left_centre, pill.label, pill_font(), c.text);
  }

  if (pill.job) {
    // Clipping the whole pill's shape keeps the section's right corners round and its left edge
    // straight.
    const kit::Painter section = p.with_clip_rect({{m, rect.min.y}, rect.max});
    section.rect_filled(rect, radius, at_alpha(c.text, 40));
    // A job without progress counts as 0 and draws no fill.
    const float done = std::clamp(pill.progress.value_or(0.0f), 0.0f, 1.0f);
    if (done > 0.0f)
      section.with_clip_rect({{m, rect.min.y}, {m + done * (rect.max.x - m), rect.max.y}})
          .rect_filled(rect, radius, at_alpha(c.text, 25));
    p.rect_filled({{m, rect.min.y}, {m + 1.0f, rect.max.y}}, {}, at_alpha(c.text, 56));
    const float pad = theme::metric(&Metrics::pill_job_pad), job_icon = theme::metric(&Metrics::pill_job_icon);
    icons::paint_icon(ui, {{m + pad, cy - job_icon / 2.0f}, {m + pad + job_icon, cy + job_icon / 2.0f}},
                      "arrow-line-down", c.text, false);
    p.text({m + pad + job_icon + theme::metric(&Metrics::pill_job_gap), cy}, left_centre, job_text(*pill.job),
           pill_font(), c.text);
  }
  return r;
}

}  // namespace talvane::sidebar::widgets::pill
