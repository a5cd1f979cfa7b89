/*
 * Sizes, lays out, senses and paints a picker group. The per-kind spacing and metrics feed both
 * the measuring and the cell layout, so a change to them moves the room reserved and the cells
 * drawn together. Running a group paints the well first, then takes each cell in option order,
 * sensing it before painting it. The choice is written straight into the caller's variable through
 * the reference in the group's description.
 */
#include "sidebar/widgets/segmented.hpp"

#include <algorithm>
#include <cmath>

#include "sidebar/icons/icons.hpp"
#include "sidebar/text/text_layout.hpp"
#include "sidebar/theme/theme_choice.hpp"
#include "sidebar/theme/tokens.hpp"
#include "sidebar/widgets/common.hpp"
#include "ui/kit/focus.hpp"

namespace talvane::sidebar::widgets::segmented {

namespace {

using theme::Fonts;
using M = theme::Metrics;

float label_width(kit::Ui& ui, std::string_view label, float size) { return text::galley_sized(ui.ctx(), label, size); }

// At least 1 even for an empty group or a grid with 0 columns, because the layout and the
// measuring divide by it.
std::uint32_t column_count(const PickerGroup& g) {
  if (g.kind == GroupKind::ChipGrid) return std::max<std::uint32_t>(g.columns, 1);
  return std::max<std::uint32_t>(static_cast<std::uint32_t>(g.labels.size()), 1);
}

// Radii are rounded to the byte a corner stores, so a cell can mix inner and outer corners.
std::uint8_t whole_radius(float r) { return kit::CornerRadius::from_points(r).nw; }

}  // namespace

float cell_font(GroupKind kind) {
  switch (kind) {
    case GroupKind::Head: return theme::font(&Fonts::head_cell);
    case GroupKind::ChipGrid: return theme::font(&Fonts::chip);
    default: return theme::font(&Fonts::cell);
  }
}

Spacing spacing(GroupKind kind) {
  if (kind == GroupKind::ChipGrid) return {theme::metric(&M::chip_grid_pad), theme::metric(&M::chip_grid_gap)};
  const float g = theme::metric(&M::cell_gap);
  return {g, g};
}

// Cell heights in rows and heads are what remains of the group's height after its padding. With
// row_h 32, group_inset 3 and cell_gap 2, a row's cell is 32 - 6 - 4 = 22 high; with row_r 10 the
// group's radius is 7 and the cell's 5, which keeps the nested corners concentric.
Metrics metrics(GroupKind kind) {
  const float pad = spacing(kind).padding;
  switch (kind) {
    case GroupKind::Head:
      return {theme::metric(&M::head_group_h) - 2.0f * pad, theme::metric(&M::head_group_r),
              theme::metric(&M::head_cell_r)};
    case GroupKind::ChipGrid:
      return {theme::metric(&M::chip_cell_h), theme::metric(&M::row_r), theme::metric(&M::chip_cell_r)};
    default: break;
  }
  const float inset = theme::metric(&M::group_inset);
  return {theme::metric(&M::row_h) - 2.0f * inset - 2.0f * pad, theme::metric(&M::row_r) - inset,
          theme::metric(&M::row_r) - inset - theme::metric(&M::cell_gap)};
}

kit::Vec2 measure(const PickerGroup& g, kit::Ui& ui) {
  const auto [p, gap] = spacing(g.kind);
  const float h = metrics(g.kind).cell_height;
  const float pad_x = theme::metric(&M::seg_cell_pad_x);
  const float size = cell_font(g.kind);
  const auto n = static_cast<float>(g.labels.size());
  if (g.kind == GroupKind::ChipGrid) {
    const auto c = static_cast<float>(column_count(g));
    const float rows = std::ceil(n / c);
    float widest = 0.0f;
    for (const std::string_view label : g.labels) widest = std::max(widest, label_width(ui, label, size));
    const float width = g.fixed_width.value_or(2.0f * p + c * (widest + 2.0f * pad_x) + (c - 1.0f) * gap);
    // Seven labels in three columns take ceil(7 / 3) = 3 rows, so the height is the padding, three
    // cells and two gaps. An empty grid is just its padding, since rows - 1 would subtract a gap.
    return {width, g.labels.empty() ? 2.0f * p : 2.0f * p + rows * h + (rows - 1.0f) * gap};
  }
  float width = 2.0f * p;
  // An empty row skips the gaps, as n - 1 would be negative; it still keeps the full cell height.
  if (!g.labels.empty()) {
    for (const std::string_view label : g.labels) width += label_width(ui, label, size) + 2.0f * pad_x;
    width += (n - 1.0f) * gap;
  }
  return {g.fixed_width.value_or(width), 2.0f * p + h};
}

std::vector<Cell> layout_cells(const PickerGroup& g, kit::Rect rect) {
  const auto [pad, gap] = spacing(g.kind);
  const Metrics m = metrics(g.kind);
  const std::uint32_t columns = column_count(g);
  const std::size_t n = g.labels.size();
  // Rounds up in integers: seven labels in three columns give (7 + 2) / 3 = 3.
  const std::uint32_t rows =
      g.kind == GroupKind::ChipGrid ? static_cast<std::uint32_t>((n + columns - 1) / columns) : 1;
  // The width left after padding and gaps is shared out evenly, whatever the labels need: 104
  // points with padding 2, gap 2 and three columns give (104 - 4 - 4) / 3 = 32 each.
  const float cw = (rect.width() - 2.0f * pad - static_cast<float>(columns - 1) * gap) / static_cast<float>(columns);
  const std::uint8_t inner = whole_radius(m.cell_radius);
  // A cell in the group's corner follows the well's curve, less the padding, but is not made
  // sharper than the other corners. For the row kinds this works out to the cell radius itself.
  const std::uint8_t outer = whole_radius(std::max(m.group_radius - pad, m.cell_radius));
  std::vector<Cell> cells;
  for (std::size_t i = 0; i < n; ++i) {
    const auto col = static_cast<std::uint32_t>(i % columns), row = static_cast<std::uint32_t>(i / columns);
    const kit::Vec2 at{rect.min.x + pad + static_cast<float>(col) * (cw + gap),
                       rect.min.y + pad + static_cast<float>(row) * (m.cell_height + gap)};
    // One column makes a cell both first and last. When a grid's last row is short, no cell sits
    // in the bottom right corner and none gets the outer radius there: with seven labels in three
    // columns, the seventh is only a bottom left cell.
    const bool first_col = col == 0, last_col = col == columns - 1, top = row == 0, bottom = row == rows - 1;
    const kit::CornerRadius radius{top && first_col ? outer : inner, top && last_col ? outer : inner,
                                   bottom && first_col ? outer : inner, bottom && last_col ? outer : inner};
    cells.push_back({kit::Rect::from_min_size(at, {cw, m.cell_height}), radius});
  }
  return cells;
}

kit::Response segmented_row(const Segmented& s, kit::Ui& ui, kit::Rect rect, kit::Response response) {
  const bool light = theme::LIGHT.load();
  const Metrics m = metrics(s.group.kind);
  kit::Painter& p = ui.painter();
  const bool visible = ui.opacity() > 0.0f;
  const kit::Rect clip = ui.clip_rect();
  static constexpr std::uint8_t wells[4][2] = {{0xe9, 0x1f}, {0xe4, 0x30}, {0xe4, 0x26}, {0xf5, 0x1f}};
  // Clamped so that a well number above 3 uses the last pair instead of reading past the table.
  const auto& well = wells[std::min<std::uint8_t>(s.well, 3)];
  if (visible && rect.intersect(clip).is_positive())
    p.rect_filled(rect, kit::CornerRadius::same(whole_radius(m.group_radius)), gray_by_palette(well[0], well[1]));

  const float size = cell_font(s.group.kind);
  const std::vector<Cell> cells = layout_cells(s.group, rect);
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const Cell& cell = cells[i];
    // Sensed over its visible part; Space or Enter picks a focused cell.
    const kit::Response r = kit::interact_focusable(ui, cell.rect, response.id.with(i), cell.radius).response;
    // Picking the cell that is already chosen leaves the response unmarked. The description is
    // const, but `selected` is a reference, so the write reaches the caller.
    if (r.clicked && s.selected != i) {
      s.selected = i;
      response.mark_changed();
    }
    // Skipped only after sensing, so a cell outside the clip or in a faded group is still
    // registered under its id.
    if (!visible || !cell.rect.intersect(clip).is_positive()) continue;
    // Read after the click was handled, so a newly picked cell is painted as chosen in the same
    // frame.
    const bool chosen = s.selected == i;
    kit::Color32 ink;
    kit::FontFamily family = kit::FontFamily::proportional();
    if (chosen) {
      // On the light palette a faint wide stroke and a darker one of a single device pixel (half a
      // point at 2 pixels per point) lift the white cell off the well. Both lie outside the cell,
      // so the fill that follows does not cover them.
      if (light) {
        p.rect_stroke(cell.rect, cell.radius, {2.0f, kit::Color32::from_rgba_premultiplied(0, 0, 0, 5)},
                      kit::StrokeKind::Outside);
        p.rect_stroke(cell.rect, cell.radius,
                      {1.0f / ui.ctx().pixels_per_point(), kit::Color32::from_rgba_premultiplied(0, 0, 0, 13)},
                      kit::StrokeKind::Outside);
      }
      p.rect_filled(cell.rect, cell.radius, gray_by_palette(0xff, 0x4d));
      ink = gray_by_palette(0x1a, 0xff);
      family = text::inter_tight_medium();
    } else {
      ink = r.hovered ? gray_by_palette(0x1a, 0xf0) : gray_by_palette(0x4a, 0xa3);
    }
    const std::string_view label = s.group.labels[i];
    const float w = text::galley_sized(ui.ctx(), label, size);
    const kit::Vec2 c = cell.rect.center();
    const std::optional<std::string_view> badge = i < s.badges.size() ? s.badges[i] : std::nullopt;
    float left = c.x - w / 2.0f;
    if (badge) {
      const float g = theme::metric(&M::seg_badge_gap);
      // The badge is a square as high as the font, and badge, gap and label are centred as one.
      // With size 12, gap 4 and a 30-point label the whole is 46 wide: the badge starts 23 points
      // left of the centre and the label 7.
      const float start = c.x - (size + g + w) / 2.0f;
      icons::paint_icon(ui, {{start, c.y - size / 2.0f}, {start + size, c.y + size / 2.0f}}, *badge, ink, false);
      left = start + size + g;
    }
    p.text({left, c.y}, {kit::Align::Min, kit::Align::Center}, label, {size, family}, ink);
    // Drawn for the default cell whether or not it is the chosen one.
    if (s.default_cell == i)
      p.circle_filled({cell.rect.max.x - 7.0f, cell.rect.min.y + 6.0f}, 2.5f, gray_by_palette(0x4a, 0xa3));
  }
  return response;
}

// The group itself senses hovering only, because clicks belong to the cells. Its id is settled
// first, since each cell's id is derived from it and the cell's index.
kit::Response show(const Segmented& s, kit::Ui& ui, kit::Rect rect) {
  const kit::Id id = s.id ? *s.id : ui.next_auto_id();
  return segmented_row(s, ui, rect, ui.interact(rect, id, kit::Sense::hover()));
}

}  // namespace talvane::sidebar::widgets::segmented
