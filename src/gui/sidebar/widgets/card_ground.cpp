#include "sidebar/widgets/card_ground.hpp"

#include "sidebar/theme/theme_choice.hpp"
#include "sidebar/widgets/common.hpp"

namespace talvane::sidebar::widgets {

namespace kit = ui::kit;

void card_ground(const kit::Painter& painter, kit::Rect rect, kit::CornerRadius radius) {
  if (theme::LIGHT.load())
    painter.shadow(rect, radius, {{0.0f, 1.0f}, 3.0f, 0.0f, kit::Color32::from_rgba_premultiplied(0, 0, 0, 13)});
  painter.rect_filled(rect, radius, gray_by_palette(0xff, 0x17));
  card_outline(painter, rect, radius);
}

void card_outline(const kit::Painter& painter, kit::Rect rect, kit::CornerRadius radius) {
  if (theme::LIGHT.load())
    painter.rect_stroke(rect, radius, {1.0f, kit::Color32::from_rgba_premultiplied(0, 0, 0, 13)},
                        kit::StrokeKind::Outside);
  else
    painter.rect_stroke(rect, radius, {1.0f, kit::Color32::from_rgba_premultiplied(6, 6, 6, 6)},
                        kit::StrokeKind::Inside);
}

}  // namespace talvane::sidebar::widgets
