/*
 * Draws a labelled row with three number cells and edits the numbers by sideways drags. `show`
 * reserves the row, gets the boxes from `cells`, then senses, updates and paints them one after
 * another, writing straight into the caller's array.
 */
#include "sidebar/widgets/triple.hpp"

#include <fmt/format.h>

#include "sidebar/text/text_layout.hpp"
#include "sidebar/theme/tokens.hpp"
#include "sidebar/widgets/common.hpp"
#include "sidebar/widgets/row.hpp"
#include "ui/kit/focus.hpp"

namespace talvane::sidebar::widgets::triple {

using theme::Metrics;

// Cells are placed back from the right edge, so the last one ends exactly at `right`. With content
// from 0 to 300, a share of 0.5 and a gap of 3, a cell is (150 - 6) / 3 = 48 wide and they start
// at 150, 201 and 252.
std::array<kit::Rect, 3> cells(float left, float right, float middle) {
  const float gap = theme::metric(&Metrics::cell_gap);
  const float h = theme::metric(&Metrics::row_h) - 2.0f * theme::metric(&Metrics::group_inset);
  const float w = ((right - left) * theme::metric(&Metrics::triple_share) - 2.0f * gap) / 3.0f;
  std::array<kit::Rect, 3> out;
  for (int i = 0; i < 3; ++i) {
    const float x = right - static_cast<float>(3 - i) * (gap + w) + gap;
    out[static_cast<std::size_t>(i)] = {{x, middle - h / 2.0f}, {x + w, middle + h / 2.0f}};
  }
  return out;
}

bool show(kit::Ui& ui, std::string_view label, std::array<float, 3>& values) {
  RowOptions options;
  options.height = theme::metric(&Metrics::row_h);
  options.right = RowPadding::GroupInset;
  const Row row = allocate_row(ui, options);
  const float middle = row.rect.center().y;
  kit::Painter& p = ui.painter();
  p.text({row.content_left, middle}, {kit::Align::Min, kit::Align::Center}, label,
         {theme::font(&theme::Fonts::label), text::inter_tight_medium()}, text::muted_ink());
  const auto radius =
      kit::CornerRadius::from_points(theme::metric(&Metrics::row_r) - theme::metric(&Metrics::group_inset));
  const kit::FontId cell_font = kit::FontId::proportional(theme::font(&theme::Fonts::cell));
  bool changed = false;
  const auto boxes = cells(row.content_left, row.content_right, middle);
  for (std::size_t i = 0; i < 3; ++i) {
    const kit::Response r =
        kit::interact_focusable(ui, boxes[i], ui.make_id("trip").with(label).with(i), radius, kit::Sense::drags())
            .response;
    if (r.dragged) {
      // Adds this frame's movement only: 25 points to the right add 0.25. No range is applied
      // here, so a caller that needs limits must impose them. The text below is formatted
      // afterwards and already shows the new number.
      values[i] += 0.01f * r.drag_delta.x;
      changed = true;
    }
    if (r.hovered) ui.ctx().set_cursor_icon(kit::CursorIcon::ResizeHorizontal);
    p.rect_filled(boxes[i], radius, r.hovered ? gray_by_palette(0xff, 0x4d) : gray_by_palette(0xe4, 0x30));
    p.text(boxes[i].center(), {kit::Align::Center, kit::Align::Center}, fmt::format("{:.2f}", values[i]), cell_font,
           text::ink());
  }
  return changed;
}

}  // namespace talvane::sidebar::widgets::triple
