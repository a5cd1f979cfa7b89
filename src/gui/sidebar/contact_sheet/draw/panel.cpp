// The contact-sheet panel of one folder: ground, head, the scrolled body with sub-folder
// rows, day-group titles and cells, the scrims at the body's edges, the action bar and
// the lens menu; and the cell menu drawn over it.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "sidebar/contact_sheet/draw/primitives.hpp"
#include "sidebar/contact_sheet/layout.hpp"
#include "sidebar/menu/menu.hpp"
#include "sidebar/theme/tokens.hpp"
#include "sidebar/widgets/card_ground.hpp"
#include "sidebar/widgets/common.hpp"
#include "ui/kit/panels.hpp"

namespace talvane::sidebar::contact_sheet {

using theme::Fonts;
using theme::Metrics;
using widgets::by_palette;
using widgets::gray_by_palette;

namespace {

// The id comes from the path and not from the row's position, so the pointer state stays with the
// folder when the order of the rows changes.
std::optional<SheetAction> folder_row(kit::Ui& ui, kit::Rect r, const sheet::SheetFolder& f) {
  const Metrics m = theme::TOKENS.read().metric;
  const float c = r.center().y;
  const kit::Response resp = ui.interact(r, ui.make_id("sheet-folder").with(f.path.string()), kit::Sense::clicks());
  if (resp.hovered) pointing_hand(ui);
  const kit::CornerRadius corners = radius_of(m.sheet_folder_h / 2.0f);
  ui.painter().rect(r, corners, resp.hovered ? gray_by_palette(0xe8, 0x2e) : gray_by_palette(0xf0, 0x26),
                    {1.0f, by_palette(black_at(15), white_at(13))}, kit::StrokeKind::Inside);
  const kit::Vec2 disc{r.min.x + m.sheet_folder_pad_l + m.sheet_folder_disc / 2.0f, c};
  ui.painter().circle_filled(disc, m.sheet_folder_disc / 2.0f, gray_by_palette(0xe4, 0x30));
  icon(ui, square_at(disc, m.sheet_folder_glyph), f.folders > 0 ? "folders" : "folder", gray_by_palette(0x1a, 0xd4));
  const float x = disc.x + m.sheet_folder_disc / 2.0f + m.sheet_folder_item_gap;
  const float limit = r.max.x - m.sheet_folder_pad_r;
  const float title = theme::font(&Fonts::sheet_title);
  put_text(ui, {x, c - m.sheet_folder_name_base}, kLeftCentre, elide(ui, folder_name(f.path), title, limit - x), title, 0,
           gray_by_palette(0x1a, 0xf0));
  put_text(ui, {x, c + m.sheet_folder_detail_base}, kLeftCentre, sheet::folder_detail(f),
           theme::font(&Fonts::sheet_detail), 0, gray_by_palette(0x5c, 0x8a));
  icon(ui, square_at({limit, c}, 13.0f), "caret-right", gray_by_palette(0x5c, 0x8a));
  if (resp.clicked) return action::OpenFolder{f.path};
  return std::nullopt;
}

// Places text, count and rule one after another, each starting from the measured end of the one
// before.
void group_title(kit::Ui& ui, const GroupTitle& t) {
  const Metrics m = theme::TOKENS.read().metric;
  const kit::Rect r = to_kit(t.rect);
  const float y = r.min.y + m.sheet_group_title_top +
                  (r.height() - m.sheet_group_title_top - m.sheet_group_title_bottom) / 2.0f;
  const float x = r.min.x + m.sheet_group_title_pad;
  const float size = theme::font(&Fonts::sheet_group);
  put_text(ui, {x, y}, kLeftCentre, t.text, size, 1, gray_by_palette(0x1a, 0xd4));
  const std::string count = fmt::format("{} frames", t.count);
  const float count_size = theme::font(&Fonts::sheet_group_count);
  const float count_x = x + text_w(ui, t.text, size, 1) + m.sheet_group_item_gap;
  put_text(ui, {count_x, y}, kLeftCentre, count, count_size, 0, gray_by_palette(0x5c, 0x8a));
  const float rule_x = count_x + text_w(ui, count, count_size, 0) + m.sheet_group_item_gap;
  const float rule_end = r.max.x - m.sheet_group_title_pad;
  // A long title or a narrow panel can use up the width; the rule is then left out, since its
  // rectangle would be turned inside out.
  if (rule_end > rule_x)
    ui.painter().rect_filled({{rule_x, y - 0.5f}, {rule_end, y + 0.5f}}, {}, by_palette(black_at(15), white_at(13)));
}

// Edges that merely touch count as overlapping, so a cell ending exactly at the top of the body is
// still reported as visible.
bool overlaps(const SheetRect& c, const kit::Rect& body) {
  return c.top <= body.max.y && c.left <= body.max.x && c.right >= body.min.x && c.bottom >= body.min.y;
}

}  // namespace

// Draws the whole sheet from back to front and returns at most one action. The head runs first
// because its height, and the view settings its buttons change, decide the layout of the body.
std::optional<SheetAction> panel(kit::Ui& parent, kit::Rect rect, Show& show) {
  // Ids under the caller's region, so the sheet's pointer areas keep theirs whatever the
  // caller drew before it in the frame, and a sheet drawn in another place has its own.
  kit::Ui ui(parent.ctx(), parent.id().with("contact-sheet"), rect, kit::Layout::top_down(), parent.painter());
  const Metrics m = theme::TOKENS.read().metric;
  SheetView& view = *show.view;
  // The list is rebuilt in each frame by the cell loop below, so the caller should read it after
  // this call.
  show.visible->clear();
  floating_card(ui.painter(), rect, radius_of(show.radius), show.fill);

  std::optional<SheetAction> pending;
  float head_h = 0.0f;
  if (show.mode < 2) {
    auto [h, a] = folder_head(ui, rect, show);
    head_h = h;
    pending = std::move(a);
  } else {
    head_h = plain_head(ui, rect, show);
  }
  // Worked out after the head, because the clear button there can empty the selection and so
  // change the height of the foot.
  const float foot = rect.max.y - foot_h(view.selection.size()) - m.card_pad;
  // The notice can take no more than the room between head and foot: with 240 free, a request for
  // 400 gets 240 and leaves a body of no height. The inner max keeps the upper bound from going
  // negative, as std::clamp is undefined when its upper bound is below its lower.
  const float notice_h = std::clamp(show.notice_h, 0.0f, std::max(foot - rect.min.y - head_h, 0.0f));
  const kit::Rect body{{rect.min.x + m.card_pad, rect.min.y + head_h}, {rect.max.x - m.card_pad, foot - notice_h}};
  // Hands the strip between body and foot back to the caller; nothing is drawn in it here.
  show.notice_band = {{body.min.x, body.max.y}, {body.max.x, foot}};

  // This first plan serves for the height alone. The scroll has to be bounded by that height
  // before the second plan can give the cells their real positions.
  const float content_h = plan({0.0f, 0.0f, body.width(), 0.0f}, show).height;
  const auto pos = ui.ctx().pointer().pos;
  if (pos && body.intersect(ui.clip_rect()).contains(*pos)) view.scroll -= ui.ctx().pointer().scroll.y;
  // Content of 900 in a body of 400 can scroll by 500, and shorter content by 0. Bounding in each
  // frame also pulls the scroll back when a filter, a denser grid or a larger body shortens the
  // range.
  const float max_scroll = std::max(content_h - body.height(), 0.0f);
  view.scroll = std::min(std::max(view.scroll, 0.0f), max_scroll);

  std::optional<SheetAction> body_action;
  {
    kit::Ui region(ui.ctx(), ui.id().with("body"), body, kit::Layout::top_down(), ui.painter());
    // Cells at the edges are cut off at the body, and cell() tests the pointer against this same
    // clip, so a part hidden under the head does not react.
    region.set_clip_rect(body.intersect(ui.clip_rect()));
    const SheetPlan p = plan({body.min.x, body.min.y - view.scroll, body.max.x, body.min.y - view.scroll}, show);
    const float radius = columns(view.density, show.mode, body.width()) <= 2 ? m.sheet_picture_r : m.sheet_picture_r_dense;
    // The indices of all groups in drawing order. It has to be complete before the first cell is
    // drawn, because a click on an early cell passes the whole sequence to click_selection.
    std::vector<std::size_t> order;
    for (const PlannedGroup& g : p.groups)
      for (const auto& [i, c] : g.cells) order.push_back(i);
    for (const auto& [f, r] : p.rows)
      if (auto a = folder_row(region, to_kit(r), show.sheet->folders[f])) body_action = std::move(a);
    for (const PlannedGroup& g : p.groups) {
      if (g.title) group_title(region, *g.title);
      for (const auto& [i, c] : g.cells) {
        if (overlaps(c, body)) {
          show.visible->push_back(i);
          // Keeps the open menu attached to its picture while the sheet scrolls, using the 3:2 box
          // without the caption: a cell 180 wide gives an anchor 120 high. Once the cell has left
          // the body, the last anchor stays.
          if (view.menu && view.menu->first == i) view.menu->second = {c.left, c.top, c.right, c.top + c.width() / 1.5f};
        }
        // Called for cells outside the body as well; the overlap test governs the visible list and
        // the menu anchor, not the drawing.
        if (auto a = cell(region, to_kit(c), i, order, radius, show)) body_action = std::move(a);
      }
    }
  }
  // An action from the head takes precedence over one from the body, and one from the action bar
  // below replaces either.
  if (!pending) pending = std::move(body_action);

  const float h = m.sheet_fade_h;
  // The fill at the least alpha the colours carry, so the band fades through the fill's
  // own colour rather than through black.
  const kit::Color32 clear = kit::Color32::from_rgba_unmultiplied(show.fill.r, show.fill.g, show.fill.b, 1);
  // A scrim appears only where content continues past that edge. The half-unit margin stops a tiny
  // remainder from showing one, and the two colours swap places so that the solid side always lies
  // at the edge.
  if (view.scroll > 0.5f) scrim(ui.painter(), {body.min, {body.max.x, body.min.y + h}}, show.fill, clear);
  if (max_scroll - view.scroll > 0.5f) scrim(ui.painter(), {{body.min.x, body.max.y - h}, body.max}, clear, show.fill);

  // The bar gets a region over the whole panel, as the body's region is clipped and would cut it
  // off.
  if (!view.selection.empty()) {
    kit::Ui bar(ui.ctx(), ui.id().with("bar"), rect, kit::Layout::top_down(), ui.painter());
    if (auto a = action_bar(bar, rect, view)) pending = std::move(a);
  }
  if (view.lens_menu) lens_menu(ui, rect, *show.sheet, view);
  return pending;
}

// Draws the menu of the picture named in view.menu and returns the action chosen, if any. With no
// menu open it does nothing. The region's right and lower limits are passed to the placement of
// the menu.
std::optional<SheetAction> show_menu(kit::Ui& ui, kit::Rect region, Show& show, bool clipboard_holds_look) {
  SheetView& view = *show.view;
  if (!view.menu) return std::nullopt;
  const Metrics m = theme::TOKENS.read().metric;
  // The size of one physical pixel in layout units, 0.5 on a display with two pixels per unit; the
  // rules between rows are this thick, so they stay fine on dense screens.
  const float p = 1.0f / ui.ctx().pixels_per_point();
  const std::array<CellMenuRow, 6> rows = menu_rows(view, *show.sheet, clipboard_holds_look);
  const kit::Rect menu_rect = to_kit(cell_menu_rect(view.menu->second, region.max.x, region.max.y, p));
  std::optional<SheetAction> chosen;
  // The area is larger than the menu by the reach of the shadow, which gives the shadow room
  // around it. The callback fills `chosen` by reference, and it is read right after this call.
  kit::floating_area(ui.ctx(), ui.id().with("sheet-cell-menu"), menu_rect, menu_rect.expand(menu::shadow_reach().reach),
                     [&](kit::Ui& area) {
    const kit::Painter& painter = area.painter();
    const kit::CornerRadius corners = radius_of(m.sheet_radius);
    menu::drop_shadow(painter, menu_rect, corners);
    painter.rect(menu_rect, corners, gray_by_palette(0xf8, 0x13), {1.0f, by_palette(black_at(8), white_at(6))},
                 kit::StrokeKind::Inside);
    // Both radii are bounded before the cast, because converting a float outside 0 to 255 to an
    // 8-bit integer is undefined.
    const auto foot = static_cast<std::uint8_t>(std::clamp(row_r_foot(), 0.0f, 255.0f));
    const auto r8 = static_cast<std::uint8_t>(std::clamp(m.sheet_row_r, 0.0f, 255.0f));
    float y = menu_rect.min.y + m.sheet_pad_y;
    const bool clicked = area.ctx().pointer().button(kit::PointerButton::Primary).released;
    for (std::size_t k = 0; k < rows.size(); ++k) {
      const CellMenuRow& row = rows[k];
      // A rule comes before the second row and before a row marked as danger, and takes its margin
      // on both sides plus its own thickness. Other rows after the first get the plain gap.
      if (k == 1 || row.danger) {
        y += m.sheet_rule_margin;
        painter.rect_filled({{menu_rect.min.x + m.sheet_rule_inset, y}, {menu_rect.max.x - m.sheet_rule_inset, y + p}}, {},
                            gray_by_palette(0xe8, 0x26));
        y += p + m.sheet_rule_margin;
      } else if (k > 0) {
        y += m.sheet_gap;
      }
      const kit::Rect r{{menu_rect.min.x + m.sheet_pad_x, y},
                        {menu_rect.min.x + m.sheet_menu_width - m.sheet_pad_x, y + m.sheet_row}};
      const kit::Response resp = area.interact(r, area.make_id("sheet-menu").with(row.label), kit::Sense::clicks());
      const bool lit = !row.disabled && resp.hovered;
      kit::Color32 label, glyph_ink, hint;
      if (row.disabled) {
        label = glyph_ink = hint = gray_by_palette(0x5c, 0x8a);
      } else if (lit) {
        const kit::CornerRadius rc = row.danger ? kit::CornerRadius{r8, r8, foot, foot} : kit::CornerRadius::same(r8);
        painter.rect_filled(r, rc, gray_by_palette(0x1a, 0xf0));
        pointing_hand(area);
        label = glyph_ink = gray_by_palette(0xff, 0x17);
        // The hint keeps the label's colour at 60 per cent (153 of 255), so it stays weaker than
        // the label on the lit row.
        hint = label.gamma_multiply(153.0f / 255.0f);
      } else {
        label = row.danger ? by_palette(kit::Color32::from_rgb(0xc4, 0x3d, 0x3d), kit::Color32::from_rgb(0xe0, 0x60, 0x60))
                           : gray_by_palette(0x1a, 0xf0);
        glyph_ink = row.danger ? label : gray_by_palette(0x4a, 0xa3);
        hint = gray_by_palette(0x5c, 0x8a);
      }
      const float c = r.center().y;
      const kit::Rect g = kit::Rect::from_min_size({r.min.x + m.sheet_menu_row_pad, c - m.sheet_glyph / 2.0f},
                                                   {m.sheet_glyph, m.sheet_glyph});
      icon(area, g, row.icon, glyph_ink);
      put_text(area, {g.max.x + m.sheet_row_gap, c}, kLeftCentre, row.label, theme::font(&Fonts::sheet_label), 0, label);
      if (!row.hint.empty())
        put_text(area, {r.max.x - m.sheet_menu_row_pad, c}, kRightCentre, row.hint, theme::font(&Fonts::sheet_hint), 0,
                 hint);
      // A release of the primary button over a row counts as well as a full click, so a press
      // begun elsewhere can end on a row and choose it. Disabled rows never answer, and the first
      // row to match is kept.
      if (!row.disabled && (resp.clicked || (resp.hovered && clicked)) && !chosen) chosen = row.action;
      y += m.sheet_row;
    }
  });
  // A choice closes the menu and returns at once, so the test for a press outside is not reached
  // in that frame.
  if (chosen) {
    view.menu.reset();
    return chosen;
  }
  const kit::PointerFrame& in = ui.ctx().pointer();
  // Any button, the side buttons too, closes the menu when pressed away from it.
  const bool pressed = std::ranges::any_of(in.buttons, [](const kit::ButtonFrame& b) { return b.pressed; });
  // A press without a known position counts as outside. One inside the menu, even on a disabled
  // row or between rows, leaves it open.
  if (pressed && (!in.pos || !menu_rect.contains(*in.pos))) view.menu.reset();
  return std::nullopt;
}

}  // namespace talvane::sidebar::contact_sheet
