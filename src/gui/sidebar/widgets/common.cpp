/*
 * Turns the theme's light and neutral-accent flags into colours, reading them anew on each call so
 * that a switch of palette shows at the next paint.
 */
#include "sidebar/widgets/common.hpp"

#include "gamut/oklab.hpp"
#include "sidebar/theme/theme_choice.hpp"
#include "sidebar/theme/tokens.hpp"

namespace talvane::sidebar::widgets {

kit::Color32 by_palette(kit::Color32 light, kit::Color32 dark) { return theme::LIGHT.load() ? light : dark; }

kit::Color32 gray_by_palette(std::uint8_t light, std::uint8_t dark) {
  return by_palette(kit::Color32::from_gray(light), kit::Color32::from_gray(dark));
}

// The static initialiser runs once, even with several threads calling. Each chromatic row holds L,
// C cos h and C sin h: 0.16 at 92° gives -0.00558 and 0.15990.
const std::array<kit::Color32, 6>& ACCENT() {
  static const std::array<kit::Color32, 6> palette = [] {
    // OkLCh (0.84, 0.16, 92°), (0.42, 0.08, 92°), (0.70, 0.15, 85°) and three greys.
    const gamut::Vec3 oklab[6] = {{0.84f, -0.0055839f, 0.1599025f},
                                  {0.42f, -0.0027920f, 0.0799513f},
                                  {0.70f, 0.0130734f, 0.1494292f},
                                  {0.922f, 0.0f, 0.0f},
                                  {0.42f, 0.0f, 0.0f},
                                  {0.70f, 0.0f, 0.0f}};
    std::array<kit::Color32, 6> out;
    for (std::size_t i = 0; i < 6; ++i) {
      const auto rgb = gamut::oklab_to_srgb(oklab[i]);
      out[i] = kit::Color32::from_rgb(rgb[0], rgb[1], rgb[2]);
    }
    return out;
  }();
  return palette;
}

// The flags count as 0 or 1, so this yields entry 0, 2, 3 or 5, and the dim entries 1 and 4 are
// not reachable here.
kit::Color32 accent() {
  return ACCENT()[3 * static_cast<std::size_t>(theme::NEUTRAL_ACCENT.load()) +
                  2 * static_cast<std::size_t>(theme::LIGHT.load())];
}

kit::Color32 chromatic_accent() { return ACCENT()[theme::LIGHT.load() ? 2 : 0]; }

ColumnWidth column_width() {
  const float gap = theme::metric(&theme::Metrics::row_gap);
  return {theme::metric(&theme::Metrics::card_width) + 2.0f * gap, 2.0f * gap};
}

}  // namespace talvane::sidebar::widgets
