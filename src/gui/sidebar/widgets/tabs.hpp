#pragma once
// The tab strip over the right column: Favs, Basic, File, Geom, Tone, Film and Print.
// The App tab has no place on it (the title bar's gear shows it). The column reserves
// the strip first, lays its scrolling cards out under it, and draws the strip last so it
// sits over whatever scrolls beneath.
#include <array>
#include <string_view>

#include "sidebar/state.hpp"
#include "ui/kit/ui.hpp"

namespace talvane::sidebar::widgets::tabs {

namespace kit = ui::kit;

struct TabFace {
  std::string_view icon;
  std::string_view label;
};
// Every tab's icon and label, by `Tab`.
const std::array<TabFace, 8>& faces();

// Reserves the strip's place at the area's cursor; its rectangle.
kit::Rect allocate(kit::Ui& ui);
// Draws the strip into `rect`; a click on another tab switches `state.tab` (changed).
void show(kit::Ui& ui, kit::Rect rect, SidebarState& state);

// Tab i's rectangle within the strip `rect`, and the centre of its icon and label.
kit::Rect tab_rect(kit::Rect strip, std::size_t i);
float content_centre(kit::Rect tab, std::size_t i);

}  // namespace talvane::sidebar::widgets::tabs
