#pragma once
// Resets and modified tests of the film group that the module list, the module card and
// the Favs tab also call directly.
#include <string_view>

#include "film_simulation/stages/colorize_stage.hpp"
#include "film_simulation/stages/density_stage.hpp"
#include "film_simulation/stages/selective_stage.hpp"
#include "sidebar/modules/module.hpp"

namespace talvane::sidebar::modules {

using film_data::DEFAULT_FILM_STOCK;

// The Film Stock reset: the default film stock.
void reset_film_stock(AppParams& params);

// The Film Density defaults (DIR on, every factor 1, 20 µm core, 200 µm tail, 0.03 tail
// weight, neutral chemistry) and whether a record differs from them (floats compare
// exactly, so a NaN differs).
void density_settings_default(film_simulation::stages::DensitySettings& settings);
bool density_settings_modified(const film_simulation::stages::DensitySettings& settings);

// The Selective and Colorize reset: switched off and the bands released.
void clear_bands(film_simulation::stages::SelectiveSettings& settings);
void clear_bands(film_simulation::stages::ColorizeSettings& settings);

}  // namespace talvane::sidebar::modules
