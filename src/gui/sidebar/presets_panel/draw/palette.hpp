#pragma once
// What the presets panel's painters share: the live tokens read one at a time, corner
// radii from points, and the panel's inks by palette.
#include "sidebar/text/text_layout.hpp"
#include "sidebar/theme/tokens.hpp"
#include "sidebar/widgets/common.hpp"
#include "ui/kit/color.hpp"
#include "ui/kit/painter.hpp"

namespace talvane::sidebar::presets_panel::draw {

namespace kit = ui::kit;
using theme::Fonts;
using theme::Metrics;
using widgets::by_palette;
using widgets::gray_by_palette;

inline float m(float Metrics::*token) { return theme::metric(token); }
inline float f(float Fonts::*token) { return theme::font(token); }
inline kit::CornerRadius radius(float points) { return kit::CornerRadius::from_points(points); }

// #5c5c5c light, #8a8a8a dark.
inline kit::Color32 faint_ink() { return gray_by_palette(0x5c, 0x8a); }
// #ffffff light, #171717 dark.
inline kit::Color32 inverse_ink() { return by_palette(kit::kWhite, kit::Color32::from_gray(0x17)); }
// #c43d3d light, #e06060 dark.
inline kit::Color32 error_ink() {
  return by_palette(kit::Color32::from_rgb(0xc4, 0x3d, 0x3d), kit::Color32::from_rgb(0xe0, 0x60, 0x60));
}

}  // namespace talvane::sidebar::presets_panel::draw
