#pragma once
// What every widget of the sidebar shares: the choice between the light and the dark
// colour of a pair, the accent palette and the width of the right-hand column.
#include <array>

#include "ui/kit/color.hpp"

namespace talvane::sidebar::widgets {

namespace kit = ui::kit;

// `light` while the light palette is in use, else `dark`.
kit::Color32 by_palette(kit::Color32 light, kit::Color32 dark);
// The same for two greys.
kit::Color32 gray_by_palette(std::uint8_t light, std::uint8_t dark);

// The six accents, built once from Oklab on first use: 0 the chromatic accent of the
// dark palette (#f0c630), 1 the chromatic dim accent (#5d4b0c), 2 the chromatic accent of
// the light palette (#c99500), then the neutral ones: 3 (#e5e5e5), 4 dim (#4d4d4d) and
// 5 light (#9e9e9e).
const std::array<kit::Color32, 6>& ACCENT();

// Entry 3 x NEUTRAL_ACCENT + 2 x LIGHT.
kit::Color32 accent();
// The chromatic accent of the palette in use, whatever NEUTRAL_ACCENT says.
kit::Color32 chromatic_accent();

struct ColumnWidth {
  float width = 0.0f;
  float margins = 0.0f;
};
// The card column with one `row_gap` of air on either side: (card_width + 2 row_gap,
// 2 row_gap).
ColumnWidth column_width();

}  // namespace talvane::sidebar::widgets
