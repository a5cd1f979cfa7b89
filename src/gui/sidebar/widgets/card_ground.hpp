#pragma once
// The ground of a floating card (the tab strip, the title bar, every card of the right
// column): white with a faint shadow and an outside hairline in the light palette,
// #171717 with an inside hairline in the dark one.
#include "ui/kit/painter.hpp"
#include "ui/kit/ui.hpp"

namespace talvane::sidebar::widgets {

void card_ground(const ui::kit::Painter& painter, ui::kit::Rect rect, ui::kit::CornerRadius radius);
// Only the hairline of `card_ground`, painted over a card after its contents.
void card_outline(const ui::kit::Painter& painter, ui::kit::Rect rect, ui::kit::CornerRadius radius);

// Over the top row_gap of a column's scroll area, whose visible part is `rect`: the
// panel's colour (#d6d6d6 / #0b0b0b) fading to nothing downwards, so rows scrolled under
// the top edge leave softly.
void paint_scroll_fade(const ui::kit::Painter& painter, ui::kit::Rect rect);

// Over `band`: `ground` at full strength along its top edge (`from_top`) or its bottom
// edge, fading to nothing across the band, so content under it fades into that ground.
void paint_fade(const ui::kit::Painter& painter, ui::kit::Rect band, ui::kit::Color32 ground, bool from_top);

}  // namespace talvane::sidebar::widgets
