#include "sidebar/widgets/card_ground.hpp"

#include "sidebar/theme/theme_choice.hpp"
#include "sidebar/theme/tokens.hpp"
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

void paint_scroll_fade(const kit::Painter& painter, kit::Rect rect) {
  const kit::Color32 panel = gray_by_palette(0xd6, 0x0b);
  // Flat bands of falling strength: the renderer interpolates straight colours, so a
  // gradient to transparent black would darken the panel colour on its way down.
  constexpr int kBands = 8;
  const float band = theme::metric(&theme::Metrics::row_gap) / kBands;
  kit::Mesh fade;
  for (int i = 0; i < kBands; ++i) {
    const kit::Color32 c = panel.gamma_multiply(static_cast<float>(kBands - i) / kBands);
    const float top = rect.min.y + band * static_cast<float>(i);
    fade.add_rect({{rect.min.x, top}, {rect.max.x, top + band}}, c, c, c, c);
  }
  painter.mesh(fade);
}

}  // namespace talvane::sidebar::widgets
