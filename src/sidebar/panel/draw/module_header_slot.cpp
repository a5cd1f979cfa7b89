/*
 * Draws one module's header row and reports what the user did with it, leaving the change itself
 * to the caller. The icon and title are placed from the left, the buttons from the right edge
 * inward through one shared `right` position, and the whole strip is made clickable last. Clicks
 * come back as flags in the response, or as a queued command for the jump button.
 */
#include "sidebar/panel/draw/seams.hpp"

#include "sidebar/icons/icons.hpp"
#include "sidebar/panel/draw/card_body.hpp"
#include "sidebar/text/text_layout.hpp"
#include "sidebar/theme/tokens.hpp"
#include "sidebar/widgets/common.hpp"

namespace talvane::sidebar::panel {

namespace {

using theme::Metrics;

bool glyph_button(kit::Ui& ui, float& right, kit::Rect row, kit::Id id, std::string_view glyph) {
  const float side = theme::metric(&Metrics::header_icon);
  return right_glyph_button(ui, right, row, side, side, theme::metric(&Metrics::header_pad), id, glyph);
}

}  // namespace

bool right_glyph_button(kit::Ui& ui, float& right, kit::Rect row, float side, float glyph, float gap, kit::Id id,
                        std::string_view icon) {
  const float cy = row.center().y;
  const kit::Rect r{{right - side, cy - side / 2.0f}, {right, cy + side / 2.0f}};
  // Leaves `right` where the next button ends: from 300, a side of 16 and a gap of 8 give 276.
  right -= side + gap;
  // Only the part inside the clip rect takes clicks; the icon is still centred on the unclipped
  // rect.
  const kit::Response resp = ui.interact(r.intersect(ui.clip_rect()), id, kit::Sense::clicks());
  if (resp.hovered) ui.ctx().set_cursor_icon(kit::CursorIcon::PointingHand);
  icons::paint_icon(ui, kit::Rect::from_center_size(r.center(), {glyph, glyph}), icon,
                    resp.hovered ? text::ink() : text::muted_ink(), false);
  return resp.clicked;
}

HeadSlotResponse module_header_slot(kit::Ui& ui, const HeadSlotInput& in) {
  HeadSlotResponse out;
  const kit::Id id = kit::Id::from("head").with(static_cast<std::uint64_t>(in.row.id));
  const kit::Rect row = ui.allocate_space({ui.available_size().x, theme::metric(&Metrics::header_h)});
  out.header = {row.min.x, row.min.y, row.max.x, row.max.y};
  const float pad = theme::metric(&Metrics::header_pad);
  const float icon = theme::metric(&Metrics::header_icon);
  const float cy = row.center().y;
  icons::paint_icon(ui, {{row.min.x + pad, cy - icon / 2.0f}, {row.min.x + pad + icon, cy + icon / 2.0f}},
                    in.row.icon, text::ink(), false);
  ui.painter().text({row.min.x + pad + icon + pad, cy}, {kit::Align::Min, kit::Align::Center}, in.row.title,
                    {theme::font(&theme::Fonts::title), text::inter_tight_semibold()}, text::ink());

  float right = row.max.x - pad;
  bool on_button = glyph_button(ui, right, row, id.with("collapse"), in.open ? "caret-down" : "caret-right");
  out.collapse_clicked = on_button;
  // The flag is tested first: without it no button is placed and `right` stays put, so the reset
  // button takes the free place.
  if (in.jump_button && glyph_button(ui, right, row, id.with("jump"), "arrow-square-out")) {
    on_button = true;
    out.events.push_back({.kind = HeadEvent::Kind::Command,
                          .command = HeadCommand{23, static_cast<std::uint8_t>(in.row.id)}});
  }
  if (in.modified && glyph_button(ui, right, row, id.with("reset"), "arrow-counter-clockwise")) {
    on_button = true;
    out.reset_clicked = true;
  }
  // The strip senses after its buttons, so a press on a button is the button's.
  const kit::Response strip = ui.interact(row.intersect(ui.clip_rect()), id, kit::Sense::clicks());
  // Without the `on_button` test, a click on jump or reset that the strip also reports would count
  // as a collapse too.
  if (strip.clicked && !on_button) out.collapse_clicked = true;
  if (strip.hovered) ui.ctx().set_cursor_icon(kit::CursorIcon::PointingHand);
  out.menu = strip.secondary_clicked;
  return out;
}

}  // namespace talvane::sidebar::panel
