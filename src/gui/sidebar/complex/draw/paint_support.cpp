/*
 * Supplies the colours, the corner geometry and the small conversions that the compound editors
 * paint with. It keeps no state: colours that depend on the palette are asked of the widgets
 * helpers at each call, so a caller need not refresh anything when the palette changes.
 */
#include "sidebar/complex/draw/paint_support.hpp"

#include <algorithm>
#include <cmath>

#include "gamut/oklab.hpp"
#include "sidebar/theme/tokens.hpp"
#include "sidebar/widgets/common.hpp"

namespace talvane::sidebar::complex {

kit::Color32 lch_colour(float l, float c, float h) {
  const float r = h * 0.017453292f;
  return opaque(gamut::oklab_to_srgb({l, c * std::cos(r), c * std::sin(r)}));
}

kit::Color32 dimmed(kit::Color32 c) {
  const auto f = [](std::uint8_t v) {
    // Alpha shrinks by the same rule as the colour channels, so a premultiplied colour stays
    // premultiplied.
    return static_cast<std::uint8_t>(std::clamp(static_cast<float>(v) * 0.38f + 0.5f, 0.0f, 255.0f));
  };
  return {f(c.r), f(c.g), f(c.b), f(c.a)};
}

kit::Color32 white_at(std::uint8_t a) { return kit::Color32::from_rgba_premultiplied(a, a, a, a); }

kit::Color32 hairline() {
  return widgets::by_palette(kit::Color32::from_rgba_premultiplied(0, 0, 0, 8), white_at(6));
}

kit::Color32 warning_red() {
  return widgets::by_palette(kit::Color32::from_rgb(0xc4, 0x3d, 0x3d), kit::Color32::from_rgb(0xe0, 0x60, 0x60));
}

kit::Color32 card_colour() { return widgets::gray_by_palette(0xff, 0x17); }

kit::Color32 opaque(const std::array<std::uint8_t, 3>& rgb) { return kit::Color32::from_rgb(rgb[0], rgb[1], rgb[2]); }

// `d` is how deep the column lies in the nearer end's corner, zero or less between the corners.
// With width 100 and r 5, offset 2 gives d = 3 and an inset of 5 - sqrt(25 - 9) = 1.
float rounded_inset(float o, float width, float r) {
  const float d = std::max(r - o, o - width + r);
  return d > 0.0f ? r - std::sqrt(std::max(r * r - d * d, 0.0f)) : 0.0f;
}

bool shown(const kit::Ui& ui, kit::Rect rect) { return ui.clip_rect().intersect(rect).is_positive(); }

void snapped_space(kit::Ui& ui, float points) { ui.add_space(theme::on_grid(points)); }

kit::Rect to_kit(const controls::RowRect& r) { return {{r.left, r.top}, {r.right, r.bottom}}; }
controls::RowRect from_kit(const kit::Rect& r) { return {r.min.x, r.min.y, r.max.x, r.max.y}; }

}  // namespace talvane::sidebar::complex
