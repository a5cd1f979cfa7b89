// A preset's context menu: a floating card under its row with the preset's head and
// eight commands.
#include <algorithm>
#include <array>

#include "sidebar/icons/icons.hpp"
#include "sidebar/menu/menu.hpp"
#include "sidebar/presets_panel/draw/panel.hpp"
#include "sidebar/presets_panel/draw/palette.hpp"
#include "sidebar/text/text_layout.hpp"
#include "sidebar/theme/tokens.hpp"
#include "sidebar/widgets/common.hpp"

namespace talvane::sidebar::presets_panel {

namespace {

using namespace draw;

// One physical pixel expressed in points, so that a rule stays one device pixel thick at any
// scale: at 2 pixels per point this is 0.5.
float pixel(const kit::Ui& ui) { return 1.0f / ui.ctx().pixels_per_point(); }

// Row 2 counts once whatever its danger flag, and any other row counts when it is a danger row:
// eight rows with only the last in danger give 2. The menu places its rules by `rule_before`, so a
// change to where rules fall has to be made in both.
std::size_t rule_count(std::span<const MenuRow> rows) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) n += (i == 2 && rows.size() > 2) || (i != 2 && rows[i].danger) ? 1 : 0;
  return n;
}

// The disc starts at the same x as the rows' glyphs, because its inset is the card's side padding
// plus the row padding that `menu_row` adds to its own rectangle.
void menu_head(kit::Ui& ui, kit::Rect card, const Preset& preset) {
  const float disc = m(&Metrics::presets_head_disc);
  const float inset = m(&Metrics::presets_pad_x) + m(&Metrics::presets_row_pad);
  const float y0 = card.min.y + m(&Metrics::presets_pad_y);
  const kit::Vec2 centre{card.min.x + inset + disc / 2.0f, y0 + m(&Metrics::presets_head_top) + disc / 2.0f};
  ui.painter().circle_filled(centre, disc / 2.0f, preset_colour(preset.colour));
  const float x = card.min.x + inset + disc + m(&Metrics::presets_menu_row_gap);
  const bool partial = preset.mode == Mode::layered;
  // The badge's width and gap are taken off before the name is cut, so a long name is shortened
  // and the badge still ends inside the right inset.
  const float room =
      (card.max.x - inset) - x - (partial ? m(&Metrics::presets_name_badge_gap) + m(&Metrics::presets_mark) : 0.0f);
  const kit::FontId font{f(&Fonts::presets_head_label), text::inter_tight_medium()};
  const std::string name = ellipsis_line(ui.ctx(), preset.name, font, std::max(0.0f, room));
  // With an empty name nothing is painted, and the badge is then placed from the name's start
  // instead of its end.
  float right = x;
  if (!name.empty())
    right = ui.painter().text({x, centre.y}, {kit::Align::Min, kit::Align::Center}, name, font, text::ink()).max.x;
  if (partial) badge(ui, {right + m(&Metrics::presets_name_badge_gap) + m(&Metrics::presets_mark) / 2.0f, centre.y});
}

// Paints one command and reports its click in the same frame. The hover colours come from the
// response, so the interaction has to be asked for before anything is painted.
bool menu_row(kit::Ui& ui, kit::Rect r, kit::CornerRadius corners, const MenuRow& row) {
  // Only the part of the row inside the clip rectangle answers the pointer. The label is part of
  // the id, so two rows of one menu must not share a label.
  const kit::Response resp =
      ui.interact(r.intersect(ui.clip_rect()), ui.id().with("preset-menu").with(row.label), kit::Sense::clicks());
  kit::Color32 icon, label, hint;
  if (resp.hovered) {
    ui.painter().rect_filled(r, corners, text::ink());
    ui.ctx().set_cursor_icon(kit::CursorIcon::PointingHand);
    icon = label = by_palette(kit::kWhite, kit::Color32::from_gray(0x17));
    hint = icon.gamma_multiply(0.6f);
  } else {
    const kit::Color32 danger = error_ink();
    // Danger wins over `own_mode`, and the accent colours only the icon; the label keeps the plain
    // ink.
    icon = row.danger ? danger : row.own_mode ? widgets::accent() : text::muted_ink();
    label = row.danger ? danger : text::ink();
    hint = gray_by_palette(0x5c, 0x8a);
  }
  const float cy = r.center().y;
  const float g = m(&Metrics::presets_glyph);
  const float pad = m(&Metrics::presets_row_pad);
  const kit::Rect glyph{{r.min.x + pad, cy - g / 2.0f}, {r.min.x + pad + g, cy + g / 2.0f}};
  icons::paint_icon(ui, glyph, row.icon, icon, false);
  ui.painter().text({glyph.max.x + m(&Metrics::presets_menu_row_gap), cy}, {kit::Align::Min, kit::Align::Center},
                    row.label, kit::FontId::proportional(f(&Fonts::presets_label)), label);
  if (!row.hint.empty())
    ui.painter().text({r.max.x - pad, cy}, {kit::Align::Max, kit::Align::Center}, row.hint,
                      kit::FontId::proportional(f(&Fonts::presets_hint)), hint);
  return resp.clicked;
}

}  // namespace

