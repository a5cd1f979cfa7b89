#pragma once
// What the compound editors' drawing shares: colours from OkLCh, the dimmed form of a
// colour, the palette's hairline, ink and reds, the card colour the corner masks take,
// and the visibility test of a plot.
#include <array>
#include <cstdint>

#include "sidebar/controls/draw_area.hpp"
#include "ui/kit/color.hpp"
#include "ui/kit/ui.hpp"

namespace talvane::sidebar::complex {

namespace kit = ui::kit;

// The opaque sRGB of OkLCh (l, c, h in degrees).
kit::Color32 lch_colour(float l, float c, float h);
// Each channel times 0.38, plus 0.5, truncated: an opaque colour gets alpha 97.
kit::Color32 dimmed(kit::Color32 c);
// White at alpha `a`, premultiplied.
kit::Color32 white_at(std::uint8_t a);
// Black at alpha 8 in the light palette, white at alpha 6 in the dark.
kit::Color32 hairline();
// #c43d3d in the light palette, #e06060 in the dark.
kit::Color32 warning_red();
// The module card's ground: white in the light palette, #171717 in the dark.
kit::Color32 card_colour();
// An sRGB triple, opaque.
kit::Color32 opaque(const std::array<std::uint8_t, 3>& rgb);

// How far a column at offset `o` across a ground `width` wide is cut in at top and
// bottom so that the ground's ends are rounded by `r`.
float rounded_inset(float o, float width, float r);

// The painter of `ui` shows some of `rect`.
bool shown(const kit::Ui& ui, kit::Rect rect);
// A length on the 1/32-point grid.
void snapped_space(kit::Ui& ui, float points);

kit::Rect to_kit(const controls::RowRect& r);
controls::RowRect from_kit(const kit::Rect& r);

}  // namespace talvane::sidebar::complex
