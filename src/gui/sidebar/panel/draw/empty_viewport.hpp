#pragma once
// The three-line hint the central area shows while no picture is loaded.
#include "ui/kit/ui.hpp"

namespace talvane::sidebar::panel {

// Opens a top-down region of `area` with its items centred across and draws the hint in it.
void empty_viewport_region(ui::kit::Ui& area);

// The hint, each line centred, the first a third of the way down the area. Its colours
// are the same in both palettes.
void empty_viewport_hint(ui::kit::Ui& area);

}  // namespace talvane::sidebar::panel
