/*
 * Runs `--set` values without a window: the separate records are gathered into one AppParams, the
 * context version of apply_set_controls works on that, and the result is copied back.
 * app_params_of and store_app_params mirror each other, so a field added to one must be added to
 * the other or its edits are lost.
 */
#include "sidebar/panel/headless.hpp"

namespace talvane::sidebar::panel {

modules::AppParams app_params_of(const settings::RenderParams& params, const settings::FurtherParams& further) {
  modules::AppParams app;
  app.film_stock = params.film_stock;
  app.paper_stock = params.paper_stock;
  app.viewing = further.viewing;
  app.denoise = params.denoise;
  app.capture_sharpen = params.capture_sharpen;
  app.performance = params.performance;
  app.input = params.input;
  app.export_params = further.export_params;
  app.white_balance = params.white_balance;
  app.lut_export = further.lut_export;
  app.behaviour = further.behaviour;
  return app;
}

void store_app_params(const modules::AppParams& app, settings::RenderParams& params, settings::FurtherParams& further) {
  params.film_stock = app.film_stock;
  params.paper_stock = app.paper_stock;
  further.viewing = app.viewing;
  params.denoise = app.denoise;
  params.capture_sharpen = app.capture_sharpen;
  params.performance = app.performance;
  params.input = app.input;
  further.export_params = app.export_params;
  params.white_balance = app.white_balance;
  further.lut_export = app.lut_export;
  further.behaviour = app.behaviour;
}

Status apply_set_controls(settings::RenderDefaults& defaults, std::span<const NamedValue> values) {
  if (values.empty()) return {};
  modules::AppParams app = app_params_of(defaults.params, defaults.further);
  modules::ModuleContext ctx{app, defaults.settings, defaults.further.crop_ratio};
  // Taken from the parameters before store_app_params overwrites them, so the reference is the
  // white balance from before these values.
  ctx.white_balance_reference = defaults.params.white_balance;
  const Status applied = apply_set_controls(ctx, values);
  // Runs on failure too, which is why the status is held and returned afterwards.
  store_app_params(app, defaults.params, defaults.further);
  return applied;
}

}  // namespace talvane::sidebar::panel
