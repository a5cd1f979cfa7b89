/*
 * Draws the column each frame and turns clicks and drags into changes of SidebarState. sections()
 * takes the limits from column_caps, draws the cards in a scroll area to learn their content
 * height, asks the dock for its natural height, and then has plan_column place the grips, the dock
 * and the sheet. cards() goes through card_slot() to card(), which draws a card folded or open and
 * toggles it on a click. Folds and drags are written after the affected part has been laid out, so
 * they show from the next frame, and `changed` marks that the state was touched.
 */
#include "sidebar/left/draw/left_column.hpp"

#include <algorithm>
#include <cmath>

#include "sidebar/icons/icons.hpp"
#include "sidebar/text/text_layout.hpp"
#include "sidebar/theme/theme_choice.hpp"
#include "sidebar/theme/tokens.hpp"
#include "sidebar/widgets/card_ground.hpp"
#include "sidebar/widgets/common.hpp"
#include "ui/kit/frame.hpp"
#include "ui/kit/scroll.hpp"

namespace talvane::sidebar::left {

namespace {

using theme::Fonts;
using theme::Metrics;
using widgets::by_palette;
using widgets::gray_by_palette;

kit::Color32 alpha_black(std::uint8_t a) { return kit::Color32::from_rgba_premultiplied(0, 0, 0, a); }
// White in premultiplied form has its channels equal to its alpha, so 36 gives (36, 36, 36, 36).
kit::Color32 alpha_white(std::uint8_t a) { return kit::Color32::from_rgba_premultiplied(a, a, a, a); }

kit::CornerRadius card_radius() { return kit::CornerRadius::from_points(std::trunc(theme::metric(&Metrics::left_card_r))); }

// A whole number of points, 0 for no number.
float whole(float points) { return std::isfinite(points) ? std::round(points) : 0.0f; }

// The set holds the folded cards, so an empty set means both are open.
bool folded(const SidebarState& state, LeftCard card) { return state.left_folded.contains(card); }

// Lays its parts out from both ends: the title starts 28 points after the padding, which is the
// 18-point icon and 10 of air, and the summary ends 10 points before the caret. Without a shot or
// counts the summary is empty and left out.
void folded_head(kit::Ui& ui, LeftCard card, const LeftColumnInputs& in) {
  const auto [head_h, pad] = theme::TOKENS.read([](const theme::Tokens& t) {
    return std::array<float, 2>{t.metric.left_head_h, t.metric.left_title_pad};
  });
  const kit::Rect r = ui.allocate_response({ui.available_size().x, head_h}, kit::Sense::hover()).rect;
  const float cy = r.center().y, x0 = r.min.x, x1 = r.max.x;
  const bool info = card == LeftCard::Info;
  icons::paint_icon(ui, kit::Rect::from_min_size({x0 + pad, cy - 9.0f}, {18.0f, 18.0f}), info ? "info" : "chart-line",
                    gray_by_palette(0x1a, 0xd4), false);
  ui.painter().text({x0 + pad + 28.0f, cy}, {kit::Align::Min, kit::Align::Center}, info ? "Info" : "Scopes",
                    {14.5f, text::inter_tight_medium()}, gray_by_palette(0x1a, 0xf0));
  const float caret_left = x1 - pad - 13.0f;
  icons::paint_icon(ui, kit::Rect::from_min_size({caret_left, cy - 6.5f}, {13.0f, 13.0f}), "caret-down",
                    gray_by_palette(0x5c, 0x8a), false);
  const std::string summary = info ? info_summary(in.shot) : scopes_summary(in.luma);
  if (!summary.empty())
    ui.painter().text({caret_left - 10.0f, cy}, {kit::Align::Max, kit::Align::Center}, summary,
                      kit::FontId::proportional(theme::font(&Fonts::readout)), gray_by_palette(0x5c, 0x8a));
}

// A framed card: the ground under `body`, the outline over it.
kit::Rect framed(kit::Ui& ui, const std::function<void(kit::Ui&)>& body) {
  kit::FrameStyle style;
  style.radius = card_radius();
  style.fill = gray_by_palette(0xff, 0x17);
  if (theme::LIGHT.load()) style.shadow = kit::Shadow{{0.0f, 1.0f}, 3.0f, 0.0f, alpha_black(13)};
  const kit::Rect r = kit::frame(ui, style, [&](kit::Ui& content) {
    content.set_item_spacing({0.0f, 0.0f});
    body(content);
  });
  widgets::card_outline(ui.painter(), r, style.radius);
  return r;
}

// The Info card's height follows from its content inside a frame, while the open Scopes card gets
// a fixed height and is painted straight into its rectangle. Either way the rectangle is known
// before the click band is placed on it.
void card(kit::Ui& ui, SidebarState& state, LeftCard which, const LeftColumnInputs& in) {
  kit::Rect rect;
  if (folded(state, which)) {
    rect = framed(ui, [&](kit::Ui& c) { folded_head(c, which, in); });
  } else if (which == LeftCard::Info) {
    const float top = whole(theme::metric(&Metrics::left_info_top));
    const float bottom = whole(theme::metric(&Metrics::left_info_bottom));
    rect = framed(ui, [&](kit::Ui& c) {
      c.allocate_space({c.available_size().x, top});
      info_body(c, in);
      c.allocate_space({c.available_size().x, bottom});
    });
  } else {
    rect = ui.allocate_space({ui.available_size().x, theme::metric(&Metrics::left_scope_h)});
    scopes_card(ui, rect, in);
  }
  // The click band is as tall as a folded head, whether the card is open or not, but no taller
  // than the card itself.
  const float head = std::min(theme::metric(&Metrics::left_head_h), rect.height());
  const kit::Rect fold{rect.min, {rect.max.x, rect.min.y + std::max(head, 0.0f)}};
  // The card's own value goes into the id, so the two fold bands are told apart.
  const kit::Id id = ui.id().with("fold").with(static_cast<std::uint64_t>(which));
  if (ui.interact(fold, id, kit::Sense::clicks()).clicked) {
    // erase() returns how many elements it removed; 0 means the card was open, so it is inserted.
    // One lookup thus serves both directions of the toggle.
    if (!state.left_folded.erase(which)) state.left_folded.insert(which);
    state.changed = true;
  }
}

void card_slot(kit::Ui& ui, float width, SidebarState& state, LeftCard which, const LeftColumnInputs& in) {
  ui.add_space(theme::on_grid(theme::metric(&Metrics::row_gap)));
  const kit::Rect avail = ui.available_rect();
  const float w = std::max(0.0f, width - 2.0f * theme::metric(&Metrics::row_gap));
  kit::Ui slot = ui.child({avail.min, {avail.min.x + w, avail.max.y}}, kit::Layout::top_down());
  slot.set_item_spacing({0.0f, 0.0f});
  card(slot, state, which, in);
  // Hands the space the card used back to the parent, whose remaining area gives the next card its
  // place and cards() its height. A rectangle with min beyond max is skipped.
  if (slot.min_rect().min.x <= slot.min_rect().max.x) ui.take(slot.min_rect());
}

}  // namespace

// Measures the height as the distance the top of the free area has moved, so the air around the
// cards is counted too. sections() uses it as the content height.
float cards(kit::Ui& ui, float width, SidebarState& state, const LeftColumnInputs& in) {
  ui.set_item_spacing({0.0f, 0.0f});
  const float top = ui.available_rect().min.y;
  for (const LeftCard which : {LeftCard::Info, LeftCard::Scopes}) {
    ui.add_space(theme::on_grid(theme::metric(&Metrics::row_gap)));
    card_slot(ui, width, state, which, in);
  }
  return ui.available_rect().min.y - top;
}

// The whole of `rect` reacts, though just a small centred bar is painted. A frame of dragging
// writes the target even when the pointer did not move, which turns an automatic height into a
// stored one.
bool grip(kit::Ui& ui, kit::Rect rect, std::optional<float>& target, std::string_view salt, float current,
          float largest) {
  const kit::Response r = ui.interact(rect, ui.id().with(salt), kit::Sense::drags());
  // The dragged test keeps the highlight and cursor while the pointer has left the narrow strip
  // during a drag.
  const bool active = r.hovered || r.dragged;
  if (active) ui.ctx().set_cursor_icon(kit::CursorIcon::ResizeVertical);
  bool wrote = false;
  if (r.dragged) {
    target = grip_height(current, r.drag_delta.y, largest);
    wrote = true;
  }
  const auto [w, thick] = theme::TOKENS.read([](const theme::Tokens& t) {
    return std::array<float, 2>{t.metric.left_grip_w, t.metric.left_grip_thick};
  });
  const kit::Color32 fill = active ? gray_by_palette(0x5c, 0x8a) : by_palette(alpha_black(36), alpha_white(36));
  ui.painter().rect_filled(kit::Rect::from_center_size(rect.center(), {w, thick}),
                           kit::CornerRadius::from_points(std::trunc(thick / 2.0f)), fill);
  return wrote;
}

LeftColumnLayout sections(kit::Ui& ui, kit::Rect column, SidebarState& state, const LeftColumnInputs& in,
                          const PresetsDock& dock) {
  // The bottom is raised to at least the top before rounding, so the height used below is not
  // negative.
  const kit::Rect col{{kit::round_to_32nd(column.min.x), kit::round_to_32nd(column.min.y)},
                      {kit::round_to_32nd(column.max.x), kit::round_to_32nd(std::max(column.max.y, column.min.y))}};
  const float width = col.width(), height = col.height();
  const ColumnCaps caps = column_caps(height, state.left_accordion);
  ui.allocate_rect(col, kit::Sense::hover());

  // Filled by the callback while the scroll area runs, so plan_column has to come after that
  // block.
  float content = 0.0f;
  {
    // With nothing stored, the cards are laid out in the full cap because their height is not
    // known yet. With a cap of 480 and content of 320, the area is 480 tall here, and the plan
    // then puts the grip at 320.
    const kit::Rect section{col.min, {col.max.x, col.min.y + caps.trial}};
    kit::Ui area(ui.ctx(), ui.make_id("left-sections"), section, kit::Layout::top_down(), ui.painter());
    area.set_item_spacing({0.0f, 0.0f});
    kit::vertical_scroll(area, area.make_id("scroll"), {},
                         [&](kit::Ui& body) { content = cards(body, width, state, in); });
    widgets::paint_scroll_fade(area.painter(), section);
  }
  const float gap = theme::metric(&Metrics::row_gap);
  // Without room dock_max would be 0 whatever the panel wants, so its height is not asked for.
  const float natural = caps.room > 0.0f ? dock.height(width - 2.0f * gap) : 0.0f;
  const ColumnPlan plan = plan_column(col, caps, state.left_accordion, state.left_presets, content, natural);
  // Passing the height shown, not the stored one, lets a drag start from where the grip is, even
  // if the height is automatic or the stored one was clamped.
  if (grip(ui, plan.first_grip, state.left_accordion, "left-grip", plan.section, caps.cap)) state.changed = true;

  LeftColumnLayout out;
  if (plan.dock > 0.0f) {
    kit::Ui area(ui.ctx(), ui.make_id("left-presets"), plan.dock_rect, kit::Layout::top_down(), ui.painter());
    area.set_item_spacing({0.0f, 0.0f});
    // Uses up the first of the two gaps that plan_column added to the natural height.
    area.add_space(gap);
    kit::Ui nested = area.child(area.available_rect(), kit::Layout::top_down());
    out.action = dock.draw(nested, width, plan.dock_rect);
  }
  // Drawn even when the dock is not, so a dock closed to 0 can be dragged open again as far as
  // dock_max allows.
  if (grip(ui, plan.second_grip, state.left_presets, "presets-grip", plan.dock, plan.dock_max)) state.changed = true;
  out.sheet = plan.sheet;
  return out;
}

}  // namespace talvane::sidebar::left
