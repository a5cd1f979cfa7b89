/*
 * Lays groups of stocks out in equal columns and turns a click into a running index. The sizes are
 * gathered once a frame from the theme tokens; the tallest column then sets the height that is
 * reserved, and a second walk over the same columns draws the wells and handles their items. Both
 * walks have to add up the same heights, or the drawing would not fit the space taken from the
 * layout.
 */
#include "sidebar/complex/draw/stock_picker.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "sidebar/text/text_layout.hpp"
#include "sidebar/theme/tokens.hpp"
#include "sidebar/widgets/common.hpp"

namespace talvane::sidebar::complex {

namespace {

namespace kit = ui::kit;
using widgets::gray_by_palette;

// The sizes of one frame, shared by the height sums and the drawing so that both work from the
// same numbers.
struct Measures {
  float item_h = 0.0f;
  float caption_h = 0.0f;
  float pad = 0.0f;
  float gap = 0.0f;
  float row_gap = 0.0f;
  float well_r = 0.0f;
  float caption_pad = 0.0f;
  float item_pad = 0.0f;
  float caption = 0.0f;
  float cell = 0.0f;

  // Three items of 20 with a gap of 2 and a pad of 4 make 8 + 60 + 4 = 72. An empty group is left
  // with its padding; the test on `n` keeps the unsigned n - 1 from wrapping.
  float well_height(std::size_t n) const {
    return 2.0f * pad + static_cast<float>(n) * item_h + static_cast<float>(n > 0 ? n - 1 : 0) * gap;
  }
  // Mirrors how `y` advances in stock_picker, so a change to one needs the same change in the
  // other.
  float column_height(const StockColumn& column) const {
    float h = 0.0f;
    for (std::size_t i = 0; i < column.size(); ++i)
      h += (i > 0 ? row_gap : 0.0f) + caption_h + well_height(column[i].items.size());
    return h;
  }
};

Measures measures() {
  const float radius = stock_item_radius();
  return theme::TOKENS.read([&](const theme::Tokens& t) {
    Measures m;
    // At least two corner radii high, so that the rounded corners at an item's top and bottom do
    // not overlap.
    m.item_h = std::max(2.0f * radius, t.metric.row_h - 8.0f);
    m.caption_h = t.font.caption * t.font.line_height + t.metric.complex_caption_air;
    m.pad = t.metric.stock_pad;
    m.gap = t.metric.stock_gap;
    m.row_gap = t.metric.row_gap;
    m.well_r = t.metric.row_r;
    m.caption_pad = t.metric.stock_caption_pad;
    m.item_pad = t.metric.complex_item_pad_x;
    m.caption = t.font.caption;
    m.cell = t.font.cell;
    return m;
  });
}

}  // namespace

bool stock_picker(kit::Ui& ui, controls::ControlId id, std::span<const StockColumn> columns,
                  std::uint64_t& selected) {
  ui.add_space(2.0f);
  const Measures m = measures();
  const float width = ui.available_size().x;
  float tallest = 0.0f;
  for (const StockColumn& c : columns) tallest = std::max(tallest, m.column_height(c));
  const kit::Rect area = ui.allocate_response({width, tallest}, kit::Sense::hover()).rect;
  // Returns before the column width is worked out, which would divide by zero without columns.
  if (columns.empty()) return false;

  // A copy, as a click overwrites `selected` in the middle of the loop; comparing with the live
  // value could light two items in one frame.
  const std::uint64_t shown = selected;
  const auto count = static_cast<float>(columns.size());
  // A width of 300 with three columns and a row gap of 6 gives (300 - 12) / 3 = 96.
  const float column_w = (width - (count - 1.0f) * m.row_gap) / count;
  const std::uint8_t outer = kit::CornerRadius::from_points(stock_item_radius()).nw;
  const std::uint8_t inner = kit::CornerRadius::from_points(stock_item_radius() - 4.0f).nw;
  const kit::Id base = ui.id().with(std::uint64_t{id.module}).with(std::uint64_t{id.index});
  kit::Context& ctx = ui.ctx();
  bool clicked = false;
  // Counts on through groups and columns and never restarts: after a group of three, the next
  // group's first item is 3. It is both the item's id and the value reported, so the order of the
  // columns decides what an index means.
  std::uint64_t running = 0;
  for (std::size_t k = 0; k < columns.size(); ++k) {
    const float left = area.min.x + static_cast<float>(k) * (column_w + m.row_gap);
    const float right = left + column_w;
    float y = area.min.y;
    for (const StockGroup& group : columns[k]) {
      if (!group.caption.empty())
        ui.painter().galley({left + m.caption_pad, y},
                            *text::galley(ctx, std::string(group.caption), kit::FontId::proportional(m.caption),
                                          gray_by_palette(0x5c, 0x8a)));
      // Added for a group without a caption too, as column_height counts it for each group.
      y += m.caption_h;
      const std::size_t n = group.items.size();
      const float well_h = m.well_height(n);
      ui.painter().rect_filled({{left, y}, {right, y + well_h}}, kit::CornerRadius::from_points(m.well_r),
                               gray_by_palette(0xf5, 0x1f));
      for (std::size_t i = 0; i < n; ++i, ++running) {
        const float top = y + m.pad + static_cast<float>(i) * (m.item_h + m.gap);
        const kit::Rect item{{left + m.pad, top}, {right - m.pad, top + m.item_h}};
        // The ends of the stack take the larger radius and the joints between items the smaller; a
        // single item is both first and last and gets the larger one all round.
        const std::uint8_t top_r = i == 0 ? outer : inner, bottom_r = i + 1 == n ? outer : inner;
        const kit::CornerRadius radius{top_r, top_r, bottom_r, bottom_r};
        const kit::Response r = ui.interact(item, base.with(running), kit::Sense::clicks());
        if (r.clicked) {
          selected = running;
          clicked = true;
        }
        const bool is_selected = running == shown;
        kit::FontId font = kit::FontId::proportional(m.cell);
        kit::Color32 ink = gray_by_palette(0x4a, 0xa3);
        if (is_selected) {
          ui.painter().rect_filled(item, radius, gray_by_palette(0xff, 0x4d));
          font.family = text::inter_tight_medium();
          ink = gray_by_palette(0x1a, 0xff);
        } else if (r.hovered) {
          ui.painter().rect_filled(item, radius, gray_by_palette(0xe8, 0x2e));
          ink = gray_by_palette(0x1a, 0xf0);
        }
        const float room = item.width() - 2.0f * m.item_pad;
        // Measured with the font chosen above, since the selected item's medium face can need a
        // different width from the regular one.
        const std::string name = middle_ellipsis(
            group.items[i], [&](std::string_view s) { return text::text_width(ctx, s, font) <= room; });
        ui.painter().text({item.min.x + m.item_pad, item.center().y}, {kit::Align::Min, kit::Align::Center}, name,
                          font, ink);
      }
      y += well_h + m.row_gap;
    }
  }
  return clicked;
}

}  // namespace talvane::sidebar::complex
