#pragma once
// The plan of the contact sheet's body for one frame: sub-folder rows, day-group titles
// and picture cells as rectangles, and the content's height for the scroll area. Every
// metric is read from the live tokens when the plan is made; nothing is kept between
// frames.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sidebar/contact_sheet/view.hpp"

namespace talvane::sidebar::contact_sheet {

struct GroupTitle {
  std::string text;  // "4 July 2024"
  SheetRect rect;
  std::size_t count = 0;
  friend bool operator==(const GroupTitle&, const GroupTitle&) = default;
};

struct PlannedGroup {
  std::optional<GroupTitle> title;
  std::vector<std::pair<std::size_t, SheetRect>> cells;  // entry index, picture box and caption
};

struct SheetPlan {
  std::vector<std::pair<std::size_t, SheetRect>> rows;  // sub-folder index, row
  std::vector<PlannedGroup> groups;
  float height = 0.0f;
};

// At least 2 (3 in mode 2), counted with the dense gap whatever the result.
std::uint32_t columns(SheetDensity density, std::uint8_t mode, float width);
float cell_gap(std::uint32_t columns);
// Width and height: a 3:2 picture box and, but in mode 2, the caption band under it.
std::pair<float, float> cell_size(std::uint32_t columns, float gap, float width, std::uint8_t mode);

void place_cells(const std::vector<std::size_t>& entries, const SheetRect& inner, std::uint32_t columns,
                 std::pair<float, float> size, float gap, float y, std::vector<std::pair<std::size_t, SheetRect>>& out);

SheetPlan plan(const SheetRect& body, const Show& show);

// The corner radius of a row at the foot of the sheet's menu.
float row_r_foot();

}  // namespace talvane::sidebar::contact_sheet
