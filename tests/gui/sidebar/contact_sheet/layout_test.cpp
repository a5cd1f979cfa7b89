/*
 * Checks how a sheet's folders, days and pictures become rectangles inside a panel body. sheet_of
 * builds the entries, Fixture ties them to a view and a Show, and plan takes that Show with a body
 * rectangle and gives back folder rows, groups of cells and a total height. Expected positions add
 * up heights and gaps downward from the inner top at 52, so one changed gap shifts the numbers
 * after it. The column, inset and density helpers are called directly.
 */
#include "sidebar/contact_sheet/layout.hpp"

#include <gtest/gtest.h>

namespace talvane::sidebar::contact_sheet {
namespace {

using sheet::SheetEntry;
using sheet::SheetFolder;

// 4 July 2024, 16:59:04 UTC, in Unix seconds. sheet_of adds one second per picture, so a handful
// stay on the same day.
constexpr std::int64_t JUL_4 = 1720112344;

// Dated entries come first, so indices from `dated` on have no capture time. Numbering from 100
// keeps names three digits wide, which makes name order equal index order for up to 900 entries.
Sheet sheet_of(std::size_t dated, std::size_t undated, std::size_t folders) {
  Sheet s;
  s.path = "/p";
  for (std::size_t i = 0; i < dated + undated; ++i) {
    SheetEntry e{"/p/" + std::to_string(100 + i) + ".nef"};
    e.scanned = true;
    if (i < dated) e.captured = JUL_4 + static_cast<std::int64_t>(i);
    s.entries.push_back(e);
  }
  for (std::size_t i = 0; i < folders; ++i) s.folders.push_back(SheetFolder{std::nullopt, "/p/f" + std::to_string(i)});
  return s;
}

// A body whose inner rectangle, inside the 2-point ring, is `inner_width` wide.
SheetRect body(float inner_width) { return {10.0f, 50.0f, 10.0f + inner_width + 4.0f, 2000.0f}; }

// show points at this object's own sheet and view, so a copied Fixture would still refer to the
// members of its source.
struct Fixture {
  Sheet sheet;
  SheetView view;
  Show show;
  Fixture(Sheet s, std::uint8_t mode, SheetDensity density = SheetDensity::regular, bool by_day = true)
      : sheet(std::move(s)) {
    view.density = density;
    view.by_day = by_day;
    show.sheet = &sheet;
    show.view = &view;
    show.mode = mode;
  }
};

TEST(SheetLayout, ColumnsGapAndCellSize) {
  struct Case {
    SheetDensity density;
    std::uint8_t mode;
    float width;
    std::uint32_t columns;
    float gap;
    float cell_w;
    float cell_h;
  };
  const Case cases[] = {
      {SheetDensity::regular, 0, 396.0f, 3, 6.0f, 128.0f, 128.0f / 1.5f + 17.0f},
      {SheetDensity::roomy, 0, 336.0f, 2, 8.0f, 164.0f, 164.0f / 1.5f + 17.0f},  // exactly 2: the wide gap
      {SheetDensity::roomy, 0, 100.0f, 2, 8.0f, 46.0f, 46.0f / 1.5f + 17.0f},   // narrow: still 2, shrunk
      {SheetDensity::roomy, 2, 100.0f, 3, 6.0f, 88.0f / 3.0f, 88.0f / 3.0f / 1.5f},  // mode 2: 3, no caption
      {SheetDensity::tight, 0, 420.0f, 5, 6.0f, 79.2f, 79.2f / 1.5f + 17.0f},
  };
  // Cells share what the gaps leave: 396 - 2 x 6 = 384 gives 128 each, and 420 - 4 x 6 = 396 gives
  // 79.2. The 17 points for the caption are missing in mode 2.
  for (const Case& c : cases) {
    const std::uint32_t n = columns(c.density, c.mode, c.width);
    EXPECT_EQ(n, c.columns) << c.width;
    EXPECT_EQ(cell_gap(n), c.gap) << c.width;
    const auto [w, h] = cell_size(n, cell_gap(n), c.width, c.mode);
    EXPECT_NEAR(w, c.cell_w, 1e-4) << c.width;
    EXPECT_NEAR(h, c.cell_h, 1e-4) << c.width;
  }
  EXPECT_NEAR(cell_size(3, 6.0f, 396.0f, 0).second, 102.33f, 0.01f);
  // A negative width or NaN ends at the minimum of 2 columns, so cell_size gets no zero to divide
  // by.
  EXPECT_EQ(columns(SheetDensity::roomy, 0, -50.0f), 2u);
  EXPECT_EQ(columns(SheetDensity::roomy, 0, std::nanf("")), 2u);
}

TEST(SheetLayout, FolderRowsOnlyInModeOne) {
  Fixture with_rows(sheet_of(0, 0, 5), 1);
  const SheetPlan p = plan(body(500.0f), with_rows.show);
  ASSERT_EQ(p.rows.size(), 5u);
  // 2 per line (⌊508 / 248⌋), each (500 - 8) / 2 = 246 wide; 3 lines
  EXPECT_EQ(p.rows[0].second, (SheetRect{12.0f, 52.0f, 258.0f, 100.0f}));
  EXPECT_EQ(p.rows[1].second, (SheetRect{266.0f, 52.0f, 512.0f, 100.0f}));
  // The fifth row opens the third line, two steps of 48 + 8 below the first.
  EXPECT_EQ(p.rows[4].second, (SheetRect{12.0f, 52.0f + 112.0f, 258.0f, 52.0f + 160.0f}));
  EXPECT_FLOAT_EQ(p.height, 3 * 48.0f + 2 * 8.0f + 4.0f) << "no groups: the rows and the ring";

  Fixture without(sheet_of(0, 0, 5), 0);
  EXPECT_TRUE(plan(body(500.0f), without.show).rows.empty());
  // Without rows or groups only the ring's 2 + 2 points remain.
  EXPECT_FLOAT_EQ(plan(body(500.0f), without.show).height, 4.0f);
}

TEST(SheetLayout, GroupsTitlesAndGaps) {
  // Mode 1 with one folder, four dated pictures and one undated, regular cells at 396.
  Fixture f(sheet_of(4, 1, 1), 1);
  const SheetPlan p = plan(body(396.0f), f.show);
  ASSERT_EQ(p.groups.size(), 2u);
  const float top = 52.0f + 48.0f + 6.0f;  // under the folder row, one body gap
  ASSERT_TRUE(p.groups[0].title);
  EXPECT_EQ(p.groups[0].title->text, "4 July 2024");
  EXPECT_EQ(p.groups[0].title->count, 4u);
  EXPECT_EQ(p.groups[0].title->rect, (SheetRect{12.0f, top, 408.0f, top + 20.0f}));
  // The title takes 20 points and the gap under it 6.
  const float cells = top + 26.0f;
  const float h = 128.0f / 1.5f + 17.0f;
  ASSERT_EQ(p.groups[0].cells.size(), 4u);
  // h is not a round number, so this exact match can break if the layout adds the same parts in
  // another order.
  EXPECT_EQ(p.groups[0].cells[0].second, (SheetRect{12.0f, cells, 140.0f, cells + h}));
  EXPECT_EQ(p.groups[0].cells[2].second.left, 12.0f + 2 * 134.0f);
  // Three columns fit, so the fourth picture wraps to the first column, one cell height and a
  // 6-point gap lower.
  EXPECT_EQ(p.groups[0].cells[3].second, (SheetRect{12.0f, cells + h + 6.0f, 140.0f, cells + 2 * h + 6.0f}));
  EXPECT_FALSE(p.groups[1].title) << "the undated group has no title";
  EXPECT_EQ(p.groups[1].cells[0].first, 4u);
  // Two lines of cells with 6 between them, then 6 before the next group, which has no title to
  // make room for.
  const float second = cells + 2 * h + 6.0f + 6.0f;
  EXPECT_FLOAT_EQ(p.groups[1].cells[0].second.top, second);
  EXPECT_FLOAT_EQ(p.height, second + h - 52.0f + 4.0f);

  // With by_day off, dated and undated pictures share one group.
  Fixture flat(sheet_of(4, 1, 0), 0, SheetDensity::regular, false);
  const SheetPlan q = plan(body(396.0f), flat.show);
  ASSERT_EQ(q.groups.size(), 1u);
  EXPECT_FALSE(q.groups[0].title);
  EXPECT_FLOAT_EQ(q.groups[0].cells[0].second.top, 52.0f) << "no gap above the first item";
}

TEST(SheetLayout, CornerInsetAndMenuFoot) {
  Show s;
  s.radius = 20.0f;
  EXPECT_EQ(s.corner_inset(), 8.0f);
  s.radius = 30.0f;
  EXPECT_EQ(s.corner_inset(), 16.0f);
  // NaN falls back to the same 8 points as a radius of 20, so it does not spread into the layout.
  s.radius = std::nanf("");
  EXPECT_EQ(s.corner_inset(), 8.0f);
  EXPECT_EQ(row_r_foot(), 15.0f);
}

TEST(SheetLayout, DensityCycles) {
  EXPECT_EQ(next_density(SheetDensity::roomy), SheetDensity::regular);
  EXPECT_EQ(next_density(SheetDensity::regular), SheetDensity::tight);
  EXPECT_EQ(next_density(SheetDensity::tight), SheetDensity::roomy);
  // This fits the five tight columns at 420 above: 5 x 78 + 4 x 6 = 414, while a sixth would need
  // 498.
  EXPECT_EQ(preferred_cell_width(SheetDensity::tight), 78.0f);
}

}  // namespace
}  // namespace talvane::sidebar::contact_sheet
