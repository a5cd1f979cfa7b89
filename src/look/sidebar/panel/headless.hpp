#pragma once
// The settings a headless mode renders from, bound to the modules as the window binds its
// live settings, so that `--set` values reach them through the controls.
#include <span>

#include "film_simulation/render/render_params.hpp"
#include "sidebar/modules/module.hpp"
#include "sidebar/panel/apply.hpp"
#include "util/result.hpp"

namespace talvane::sidebar::panel {

modules::AppParams app_params_of(const settings::RenderParams& params, const settings::FurtherParams& further);
void store_app_params(const modules::AppParams& app, settings::RenderParams& params, settings::FurtherParams& further);

// Applies the values to the render parameters, the stage settings and the further
// records; on failure nothing the values named is guaranteed to be unchanged.
Status apply_set_controls(settings::RenderDefaults& defaults, std::span<const NamedValue> values);

}  // namespace talvane::sidebar::panel