// The taller of the disc and a text line sets the height, so a larger head font pushes the rows
// down instead of running into them.
float head_h(kit::Ui& ui) {
  const float line = ui.ctx().fonts().row_height(kit::FontId::proportional(f(&Fonts::presets_head_label)));
  return m(&Metrics::presets_head_top) + std::max(m(&Metrics::presets_head_disc), line) +
         m(&Metrics::presets_head_bottom);
}

// Taking the padding off the card's radius keeps the two curves concentric: a card radius of 14
// with a padding of 4 gives the row 10.
std::pair<float, float> row_r_foot() {
  return {m(&Metrics::presets_radius) - m(&Metrics::presets_pad_y), m(&Metrics::presets_pad_y)};
}

float menu_h(kit::Ui& ui, std::span<const MenuRow> rows) {
  const auto n = static_cast<float>(rows.size());
  const auto rules = static_cast<float>(rule_count(rows));
  return 2.0f * m(&Metrics::presets_pad_y) + head_h(ui) + n * m(&Metrics::presets_row) +
         std::max(0.0f, n - 1.0f) * m(&Metrics::presets_gap) +
         rules * (2.0f * m(&Metrics::presets_rule_margin) + pixel(ui));
}

// Runs the open menu for one frame: finds its preset, places the card, paints the rows from top to
// bottom, then acts on a click or closes on a press elsewhere. Empty means that nothing leaves the
// panel this frame, though the view may have changed.
std::optional<PresetAction> menu(kit::Ui& ui, PresetsPanelArgs& args) {
  PanelView& v = args.view;
  if (!v.menu) return std::nullopt;
  // The view remembers the preset by stem, not by position, so the menu follows its preset when
  // the entries are reordered. When the stem is no longer among the entries, the menu closes.
  const auto entry = std::ranges::find(args.entries, *v.menu, &PresetEntry::stem);
  if (entry == args.entries.end()) {
    v.menu.reset();
    return std::nullopt;
  }
  const std::array<MenuRow, 8> rows = menu_rows(entry->preset);
  const kit::Vec2 size{m(&Metrics::presets_width), menu_h(ui, rows)};
  // The card's top left corner starts at the anchor's left edge and half its height, then the card
  // is moved as needed to stay within the ui's rectangle.
  const kit::Rect card =
      menu::kept_inside(kit::Rect::from_min_size({v.menu_anchor.min.x, v.menu_anchor.center().y}, size), ui.max_rect());

  ui.take(card);
  // The child is larger than the card by the shadow's reach, which gives the shadow room around
  // it; the rows are still placed from `card`.
  kit::Ui area = ui.child(card.expand(menu::shadow_reach().reach), kit::Layout::top_down());
  const kit::CornerRadius card_r = radius(m(&Metrics::presets_radius));
  menu::drop_shadow(area.painter(), card, card_r);
  area.painter().rect_filled(card, card_r, gray_by_palette(0xf8, 0x13));
  area.painter().rect_stroke(card, card_r,
                             {1.0f, by_palette(kit::Color32::from_rgba_premultiplied(0, 0, 0, 8),
                                               kit::Color32::from_rgba_premultiplied(6, 6, 6, 6))},
                             kit::StrokeKind::Inside);
  menu_head(area, card, entry->preset);

  const float pad_x = m(&Metrics::presets_pad_x);
  const kit::CornerRadius row_r = radius(m(&Metrics::presets_row_r));
  // Only the last row's two lower corners take this radius, to follow the card's rounded foot.
  const std::uint8_t foot_r = radius(row_r_foot().first).nw;
  float y = card.min.y + m(&Metrics::presets_pad_y) + head_h(area);
  std::optional<MenuRowKind> chosen;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rule_before(i, rows[i])) {
      y += m(&Metrics::presets_rule_margin);
      const float inset = m(&Metrics::presets_rule_inset);
      area.painter().rect_filled({{card.min.x + inset, y}, {card.max.x - inset, y + pixel(area)}}, {},
                                 gray_by_palette(0xe8, 0x26));
      y += pixel(area) + m(&Metrics::presets_rule_margin);
    } else if (i > 0) {
      y += m(&Metrics::presets_gap);
    }
    const kit::Rect r{{card.min.x + pad_x, y}, {card.max.x - pad_x, y + m(&Metrics::presets_row)}};
    kit::CornerRadius corners = row_r;
    if (i + 1 == rows.size()) corners.sw = corners.se = foot_r;
    // The click is only noted here, so the remaining rows are still painted in this frame.
    if (menu_row(area, r, corners, rows[i])) chosen = rows[i].kind;
    y += m(&Metrics::presets_row);
  }

  if (chosen) {
    // Takes the stem out and closes the menu in one step; the action below needs the stem after
    // the view has let go of it.
    const std::string stem = *std::exchange(v.menu, std::nullopt);
    // Renaming begins in the panel's own view state, so no action is returned for it.
    if (*chosen == MenuRowKind::Rename) {
      start_rename(v, *entry);
      return std::nullopt;
    }
    return menu_action(*chosen, stem);
  }
  const std::array<kit::Rect, 1> inside{card};
  // Reached only when no row was chosen, so a press outside the card closes the menu without any
  // command.
  if (menu::pressed_outside(area, inside)) v.menu.reset();
  return std::nullopt;
}

}  // namespace talvane::sidebar::presets_panel
