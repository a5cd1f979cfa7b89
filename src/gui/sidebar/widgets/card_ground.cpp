/*
 * Paints the grounds, hairlines and fades of the sidebar's cards from the palette in use;
 * `card_ground` ends with `card_outline`, and `paint_scroll_fade` is a `paint_fade` of fixed
 * height and colour.
 */
#include "sidebar/widgets/card_ground.hpp"

#include "sidebar/theme/theme_choice.hpp"
#include "sidebar/theme/tokens.hpp"
#include "sidebar/widgets/common.hpp"

namespace talvane::sidebar::widgets {

namespace kit = ui::kit;

void card_ground(const kit::Painter& painter, kit::Rect rect, kit::CornerRadius radius) {
  if (theme::LIGHT.load())
    painter.shadow(rect, radius, {{0.0f, 1.0f}, 3.0f, 0.0f, kit::Color32::from_rgba_premultiplied(0, 0, 0, 13)});
  // The fill follows the shadow to cover its inner part and precedes the hairline, which lies
  // inside the rectangle in the dark palette and would be hidden.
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
  const float h = theme::metric(&theme::Metrics::row_gap);
  paint_fade(painter, {rect.min, {rect.max.x, rect.min.y + h}}, gray_by_palette(0xd6, 0x0b), true);
}

void paint_fade(const kit::Painter& painter, kit::Rect band, kit::Color32 ground, bool from_top) {
  // Flat steps of falling strength: the renderer interpolates straight colours, so a
  // gradient to transparent black would darken the ground on its way.
  constexpr int kSteps = 8;
  const float step = band.height() / kSteps;
  kit::Mesh fade;
  for (int i = 0; i < kSteps; ++i) {
    // Strength falls from 8/8 in the first strip to 1/8 in the last. In a 16 point band each strip
    // is 2 points high, counted from the edge that keeps full strength.
    const kit::Color32 c = ground.gamma_multiply(static_cast<float>(kSteps - i) / kSteps);
    const float near = step * static_cast<float>(i);
    const float top = from_top ? band.min.y + near : band.max.y - near - step;
    fade.add_rect({{band.min.x, top}, {band.max.x, top + step}}, c, c, c, c);
  }
  painter.mesh(fade);
}

}  // namespace talvane::sidebar::widgets
