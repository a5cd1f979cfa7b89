#pragma once
// The ground of one body row: every control row allocates its rectangle and its ground
// here before it draws its own parts on top.
#include <cstdint>
#include <optional>

#include "ui/kit/color.hpp"
#include "ui/kit/geometry.hpp"
#include "ui/kit/response.hpp"
#include "ui/kit/ui.hpp"

namespace talvane::sidebar::widgets {

namespace kit = ui::kit;

// How much air a row keeps inside its ends: `row_pad`; (row height - switch_h) / 2 for a
// row whose left end carries a riding switch; `group_inset` for a row that ends in a
// picker group.
enum class RowPadding : std::uint8_t { Pad = 0, RidingSwitch = 1, GroupInset = 2 };

struct RowOptions {
  std::optional<kit::Color32> ground;  // instead of the palette's; transparent for colour ramps
  float height = 32.0f;
  std::optional<float> pad_height;  // the height a riding switch's padding is measured on; none: `height`
  bool hover_highlight = true;
  RowPadding left = RowPadding::Pad;
  RowPadding right = RowPadding::Pad;
  kit::Sense sense = kit::Sense::hover();
  bool focusable = false;  // takes the keyboard focus (and wears its ring) while it senses more than hovering
};

struct Row {
  kit::Response response;
  kit::Rect rect;
  float content_left = 0.0f;
  float content_right = 0.0f;
};

float row_padding(RowPadding padding, float height);

// Takes the full available width at the cursor, `options.height` tall, under the next
// automatic id, senses it as `options` say, and paints the ground: corners min(row_r, height / 2), the given fill,
// else #e8e8e8 / #2e2e2e while hovered with the highlight on, else #f0f0f0 / #262626,
// and a one-point hairline inside the edge (black at alpha 8 light, white at 6 dark).
Row allocate_row(kit::Ui& ui, const RowOptions& options);

}  // namespace talvane::sidebar::widgets
