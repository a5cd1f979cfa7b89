#pragma once
// The three-line hint the central area shows while no picture is loaded.
#include <string_view>

#include "ui/kit/ui.hpp"

namespace talvane::sidebar::panel {

// Opens a top-down region of `area` with its items centred across and draws the hint in it.
void empty_viewport_region(ui::kit::Ui& area);

// While a picture opens and nothing is on screen yet: the picture's name and the step
// the loader has reached, in place of the hint.
void opening_viewport_region(ui::kit::Ui& area, std::string_view name, std::string_view step);

// The hint, each line centred, the first a third of the way down the area. Its colours
// are the same in both palettes.
void empty_viewport_hint(ui::kit::Ui& area);

}  // namespace talvane::sidebar::panel
