/*
 * Reserves a control row's rectangle, senses it, paints its ground and reports where the content
 * may begin and end. The ground is painted at once, so a caller has to draw its own parts after
 * the call. Response, rectangle and content edges are filled in before the visibility test, so
 * they hold for an unpainted row too.
 */
#include "sidebar/widgets/row.hpp"

#include <algorithm>

#include "sidebar/theme/tokens.hpp"
#include "sidebar/widgets/common.hpp"
#include "ui/kit/focus.hpp"

namespace talvane::sidebar::widgets {

using theme::Metrics;

float row_padding(RowPadding padding, float height) {
  switch (padding) {
    case RowPadding::Pad: return theme::metric(&Metrics::row_pad);
    // Leaves the same air beside the switch as above and below it: a 32-point row with a 20-point
    // switch gives 6.
    case RowPadding::RidingSwitch: return (height - theme::metric(&Metrics::switch_h)) / 2.0f;
    case RowPadding::GroupInset: break;
  }
  return theme::metric(&Metrics::group_inset);
}

Row allocate_row(kit::Ui& ui, const RowOptions& options) {
  Row row;
  const auto radius = kit::CornerRadius::from_points(std::min(theme::metric(&Metrics::row_r), options.height / 2.0f));
  const kit::Vec2 size{ui.available_size().x, options.height};
  if (options.focusable && options.sense.interactive()) {
    const kit::Rect rect = ui.allocate_space(size);
    row.response = kit::interact_focusable(ui, rect, ui.next_auto_id(), radius, options.sense).response;
  } else {
    row.response = ui.allocate_response(size, options.sense);
  }
  row.rect = row.response.rect;
  // Measured apart from the height so that a row grown to 50 points for a wrapped note can keep
  // the switch padding of a 32-point one.
  const float pad_height = options.pad_height.value_or(options.height);
  row.content_left = row.rect.min.x + row_padding(options.left, pad_height);
  row.content_right = row.rect.max.x - row_padding(options.right, pad_height);
  // Long panels pay only for the rows that can be seen.
  const kit::Rect clip = ui.clip_rect();
  const bool touches = row.rect.min.x <= clip.max.x && row.rect.max.x >= clip.min.x && row.rect.min.y <= clip.max.y &&
                       row.rect.max.y >= clip.min.y;
  // Written as a negation so that a NaN opacity skips the painting as well.
  if (!touches || !(ui.opacity() > 0.0f)) return row;
  const kit::Color32 fill = options.ground                                    ? *options.ground
                            : options.hover_highlight && row.response.hovered ? gray_by_palette(0xe8, 0x2e)
                                                                              : gray_by_palette(0xf0, 0x26);
  const kit::Color32 hairline =
      by_palette(kit::Color32::from_rgba_premultiplied(0, 0, 0, 8), kit::Color32::from_rgba_premultiplied(6, 6, 6, 6));
  ui.painter().rect(row.rect, radius, fill, {1.0f, hairline}, kit::StrokeKind::Inside);
  return row;
}

}  // namespace talvane::sidebar::widgets
