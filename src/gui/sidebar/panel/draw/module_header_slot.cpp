/*
 * Adapts the module header widget to the cards: module_header_slot builds the widget's context and
 * items, shows it and carries the response over into the panel's own types. right_glyph_button is
 * the icon button that rows are filled with from the right edge.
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

// `right` is the row's running right edge. At 300 with side 20 and gap 4 the box spans 280 to 300
// and `right` becomes 276, clicked or not.
bool right_glyph_button(kit::Ui& ui, float& right, kit::Rect row, float side, float glyph, float gap, kit::Id id,
                        std::string_view icon) {
  const float cy = row.center().y;
  const kit::Rect r{{right - side, cy - side / 2.0f}, {right, cy + side / 2.0f}};
  right -= side + gap;
  // Clipped so that the part scrolled out of view takes no clicks; the icon is still centred on
  // the whole box.
  const kit::Response resp = ui.interact(r.intersect(ui.clip_rect()), id, kit::Sense::clicks());
  if (resp.hovered) ui.ctx().set_cursor_icon(kit::CursorIcon::PointingHand);
  icons::paint_icon(ui, kit::Rect::from_center_size(r.center(), {glyph, glyph}), icon,
                    resp.hovered ? text::ink() : text::muted_ink(), false);
  return resp.clicked;
}

HeadSlotResponse module_header_slot(kit::Ui& ui, const HeadSlotInput& in) {
  namespace header = widgets::module_header;
  const header::HeadContext context{&in.row,
                                    std::vector(in.specs.begin(), in.specs.end()),
                                    header::head_parts(in.row.id),
                                    in.count,
                                    in.open,
                                    in.modified};
  header::HeadSpec spec = header::head_items(context, in.app ? *in.app : header::HeadState{}, in.state);
  // The button carries a command with the module's id as payload. Its click therefore comes back
  // among the events, and module_card_head forwards it to the outcome.
  if (in.jump_button) {
    spec.items.push_back(header::RoundButton{HeadCommand{kShowModuleCommand, static_cast<std::uint8_t>(in.row.id)},
                                             "arrow-square-out"});
  }
  header::HeadResponse r = header::show(spec, ui);
  HeadSlotResponse out;
  out.events = std::move(r.events);
  for (const header::PinEdit& e : r.pin_edits) out.pin_edits.emplace_back(e.id, e.value);
  out.curation_picks = std::move(r.curation_toggles);
  out.shown = std::move(r.shown_ids);
  out.header = {r.row.rect.min.x, r.row.rect.min.y, r.row.rect.max.x, r.row.rect.max.y};
  out.collapse_clicked = r.toggle_open;
  out.reset_clicked = r.reset;
  out.menu = r.menu;
  return out;
}

}  // namespace talvane::sidebar::panel
