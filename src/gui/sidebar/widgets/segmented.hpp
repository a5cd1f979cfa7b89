#pragma once
// The picker group (segmented control): a rounded well holding a row or a grid of cells,
// one of them chosen. `measure` and the per-kind numbers size a group before it is laid
// out (the title bar and the module header reserve room with them); `segmented_row`
// lays the cells out in the caller's rectangle with the same numbers, lets the user pick
// one and paints the well, the cells, their labels and badges and the default mark.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "ui/kit/geometry.hpp"
#include "ui/kit/id.hpp"
#include "ui/kit/response.hpp"
#include "ui/kit/ui.hpp"

namespace talvane::sidebar::widgets::segmented {

namespace kit = ui::kit;

// 0 and 1: a group in a control row (laid out alike); 2: in a title bar or module
// header; 3: a chip grid of several rows.
enum class GroupKind : std::uint8_t { Row = 0, Row1 = 1, Head = 2, ChipGrid = 3 };

// What the measurements read of a group.
struct PickerGroup {
  GroupKind kind = GroupKind::Row;
  std::uint32_t columns = 0;  // cells per row of a chip grid; 0 counts as 1
  std::optional<float> fixed_width;
  std::vector<std::string_view> labels;  // one cell each
};

float cell_font(GroupKind kind);
struct Spacing {
  float padding = 0.0f;
  float gap = 0.0f;
};
Spacing spacing(GroupKind kind);
struct Metrics {
  float cell_height = 0.0f;
  float group_radius = 0.0f;
  float cell_radius = 0.0f;
};
Metrics metrics(GroupKind kind);
// The size the group wants: every chip-grid column as wide as the widest option.
kit::Vec2 measure(const PickerGroup& group, kit::Ui& ui);

struct Segmented {
  std::optional<std::size_t> default_cell;
  PickerGroup group;  // its labels are the options
  std::uint64_t& selected;
  std::vector<std::optional<std::string_view>> badges;  // may be shorter than the options
  std::optional<kit::Id> id;                            // none: the region's next automatic id
  std::uint8_t well = 0;                                // 0 to 3
};

// The well of a group in a title bar or a module header.
inline constexpr std::uint8_t kHeadWell = 2;

// The cells of a group in `rect`, in option order.
struct Cell {
  kit::Rect rect;
  kit::CornerRadius radius;
};
std::vector<Cell> layout_cells(const PickerGroup& group, kit::Rect rect);

// Runs the group over `rect` with its own response (hover only), chooses and paints;
// the response is marked changed when the choice changed.
kit::Response segmented_row(const Segmented& group, kit::Ui& ui, kit::Rect rect, kit::Response response);
// The usual entry: senses `rect` under the group's id, then `segmented_row`.
kit::Response show(const Segmented& group, kit::Ui& ui, kit::Rect rect);

}  // namespace talvane::sidebar::widgets::segmented
