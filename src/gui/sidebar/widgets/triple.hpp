#pragma once
// The triple: one row that edits three numbers side by side, one per colour channel (red,
// green, blue), each in a pill-shaped cell dragged sideways at 0.01 per point.
#include <array>
#include <string_view>

#include "ui/kit/geometry.hpp"
#include "ui/kit/ui.hpp"

namespace talvane::sidebar::widgets::triple {

namespace kit = ui::kit;

// The three cells of a row whose content runs from `left` to `right`: right-aligned,
// `cell_gap` apart, together `triple_share` of the content less the two gaps,
// row_h - 2 group_inset tall about `middle`.
std::array<kit::Rect, 3> cells(float left, float right, float middle);

// One row; true in every frame in which a cell is dragged. Cell ids: the region's id
// with "trip", the label and the cell's index.
bool show(kit::Ui& ui, std::string_view label, std::array<float, 3>& values);

}  // namespace talvane::sidebar::widgets::triple
