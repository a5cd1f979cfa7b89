/*
 * Turns the sheet's model and view state into rectangles; nothing is drawn here. `plan` shrinks
 * the body by the ring width, lays out the folder rows in mode 1, then walks the model's groups
 * with one running `y` that each block pushes down. The column count comes first, because the gap
 * is chosen from it and the cell size from both. One count, gap and size serve all groups, so
 * columns line up from group to group.
 */
#include "sidebar/contact_sheet/layout.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "civil/civil.hpp"
#include "sidebar/theme/tokens.hpp"
#include "util/assert.hpp"

namespace talvane::sidebar::contact_sheet {

using theme::metric;
using theme::Metrics;

namespace {

// ⌊q⌋ as a count: 0 for a negative or not-a-number quotient, saturating above.
std::uint32_t saturating_count(float q) {
  // Written as a negated test so that not-a-number, which fails this comparison, also gives 0.
  if (!(q > 0.0f)) return 0;
  const float f = std::floor(q);
  // The largest 32-bit count rounds up to 4294967296 as a float, so `>=` is needed: casting that
  // value or one above it would be undefined.
  if (f >= static_cast<float>(std::numeric_limits<std::uint32_t>::max())) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(f);
}

}  // namespace

float preferred_cell_width(SheetDensity density) {
  switch (density) {
    case SheetDensity::roomy: return 162.0f;
    case SheetDensity::regular: return 107.0f;
    case SheetDensity::tight: return 78.0f;
  }
  return 162.0f;
}

SheetDensity next_density(SheetDensity density) {
  switch (density) {
    case SheetDensity::roomy: return SheetDensity::regular;
    case SheetDensity::regular: return SheetDensity::tight;
    case SheetDensity::tight: return SheetDensity::roomy;
  }
  return SheetDensity::roomy;
}

void SheetView::folder_changed() {
  selection.clear();
  anchor.reset();
  confirm.reset();
  scroll = 0.0f;
}

float Show::corner_inset() const {
  // Puts the button's centre `radius` in from the left edge, but never the button nearer than the
  // head's padding. With radius 20, a button of 24 and padding 6: 20 - 12 = 8.
  return std::fmax(radius - metric(&Metrics::sheet_btn) / 2.0f, metric(&Metrics::sheet_head_pad_l));
}

std::uint32_t columns(SheetDensity density, std::uint8_t mode, float width) {
  const float g = metric(&Metrics::sheet_cell_gap_dense);
  // n cells need only n - 1 gaps, so one gap is added to the width before dividing. Regular
  // density with width 340 and gap 6: 346 / 113 = 3.06, so 3 columns.
  const std::uint32_t n = saturating_count((width + g) / (preferred_cell_width(density) + g));
  return std::max(n, mode == 2 ? 3u : 2u);
}

float cell_gap(std::uint32_t columns) {
  return columns <= 2 ? metric(&Metrics::sheet_cell_gap) : metric(&Metrics::sheet_cell_gap_dense);
}

std::pair<float, float> cell_size(std::uint32_t columns, float gap, float width, std::uint8_t mode) {
  const float n = static_cast<float>(columns);
  const float w = (width - gap * (n - 1.0f)) / n;
  const float caption = mode == 2 ? 0.0f : metric(&Metrics::sheet_caption_gap) + metric(&Metrics::sheet_caption_h);
  return {w, w / 1.5f + caption};
}

void place_cells(const std::vector<std::size_t>& entries, const SheetRect& inner, std::uint32_t columns,
                 std::pair<float, float> size, float gap, float y, std::vector<std::pair<std::size_t, SheetRect>>& out) {
  TALVANE_ASSERT(columns > 0, "a grid has at least one column");
  const auto [w, h] = size;
  for (std::size_t k = 0; k < entries.size(); ++k) {
    const float left = inner.left + (w + gap) * static_cast<float>(k % columns);
    const float top = y + (h + gap) * static_cast<float>(k / columns);
    out.emplace_back(entries[k], SheetRect{left, top, left + w, top + h});
  }
}

SheetPlan plan(const SheetRect& body, const Show& show) {
  TALVANE_ASSERT(show.sheet && show.view, "a shown sheet has its model and view");
  const Metrics m = theme::TOKENS.read().metric;
  const float ring = m.sheet_current_ring;
  const SheetRect inner{body.left + ring, body.top + ring, body.right - ring, body.bottom - ring};
  const float width = inner.width();
  float y = inner.top;
  SheetPlan out;

  if (show.mode == 1) {
    const std::size_t count = show.sheet->folders.size();
    const std::uint32_t per_row =
        std::max(saturating_count((width + m.sheet_folder_gap) / (m.sheet_folder_min_w + m.sheet_folder_gap)), 1u);
    const float r = (width - m.sheet_folder_gap * static_cast<float>(per_row - 1)) / static_cast<float>(per_row);
    for (std::size_t i = 0; i < count; ++i) {
      const float left = inner.left + (r + m.sheet_folder_gap) * static_cast<float>(i % per_row);
      const float top = y + (m.sheet_folder_h + m.sheet_folder_gap) * static_cast<float>(i / per_row);
      out.rows.emplace_back(i, SheetRect{left, top, left + r, top + m.sheet_folder_h});
    }
    if (count > 0) {
      // Rounded up: 7 folders at 3 per row give 9 / 3 = 3 lines, so 3 heights and 2 gaps. With no
      // folders the guard keeps a gap of -1 out of `y`.
      const float lines = static_cast<float>((count + per_row - 1) / per_row);
      y += lines * m.sheet_folder_h + (lines - 1.0f) * m.sheet_folder_gap;
    }
  }

  const SheetView& view = *show.view;
  const std::uint32_t n = columns(view.density, show.mode, width);
  const float g = cell_gap(n);
  const std::pair<float, float> size = cell_size(n, g, width, show.mode);
  for (sheet::DayGroup& group : show.sheet->groups(view.filter, view.sort, view.descending, view.by_day)) {
    // No gap above the first block; `y` has moved only if folder rows or a group came before.
    if (y > inner.top) y += m.sheet_body_gap;
    PlannedGroup& planned = out.groups.emplace_back();
    if (group.date) {
      planned.title = GroupTitle{
          fmt::format("{} {} {}", group.date->day, civil::month_name(group.date->month), group.date->year),
          SheetRect{inner.left, y, inner.right, y + m.sheet_group_title_h}, group.entries.size()};
      y += m.sheet_group_title_h + m.sheet_group_gap;
    }
    place_cells(group.entries, inner, n, size, g, y, planned.cells);
    const std::size_t lines = (group.entries.size() + n - 1) / n;
    // The unsigned `lines - 1` would wrap round for an empty group, hence the test.
    y += static_cast<float>(lines) * size.second + static_cast<float>(lines > 0 ? lines - 1 : 0) * g;
  }
  // Adds back the ring inset at top and bottom, so the height is that of the body, not of `inner`.
  out.height = (y - inner.top) + 2.0f * ring;
  return out;
}

float row_r_foot() { return metric(&Metrics::sheet_radius) - metric(&Metrics::sheet_pad_y); }

}  // namespace talvane::sidebar::contact_sheet
