/*
 * Measures a modal card, then paints it and takes its input, one frame at a time. `layout` settles
 * the card's rectangle and the height left to scroll in; `show` draws from that result, and a
 * click comes back as a button index. Sizes come from theme tokens read anew at each call, so a
 * layout belongs to the frame and spec it was measured for. The scroll offset lives in the
 * context's memory under the title, so two cards with one title would share it.
 */
#include "sidebar/dialog/dialog.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "sidebar/menu/menu.hpp"
#include "sidebar/theme/theme_choice.hpp"
#include "sidebar/theme/tokens.hpp"
#include "sidebar/widgets/card_ground.hpp"
#include "sidebar/widgets/common.hpp"
#include "ui/kit/focus.hpp"
#include "ui/kit/panels.hpp"

namespace talvane::sidebar::dialog {

namespace {

using theme::Fonts;
using theme::Metrics;
using widgets::by_palette;
using widgets::gray_by_palette;

float m(float Metrics::*token) { return theme::metric(token); }

// How far one wheel notch scrolls the body (the toolkit's wheel, read directly).
constexpr float kWheelStep = 40.0f;

kit::FontId medium_note() { return {theme::font(&Fonts::note), text::inter_tight_medium()}; }
kit::Color32 card_fill() { return gray_by_palette(0xff, 0x17); }
kit::Color32 row_fill() { return gray_by_palette(0xf5, 0x1f); }

// `p` lies above the visible part once scrolled. The steps here must add up to `content_h` in
// `layout`: the paragraph's height, then a gap and a row for each fact, the first included. If the
// two sums part, scrolling ends too early or too late.
void detail_rows(kit::Ui& ui, kit::Vec2 p, const DialogSpec& spec, const DialogLayout& lay) {
  if (!spec.body.empty()) ui.painter().galley(p, *lay.body);
  const float pad = m(&Metrics::dialog_row_pad_x);
  const kit::CornerRadius r = kit::CornerRadius::from_points(m(&Metrics::dialog_row_r));
  float y = p.y + (spec.body.empty() ? 0.0f : lay.body->size().y);
  for (const DialogFact& fact : spec.facts) {
    y += m(&Metrics::dialog_gap);
    const kit::Rect row{{p.x, y}, {p.x + lay.wrap, y + row_h()}};
    ui.painter().rect_filled(row, r, row_fill());
    const float cy = row.center().y;
    ui.painter().text({p.x + pad, cy}, {kit::Align::Min, kit::Align::Center}, fact.label,
                      kit::FontId::proportional(theme::font(&Fonts::note)), gray_by_palette(0x5c, 0x8a));
    ui.painter().text({p.x + lay.wrap - pad, cy}, {kit::Align::Max, kit::Align::Center}, fact.value, medium_note(),
                      text::ink());
    y += row_h();
  }
}

// The scrolling part: its offset kept under ("dialog-scroll", title), moved by the wheel
// while the pointer is over it; the content fades into the card where it is cut off.
void body(kit::Ui& area, const DialogSpec& spec, const DialogLayout& lay) {
  const kit::Rect c = lay.card;
  const float pad = m(&Metrics::dialog_pad);
  const kit::Rect rect{{c.min.x + pad, c.min.y + lay.head}, {c.max.x - pad, c.min.y + lay.head + lay.scroll_h}};
  kit::Ui inner = area.child(rect, kit::Layout::top_down());
  // Rows beyond either end are still painted, so this clip keeps them off the title and the
  // buttons.
  inner.set_clip_rect(rect.intersect(area.clip_rect()));
  const kit::Id scroll_id = kit::Id::from("dialog-scroll").with(spec.title);
  float& offset = area.ctx().memory().get_temp_mut_or(scroll_id, 0.0f);
  const kit::PointerFrame& in = area.ctx().pointer();
  if (in.pos && rect.contains(*in.pos)) offset -= ImGui::GetIO().MouseWheel * kWheelStep;
  // Clamped in each frame, wheel or not, since the stored offset may date from taller content or a
  // smaller screen. With 500 points of content in a part of 410 the limit is 90, so three notches
  // down from the top give 40, 80 and 90.
  offset = std::clamp(offset, 0.0f, std::max(lay.content_h - lay.scroll_h, 0.0f));
  detail_rows(inner, {rect.min.x, rect.min.y - offset}, spec, lay);

  // The half point absorbs rounding: `scroll_h` comes from adding and then subtracting the fixed
  // parts, so it can fall slightly short of content that fits.
  if (lay.content_h - 0.5f > lay.scroll_h)
    widgets::paint_fade(inner.painter(), {{rect.min.x, rect.max.y - m(&Metrics::dialog_gap)}, rect.max}, card_fill(),
                        false);
}

// Input comes first because the hover state picks the colours. The id holds the title and the
// index, not the label, so a label may change while the card is open.
void button(kit::Ui& area, kit::Rect rect, const DialogSpec& spec, std::size_t k, std::optional<std::size_t>& result) {
  const DialogButton& b = spec.buttons[k];
  const kit::CornerRadius radius = kit::CornerRadius::from_points(m(&Metrics::dialog_button_r));
  // Tab reaches the buttons in reading order; Enter or Space on the focused one clicks it.
  const kit::Response r =
      kit::interact_focusable(area, rect, area.id().with("dialog-btn").with(spec.title).with(k), radius).response;
  const kit::Painter& p = area.painter();
  const bool neutral = theme::NEUTRAL_ACCENT.load();
  const kit::Vec2 centre = rect.center();
  const kit::FontId font = medium_note();
  if (b.primary && spec.progress) {
    p.rect_filled(rect, radius, gray_by_palette(0xf5, 0x1f));
    // A fraction of 0.25 on a button 120 wide starting at x = 100 puts the split at 130. The fill
    // is painted at full size and clipped there, which keeps its round ends, and the label is
    // painted once for each side, so a letter on the border changes colour partway.
    const float split = rect.min.x + rect.width() * std::clamp(*spec.progress, 0.0f, 1.0f);
    const kit::Rect done{rect.min, {split, rect.max.y}};
    p.with_clip_rect(done).rect_filled(rect, radius, widgets::chromatic_accent());
    p.with_clip_rect(done).text(centre, {kit::Align::Center, kit::Align::Center}, b.label, font,
                                kit::Color32::from_gray(0x1a));
    p.with_clip_rect({{split, rect.min.y}, rect.max})
        .text(centre, {kit::Align::Center, kit::Align::Center}, b.label, font, text::ink());
  } else {
    kit::Color32 ground;
    if (b.primary)
      ground = r.hovered ? widgets::ACCENT()[neutral ? 4 : 1] : widgets::accent();
    else
      ground = r.hovered ? gray_by_palette(0xe4, 0x30) : gray_by_palette(0xf0, 0x26);
    p.rect_filled(rect, radius, ground);
    p.text(centre, {kit::Align::Center, kit::Align::Center}, b.label, font,
           b.primary ? kit::Color32::from_gray(0x1a) : text::muted_ink());
  }
  if (r.hovered) area.ctx().set_cursor_icon(kit::CursorIcon::PointingHand);
  if (r.clicked) result = k;
}

}  // namespace

float row_h() { return 2.0f * m(&Metrics::dialog_row_pad_y) + 1.2f * theme::font(&Fonts::note); }
float button_inset() { return m(&Metrics::dialog_radius) - m(&Metrics::dialog_button_h) / 2.0f; }
float title_h() { return 1.2f * theme::font(&Fonts::dialog_title); }

// Works from the width down: the width sets the wrap, the wrap sets the paragraph's height, and
// the heights decide whether the content has to scroll.
DialogLayout layout(kit::Context& ctx, kit::Rect screen, const DialogSpec& spec) {
  DialogLayout lay;
  const float pad = m(&Metrics::dialog_pad);
  const float gap = m(&Metrics::dialog_gap);
  // The card narrows with a small screen, and its text narrows with it: wrapped at the
  // card's own width, nothing is cut at its right edge.
  const float w = std::min(m(&Metrics::dialog_width), screen.width() - 2.0f * pad);
  lay.wrap = std::max(w - 2.0f * pad, 1.0f);
  lay.body = text::galley_muted_wrapped(ctx, spec.body, lay.wrap);
  // An empty paragraph counts as no height, whatever its galley measures; `detail_rows` makes the
  // same choice.
  const float b = spec.body.empty() ? 0.0f : lay.body->size().y;
  const bool buttons = !spec.buttons.empty();
  lay.button_h = buttons ? m(&Metrics::dialog_button_h) : 0.0f;
  lay.foot = buttons ? button_inset() : pad;
  lay.head = pad + title_h() + gap;
  lay.content_h = b + static_cast<float>(spec.facts.size()) * (gap + row_h());
  const float fixed = gap + lay.head + lay.button_h + lay.foot;
  // With 150 of fixed parts, 500 of content, a screen 600 high and a pad of 20, the content asks
  // for 650 and the screen allows 560, so the card is 560 high and 410 is left to scroll in. On a
  // very low screen the inner maximum wins and the card may pass the screen's edges.
  const float h = std::min(lay.content_h + fixed, std::max(screen.height() - 2.0f * pad, row_h() + fixed));
  lay.card = kit::Rect::from_center_size(screen.center(), {w, h});
  lay.scroll_h = std::max(h - fixed, 0.0f);
  return lay;
}

std::vector<kit::Rect> button_rects(kit::Context& ctx, const DialogSpec& spec, kit::Rect card) {
  std::vector<kit::Rect> out(spec.buttons.size());
  const float inset = button_inset();
  const float bottom = card.max.y - inset;
  const float top = bottom - m(&Metrics::dialog_button_h);
  float right = card.max.x - inset;
  // Runs backwards because the row is anchored at the right and the widths follow the labels. With
  // the card's right edge at 400, an inset of 12, a gap of 8 and widths of 80 and 100, the last
  // button spans 288 to 388 and the first 200 to 280.
  for (std::size_t k = spec.buttons.size(); k-- > 0;) {
    const std::string_view label = spec.buttons[k].label;
    const float text_w = label.empty() ? 0.0f : text::text_width(ctx, label, medium_note());
    const float w = text_w + 2.0f * m(&Metrics::dialog_button_pad_x);
    out[k] = {{right - w, top}, {right, bottom}};
    right -= w + m(&Metrics::dialog_gap);
  }
  return out;
}

// `lay` must have been measured for this `spec`, as the paragraph's galley and the scroll range
// are taken from it as they are. The result stays empty when no button was clicked.
std::optional<std::size_t> show(kit::Context& ctx, kit::Rect screen, const DialogSpec& spec, const DialogLayout& lay) {
  std::optional<std::size_t> result;
  const kit::Rect c = lay.card;
  // While the card is up, Tab starts at its buttons.
  const kit::LeadingFocus lead(ctx);
  kit::floating_area(ctx, kit::Id::from("dialog").with(spec.title), c, screen, [&](kit::Ui& area) {
    const kit::CornerRadius r = kit::CornerRadius::from_points(m(&Metrics::dialog_radius));
    menu::drop_shadow(area.painter(), c, r);
    area.painter().rect_filled(c, r, card_fill());
    area.painter().rect_stroke(c, r,
                               {1.0f, by_palette(kit::Color32::from_rgba_premultiplied(0, 0, 0, 8),
                                                 kit::Color32::from_rgba_premultiplied(6, 6, 6, 6))},
                               kit::StrokeKind::Inside);
    const float pad = m(&Metrics::dialog_pad);
    area.painter().text({c.min.x + pad, c.min.y + pad}, {kit::Align::Min, kit::Align::Min}, spec.title,
                        {theme::font(&Fonts::dialog_title), text::inter_tight_medium()}, text::ink());
    body(area, spec, lay);
    const std::vector<kit::Rect> rects = button_rects(ctx, spec, c);
    for (std::size_t k = 0; k < rects.size(); ++k) button(area, rects[k], spec, k, result);
    // The card takes every other press on it, after its buttons have taken theirs.
    const kit::Rect claim{{kit::round_to_32nd(c.min.x), kit::round_to_32nd(c.min.y)},
                          {kit::round_to_32nd(c.max.x), kit::round_to_32nd(c.max.y)}};
    area.interact(claim, area.id().with("card"), kit::Sense::click_and_drag());
  });
  return result;
}

std::optional<std::size_t> card(kit::Context& ctx, kit::Rect screen, const DialogSpec& spec) {
  return show(ctx, screen, spec, layout(ctx, screen, spec));
}

}  // namespace talvane::sidebar::dialog
