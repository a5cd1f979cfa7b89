// The action bar under a selection and the lens menu under the lens chip.
#include <fmt/format.h>

#include "sidebar/contact_sheet/draw/primitives.hpp"
#include "sidebar/theme/theme_choice.hpp"
#include "sidebar/theme/tokens.hpp"
#include "ui/kit/panels.hpp"
#include "sidebar/widgets/card_ground.hpp"
#include "sidebar/widgets/common.hpp"

namespace talvane::sidebar::contact_sheet {

using theme::Fonts;
using theme::Metrics;
using widgets::gray_by_palette;

// Draws the bar and returns at most one action for the frame; if several controls reported a
// click, the last one tested would win. Actions are handed back for the caller to carry out, while
// the close button changes the view at once.
std::optional<SheetAction> action_bar(kit::Ui& ui, kit::Rect panel, SheetView& view) {
  const Metrics m = theme::TOKENS.read().metric;
  const BarGeometry g = bar_geometry(panel.min.x, panel.max.x, panel.max.y, view.selection.size());
  const kit::Painter& painter = ui.painter();
  const kit::Rect bar = to_kit(g.bar);
  painter.rect(bar, radius_of(m.sheet_bar_r), gray_by_palette(0xf8, 0x13),
               {1.0f, widgets::by_palette(black_at(15), white_at(13))}, kit::StrokeKind::Inside);
  // A copy taken before the close button can empty the selection, so the count and the buttons
  // drawn after it still use the batch the frame began with. The actions carry it as well.
  const std::vector<std::size_t> batch(view.selection.begin(), view.selection.end());
  std::optional<SheetAction> out;

  const kit::Rect strip = to_kit(g.strip);
  painter.rect_filled(strip, radius_of(m.sheet_bar_item_h / 2.0f), gray_by_palette(0xe4, 0x30));
  const auto pos = ui.ctx().pointer().pos;
  // Looks at the whole strip and not just the stars, so the pointer lights stars while it is
  // between two glyphs.
  const std::optional<std::size_t> under =
      pos && strip.contains(*pos) ? std::optional(hovered_star(pos->x, g.strip)) : std::nullopt;
  for (std::size_t k = 0; k < 5; ++k) {
    const kit::Vec2 c{g.star_x(k), g.c1};
    const kit::Response r = ui.interact(square_at(c, m.sheet_bar_star_glyph + m.sheet_bar_stars_gap),
                                        ui.make_id("sheet-batch-star").with(std::uint64_t{k}), kit::Sense::clicks());
    // Stars fill up to the one under the pointer: with `under` at 2, stars 0, 1 and 2 are lit. A
    // star's own hover counts too, as its square need not lie wholly inside the strip.
    const bool lit = r.hovered || (under && *under >= k);
    icon(ui, square_at(c, m.sheet_bar_star_glyph), lit ? "star-fill" : "star",
         lit ? gray_by_palette(0x1a, 0xf0) : gray_by_palette(0x5c, 0x8a));
    // Stars count from 0 and ratings from 1, so the strip gives 1 to 5 and cannot clear a rating.
    if (r.clicked) out = action::Rate{batch, static_cast<std::uint8_t>(k + 1)};
  }

  if (round_button(ui, square_at({g.inner_right - m.sheet_btn / 2.0f, g.c1}, m.sheet_btn), "x", false)) {
    view.selection.clear();
    // The anchor goes together with the selection, so that none is left pointing into a selection
    // that no longer exists.
    view.anchor.reset();
  }

  const float chip_size = theme::font(&Fonts::sheet_chip);
  const std::string count = fmt::format("{} selected", batch.size());
  // The top row is laid out from the right: close button, gap, then the chip, whose width follows
  // its text. A longer count therefore grows to the left, towards the caption.
  const float chip_right = g.inner_right - m.sheet_btn - m.sheet_bar_item_gap;
  const float chip_width = 2.0f * m.sheet_plain_chip_pad + text_w(ui, count, chip_size, 1);
  const kit::Rect chip{{chip_right - chip_width, g.c1 - m.sheet_plain_chip_h / 2.0f},
                       {chip_right, g.c1 + m.sheet_plain_chip_h / 2.0f}};
  painter.rect_filled(chip, radius_of(m.sheet_plain_chip_h / 2.0f), widgets::accent());
  put_text(ui, chip.center(), kCentre, count, chip_size, 1, kit::Color32::from_gray(0x1a));

  const std::string_view caption = "Rate the batch";
  const float caption_x = strip.max.x + m.sheet_bar_item_gap;
  // The caption is optional and is dropped when it does not fit between the strip and the chip
  // with a gap on both sides.
  if ((chip.min.x - m.sheet_bar_item_gap) - caption_x > text_w(ui, caption, chip_size, 0))
    put_text(ui, {caption_x, g.c1}, kLeftCentre, caption, chip_size, 0, gray_by_palette(0x5c, 0x8a));

  const float word_size = theme::font(&Fonts::sheet_button);
  // Gives a button's width before it is drawn; the row needs it to place what follows "Paste look"
  // and to set "Trash" against the right end.
  auto button_w = [&](std::string_view word) {
    return 2.0f * m.sheet_bar_btn_pad + m.sheet_bar_glyph + m.sheet_bar_btn_gap + text_w(ui, word, word_size, 0);
  };
  float x = g.inner_left;
  auto row_button = [&](float left, std::string_view word, std::string_view name) {
    return bar_button(ui, kit::Rect::from_min_size({left, g.y2}, {button_w(word), m.sheet_bar_item_h}), word, name);
  };
  if (row_button(x, "Paste look", "copy")) out = action::PasteLook{batch};
  x += button_w("Paste look") + m.sheet_bar_item_gap;
  if (row_button(x, "Export", "export")) out = action::Export{batch};
  if (row_button(g.inner_right - button_w("Trash"), "Trash", "trash")) out = action::Trash{batch};
  return out;
}

// Lists the sheet's lens filters with their counts in a floating card. A click writes the filter
// into the view and closes the menu; clicking the current filter again just closes it.
void lens_menu(kit::Ui& ui, kit::Rect panel, const Sheet& sheet, SheetView& view) {
  const Metrics m = theme::TOKENS.read().metric;
  const auto rows = sheet.lens_counts();
  // The geometry is made for exactly this number of rows, which is what lets the loop use `k` for
  // both `rows` and `g.rows`.
  const LensMenuGeometry g = lens_menu_geometry(to_sheet(panel), view.lens_anchor, rows.size());
  const kit::Rect menu = to_kit(g.menu);
  kit::floating_area(ui.ctx(), ui.id().with("sheet-lens-menu"), menu, menu.expand(8.0f), [&](kit::Ui& area) {
    const kit::CornerRadius corners = radius_of(m.sheet_r);
    floating_card(area.painter(), menu, corners, gray_by_palette(0xf8, 0x13));
    put_text(area, {menu.min.x + m.sheet_padding + m.sheet_row_pad, menu.min.y + m.sheet_padding + m.sheet_cap_h / 2.0f},
             kLeftCentre, "Lens", theme::font(&Fonts::sheet_chip), 1, gray_by_palette(0x5c, 0x8a));
    const float detail = theme::font(&Fonts::sheet_detail);
    const bool light = theme::LIGHT.load();
    for (std::size_t k = 0; k < rows.size(); ++k) {
      const auto& [filter, count] = rows[k];
      const kit::Rect row = to_kit(g.rows[k]);
      const float c = row.center().y;
      const bool selected = filter == view.filter.lens;
      const kit::Response r = area.interact(row, area.make_id("sheet-lens").with(std::uint64_t{k}), kit::Sense::clicks());
      // The current filter keeps its fill without the pointer; the hand cursor is left to the
      // other rows, where a click would change something.
      if (selected || r.hovered) area.painter().rect_filled(row, kit::CornerRadius::same(8), gray_by_palette(0xe4, 0x30));
      if (r.hovered && !selected) pointing_hand(area);
      const std::string number = fmt::format("{}", count);
      const float number_w = text_w(area, number, detail, 0);
      put_text(area, {row.max.x - m.sheet_row_pad, c}, kRightCentre, number, detail, 0, gray_by_palette(0x5c, 0x8a));
      // What is left for the label once the number and its padding are taken off: a row 200 wide
      // with a pad of 10 and a number 20 wide leaves 160 - 10 = 150. Longer labels are elided to
      // that.
      const float room = (row.max.x - m.sheet_row_pad - number_w - m.sheet_row_pad) - (row.min.x + m.sheet_row_pad);
      // The light palette uses one ink for all rows; in the dark one the selected row is brighter.
      const kit::Color32 ink =
          light ? kit::Color32::from_gray(0x1a) : kit::Color32::from_gray(selected ? 0xf0 : 0xd4);
      put_text(area, {row.min.x + m.sheet_row_pad, c}, kLeftCentre, elide(area, lens_label(filter), 13.5f, room), 13.5f, 0,
               ink);
      if (r.clicked) {
        view.filter.lens = filter;
        view.lens_menu = false;
      }
    }
  });
}

}  // namespace talvane::sidebar::contact_sheet
