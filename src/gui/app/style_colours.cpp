/*
 * Writes the palette's stroke colours, the accent and the resize grip into the toolkit's styles.
 * `LIGHT` picks the greys, not the loop's theme, so both styles end up alike and the look does not
 * depend on which one the toolkit uses.
 */
#include "app/style_colours.hpp"

#include "sidebar/theme/theme_choice.hpp"
#include "sidebar/theme/tokens.hpp"
#include "sidebar/widgets/common.hpp"

namespace talvane::app {

void apply_style_colours(ui::kit::Context& ctx) {
  namespace kit = ui::kit;
  const bool light = sidebar::theme::LIGHT.load();
  const float grip = sidebar::theme::metric(&sidebar::theme::Metrics::row_gap);
  for (const kit::ThemePreference theme : {kit::ThemePreference::Dark, kit::ThemePreference::Light}) {
    kit::Style& style = ctx.style_mut(theme);
    kit::Visuals& v = style.visuals;
    v.hovered.fg_stroke.color = kit::Color32::from_gray(light ? 0x5c : 0x8a);
    v.active.fg_stroke = {v.hovered.fg_stroke.width, kit::Color32::from_gray(light ? 0x1a : 0xf0)};
    v.focus_ring.color = sidebar::widgets::accent();
    style.interaction.resize_grab_radius_side = grip;
  }
}

}  // namespace talvane::app
