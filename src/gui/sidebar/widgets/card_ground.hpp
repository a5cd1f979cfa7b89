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

}  // namespace talvane::sidebar::widgets
