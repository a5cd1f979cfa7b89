// The heads of the sheet: the folder head with its buttons, filter row and crumb trail,
// and the plain head of the demonstration modes.
#include <cmath>

#include <fmt/format.h>

#include "sidebar/contact_sheet/draw/primitives.hpp"
#include "sidebar/theme/tokens.hpp"
#include "sidebar/widgets/common.hpp"
#include "util/assert.hpp"

namespace talvane::sidebar::contact_sheet {

using theme::Fonts;
using theme::Metrics;
using widgets::gray_by_palette;

namespace {

// Look and lens chips share one height from the theme, so only the width has to be measured per
// chip.
kit::Rect chip_rect(kit::Vec2 at, float w) { return kit::Rect::from_min_size(at, {w, theme::metric(&Metrics::sheet_chip_h)}); }

void look_chip(kit::Ui& ui, kit::Rect r, const Chip& chip, SheetView& view) {
  const Metrics m = theme::TOKENS.read().metric;
  // The id is built from the label, so two look chips in the row must not carry the same label or
  // they would share one pointer area.
  const kit::Response resp = ui.interact(r, ui.make_id("sheet-chip").with(chip.label), kit::Sense::clicks());
  // The lit state comes from the filter and is read before the click is handled, so a newly chosen
  // chip lights up in the next frame. Choosing one replaces the former look, as the filter holds a
  // single value.
  const bool on = view.filter.look == chip.look;
  kit::Color32 fill, ink;
  std::uint8_t weight = 0;
  if (on) {
    fill = gray_by_palette(0x1a, 0xe5), ink = gray_by_palette(0xff, 0x17), weight = 1;
  } else if (resp.hovered) {
    pointing_hand(ui);
    fill = gray_by_palette(0xff, 0x4d), ink = gray_by_palette(0x1a, 0xf0);
  } else {
    fill = gray_by_palette(0xe4, 0x30), ink = gray_by_palette(0x1a, 0xd4);
  }
  const float cy = r.center().y;
  ui.painter().rect_filled(r, radius_of(m.sheet_chip_h / 2.0f), fill);
  icon(ui, square_at({r.min.x + m.sheet_chip_pad + m.sheet_chip_glyph / 2.0f, cy}, m.sheet_chip_glyph), chip.icon, ink);
  put_text(ui, {r.min.x + m.sheet_chip_pad + m.sheet_chip_glyph + m.sheet_chip_gap, cy}, kLeftCentre, chip.label,
           theme::font(&Fonts::sheet_chip), weight, ink);
  if (resp.clicked) view.filter.look = chip.look;
}

void lens_chip(kit::Ui& ui, kit::Rect r, const Chip& chip, SheetView& view) {
  const Metrics m = theme::TOKENS.read().metric;
  // The anchor is stored again whenever the chip is drawn, so it keeps up with the chip when the
  // row wraps differently or the panel moves.
  view.lens_anchor = to_sheet(r);
  const kit::Response resp = ui.interact(r, ui.make_id("sheet-lens-chip"), kit::Sense::clicks());
  if (resp.hovered) pointing_hand(ui);
  const kit::Color32 fill = resp.hovered ? gray_by_palette(0xff, 0x4d) : gray_by_palette(0xe4, 0x30);
  const kit::Color32 ink = resp.hovered ? gray_by_palette(0x1a, 0xf0) : gray_by_palette(0x1a, 0xd4);
  const float cy = r.center().y;
  ui.painter().rect_filled(r, radius_of(m.sheet_chip_h / 2.0f), fill);
  icon(ui, square_at({r.min.x + m.sheet_chip_pad + m.sheet_chip_glyph / 2.0f, cy}, m.sheet_chip_glyph), "cylinder", ink);
  put_text(ui, {r.min.x + m.sheet_chip_pad + m.sheet_chip_glyph + m.sheet_chip_gap, cy}, kLeftCentre, chip.label,
           theme::font(&Fonts::sheet_chip), 0, ink);
  icon(ui, square_at({r.max.x - m.sheet_caret_pad - m.sheet_caret / 2.0f, cy}, m.sheet_caret), "caret-down", ink);
  if (resp.clicked) view.lens_menu = !view.lens_menu;
}

// Six cells stand for the ratings 0 to 5, and a press or drag over them writes an inclusive range
// into the filter. rating_drag holds the cell where the drag began, across frames.
void star_range(kit::Ui& ui, kit::Vec2 at, const Chip& chip, SheetView& view) {
  const Metrics m = theme::TOKENS.read().metric;
  const float c = m.sheet_star_cell, p = m.sheet_star_pad, h = m.sheet_chip_h;
  const float x = at.x, cy = at.y + h / 2.0f;
  const kit::Painter& painter = ui.painter();
  painter.rect_filled({at, {x + 6.0f * c + 2.0f * p, at.y + h}}, radius_of(h / 2.0f), gray_by_palette(0xe4, 0x30));
  sheet::SheetFilter& f = view.filter;
  // The full span 0 to 5 shuts nothing out, so it is drawn as no choice at all: no highlight and
  // no filled star.
  const bool ranged = !(f.rating_low == 0 && f.rating_high == 5);
  // The band runs from the left edge of the low cell to the right edge of the high one, hence the
  // + 1. A range of 2 to 4 covers three cells, from 2c to 5c past the padding.
  if (ranged)
    painter.rect_filled({{x + p + f.rating_low * c, at.y + 3.0f}, {x + p + (f.rating_high + 1) * c, at.y + h - 3.0f}},
                        radius_of((h - 6.0f) / 2.0f), gray_by_palette(0x1a, 0xf0));
  const float star_size = theme::font(&Fonts::sheet_star_glyph);
  for (std::uint8_t k = 0; k <= 5; ++k) {
    const kit::Rect cell{{x + p + k * c, at.y}, {x + p + (k + 1) * c, at.y + h}};
    const kit::Response r = ui.interact(cell, ui.make_id("sheet-star").with(std::uint64_t{k}), kit::Sense::click_and_drag());
    if (r.hovered) pointing_hand(ui);
    const bool inside = ranged && k >= f.rating_low && k <= f.rating_high;
    const kit::Color32 ink = inside      ? gray_by_palette(0xff, 0x1a)
                             : r.hovered ? gray_by_palette(0x1a, 0xf0)
                                         : gray_by_palette(0x5c, 0x8a);
    if (k == 0)
      put_text(ui, cell.center(), kCentre, "\u2013", star_size, 1, ink);
    else
      icon(ui, square_at(cell.center(), star_size), inside ? "star-fill" : "star", ink);
    // The pressed cell goes on reporting the button as held while the pointer moves over its
    // neighbours, so the far end of the range is worked out from the pointer and not from k.
    if (r.pressed || r.is_pointer_button_down_on) {
      // Set once per drag, so the anchor stays where the press began however far the pointer
      // travels.
      if (!view.rating_drag) view.rating_drag = k;
      const std::uint8_t anchor = *view.rating_drag;
      std::uint8_t current = k;
      // With cells 20 wide, a pointer 47 past the first cell's left edge gives 2.35 and so rating
      // 2. Left of the cells the result is 0, and to the right it stops at 5. The bounds are
      // applied before the cast because converting an out-of-range float to an 8-bit integer is
      // undefined. Without a pointer position the pressed cell itself is used.
      if (const auto pos = ui.ctx().pointer().pos) {
        const float q = std::floor((pos->x - (x + p)) / c);
        current = q > 0.0f ? static_cast<std::uint8_t>(std::min(q, 5.0f)) : 0;
      }
      // Taking the minimum and maximum lets the drag go either way: pressing 4 and moving to 2
      // gives 2 to 4, and coming back past the anchor to 5 gives 4 to 5.
      f.rating_low = std::min(anchor, current);
      f.rating_high = std::max(anchor, current);
      TALVANE_ASSERT(f.rating_high <= 5, "nought to five");
    }
  }
  // The anchor is dropped once no button is down; if it stayed, the next press would stretch the
  // range from the old cell.
  if (!ui.ctx().pointer().any_down()) view.rating_drag.reset();
  put_text(ui, {x + 6.0f * c + 2.0f * p + m.sheet_chip_gap, cy}, kLeftCentre, chip.label,
           theme::font(&Fonts::sheet_chip), 0, gray_by_palette(0x4a, 0xa3));
}

// Lays the trail out from left to right, moving x on by the measured width of each piece plus two
// gaps. The last item, the folder itself, is drawn in the stronger ink.
void crumbs(kit::Ui& ui, float left, float centre_y, const Sheet& sheet) {
  const Metrics m = theme::TOKENS.read().metric;
  const float size = theme::font(&Fonts::sheet_crumb);
  const std::vector<std::string> items = crumb_items(sheet.path);
  float x = left + m.card_pad + m.sheet_crumb_pad;
  const kit::Color32 faint = gray_by_palette(0x5c, 0x8a);
  for (std::size_t k = 0; k < items.size(); ++k) {
    if (k > 0) {
      put_text(ui, {x, centre_y}, kLeftCentre, "/", size, 0, faint);
      x += text_w(ui, "/", size, 0) + 2.0f * m.sheet_crumb_gap;
    }
    const bool last = k + 1 == items.size();
    put_text(ui, {x, centre_y}, kLeftCentre, items[k], size, 0, last ? gray_by_palette(0x1a, 0xd4) : faint);
    x += text_w(ui, items[k], size, 0) + 2.0f * m.sheet_crumb_gap;
  }
}

}  // namespace

// Returns the height taken, which the panel uses as the top of its body, and an action if the
// parent button was clicked. The other buttons change the view in place and produce no action.
std::pair<float, std::optional<SheetAction>> folder_head(kit::Ui& ui, kit::Rect rect, Show& show) {
  const Metrics m = theme::TOKENS.read().metric;
  SheetView& view = *show.view;
  // The same inset is used from the side and from the top, so the outer buttons sit evenly in the
  // panel's rounded corners.
  const float i = show.corner_inset(), b = m.sheet_btn, g = m.sheet_head_gap;
  const float left = rect.min.x, right = rect.max.x, top = rect.min.y;
  const float cy = top + i + b / 2.0f;
  std::optional<SheetAction> out;
  auto button = [&](float cx, std::string_view name, bool on) { return round_button(ui, square_at({cx, cy}, b), name, on); };

  if (button(left + i + b / 2.0f, "arrow-elbow-left-up", false)) out = action::OpenParent{};
  // The right-hand buttons are placed from the edge inwards, the n-th one n * (b + g) further left
  // than the funnel. Adding or removing one also means changing the 4 * (b + g) used for the count
  // and the title.
  const float funnel_x = right - i - b / 2.0f;
  // The switch happens before the row is laid out below, so the row and the returned height
  // already agree with it in the frame of the click.
  if (button(funnel_x, view.filter_row ? "funnel-fill" : "funnel", view.filter_row)) view.filter_row = !view.filter_row;
  if (button(right - i - b - g - b / 2.0f, view.expanded ? "arrows-in" : "arrows-out", view.expanded))
    view.expanded = !view.expanded;
  if (button(right - i - 2.0f * (b + g) - b / 2.0f, "squares-four", view.density != SheetDensity::roomy))
    view.density = next_density(view.density);
  if (button(right - i - 3.0f * (b + g) - b / 2.0f, view.descending ? "sort-descending" : "sort-ascending",
             view.descending))
    view.descending = !view.descending;

  // While the row is hidden, the dot is the sign that a filter is in force. Its larger disc in the
  // panel's own fill cuts a gap between the dot and the funnel button under it.
  if (!view.filter.is_open() && !view.filter_row) {
    const float d = m.sheet_dot;
    const kit::Vec2 c{right - i - d / 2.0f + 1.0f, top + i + d / 2.0f - 1.0f};
    ui.painter().circle_filled(c, d / 2.0f + 2.0f, show.fill);
    ui.painter().circle_filled(c, d / 2.0f, widgets::accent());
  }

  // The count is measured before the title, because the title is shortened to the space left
  // between the parent button and the count.
  const std::string count = fmt::format("{}", show.sheet->entries.size());
  const float count_size = theme::font(&Fonts::sheet_count);
  const float count_w = text_w(ui, count, count_size, 0);
  put_text(ui, {right - i - 4.0f * (b + g), cy}, kRightCentre, count, count_size, 0, gray_by_palette(0x4a, 0xa3));
  const float title_x = left + i + b + g;
  const float title_size = theme::font(&Fonts::sheet_title);
  const std::string title =
      elide(ui, folder_name(show.sheet->path), title_size, (right - i) - title_x - count_w - 4.0f * (b + g));
  put_text(ui, {title_x, cy}, kLeftCentre, title, title_size, 1, gray_by_palette(0x1a, 0xf0));

  // Stays empty while the filter row is hidden, which tells folder_head_h that there is no row, as
  // opposed to a row of some height.
  std::optional<float> rows_h;
  if (view.filter_row) {
    // Chips, widths and offsets run in parallel and are matched by position k. The chips are built
    // from the filter before any of them is clicked, so a label that depends on the filter changes
    // in the next frame.
    const std::vector<Chip> chips = filter_chips(view.filter);
    std::vector<float> widths;
    for (const Chip& c : chips) widths.push_back(width(c, ui));
    // The padding comes off twice for the two sides, while the origin below adds the left one
    // only; the offsets are relative to that origin.
    const ChipRows rows = chip_rows(widths, (right - left) - 2.0f * (m.card_pad + m.sheet_filter_pad));
    const kit::Vec2 origin{left + m.card_pad + m.sheet_filter_pad, top + i + b + g};
    for (std::size_t k = 0; k < chips.size(); ++k) {
      const kit::Vec2 at = origin + kit::Vec2{rows.offsets[k].first, rows.offsets[k].second};
      switch (chips[k].kind) {
        case Chip::Kind::Look: look_chip(ui, chip_rect(at, widths[k]), chips[k], view); break;
        case Chip::Kind::Lens: lens_chip(ui, chip_rect(at, widths[k]), chips[k], view); break;
        case Chip::Kind::Stars: star_range(ui, at, chips[k], view); break;
      }
    }
    rows_h = rows.height;
  }
  const float height = folder_head_h(i, rows_h, show.mode);
  // The trail is placed upwards from the bottom of the head, so the height, filter row included,
  // has to be known first.
  if (show.mode == 1) crumbs(ui, left, top + height - m.sheet_head_bottom - m.sheet_crumb_h / 2.0f, *show.sheet);
  return {height, out};
}

// Returns its height like folder_head but never an action. In mode 2 it shows the number selected
// and a button that clears the selection; otherwise it shows the number of entries.
float plain_head(kit::Ui& ui, kit::Rect rect, Show& show) {
  const Metrics m = theme::TOKENS.read().metric;
  const float i = show.corner_inset();
  const bool selecting = show.mode == 2;
  // The round button needs the corner inset above and below it, so the head grows if the plain
  // height is too small: with an inset of 10 and a button of 30 it is at least 50.
  const float h = selecting ? std::fmax(m.sheet_plain_h, 2.0f * i + m.sheet_btn) : m.sheet_plain_h;
  const float c = rect.min.y + h / 2.0f;
  const float x_r = rect.max.x - (selecting ? i : m.sheet_plain_pad_r);
  icon(ui, square_at({rect.min.x + m.sheet_plain_pad_l + m.sheet_plain_icon / 2.0f, c}, m.sheet_plain_icon), "images",
       gray_by_palette(0x1a, 0xd4));
  const float x_t = rect.min.x + m.sheet_plain_pad_l + m.sheet_plain_icon + m.sheet_plain_gap;
  float chip_right = x_r;
  if (selecting) {
    // Cleared before the text below is made, so the chip reads "0 selected" in the frame of the
    // click, and the panel, which sizes its foot after the head, sees the empty selection too.
    if (round_button(ui, square_at({x_r - m.sheet_btn / 2.0f, c}, m.sheet_btn), "x", false)) show.view->selection.clear();
    chip_right = x_r - m.sheet_btn - m.sheet_plain_gap;
  }
  const float chip_size = theme::font(&Fonts::sheet_chip);
  const std::string text = selecting ? fmt::format("{} selected", show.view->selection.size())
                                     : fmt::format("{}", show.sheet->entries.size());
  // The chip's right edge is fixed and its width grows to the left with the text, so the title
  // further down is shortened to end before chip.min.x.
  const float chip_width =
      2.0f * m.sheet_plain_chip_pad + text_w(ui, text, chip_size, 1) + m.sheet_chip_glyph + m.sheet_chip_gap;
  const kit::Rect chip{{chip_right - chip_width, c - m.sheet_plain_chip_h / 2.0f}, {chip_right, c + m.sheet_plain_chip_h / 2.0f}};
  ui.painter().rect_filled(chip, radius_of(m.sheet_plain_chip_h / 2.0f),
                           selecting ? widgets::accent() : gray_by_palette(0xf0, 0x26));
  const kit::Color32 ink = selecting ? kit::Color32::from_gray(0x1a) : gray_by_palette(0x4a, 0xa3);
  icon(ui, square_at({chip.min.x + m.sheet_plain_chip_pad + m.sheet_chip_glyph / 2.0f, c}, m.sheet_chip_glyph),
       selecting ? "check" : "funnel", ink);
  put_text(ui, {chip.max.x - m.sheet_plain_chip_pad, c}, kRightCentre, text, chip_size, selecting ? 1 : 0, ink);
  const float title_size = theme::font(&Fonts::sheet_title);
  const std::string title = elide(ui, folder_name(show.sheet->path), title_size, chip.min.x - x_t - m.sheet_plain_gap);
  put_text(ui, {x_t, c}, kLeftCentre, title, title_size, 1, gray_by_palette(0x1a, 0xf0));
  return h;
}

}  // namespace talvane::sidebar::contact_sheet
