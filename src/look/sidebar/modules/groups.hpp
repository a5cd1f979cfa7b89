#pragma once
// The binders of the three module groups; `bind_module` dispatches to them by id.
#include "sidebar/modules/module.hpp"

namespace talvane::sidebar::modules {

// Input, Crop, Denoise, Capture Sharpen, Export, LUT export, Exposure, White Balance, HDR,
// Interface, Performance, Modules, Debug, About.
void bind_app_module(ModuleId id, ModuleContext& ctx, ModuleCallback f);
// Film Stock, Spectral, Optical, Film Density, Grain, Enlarger, Selective, Colorize.
void bind_film_module(ModuleId id, ModuleContext& ctx, ModuleCallback f);
// Paper Stock, Paper Development, Negative Conversion, Scanner, Sharpen.
void bind_print_module(ModuleId id, ModuleContext& ctx, ModuleCallback f);

}  // namespace talvane::sidebar::modules
