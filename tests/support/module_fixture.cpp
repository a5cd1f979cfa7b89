/*
 * Fills the fixture's records from one set of default render parameters, gathering them from its
 * params, further and settings parts. The body runs after ctx was built from params, stages and
 * crop, so it assigns into those same members.
 */
#include "support/module_fixture.hpp"

#include <utility>

#include "film_simulation/render/render_params.hpp"

namespace talvane::testing {

ModuleFixture::ModuleFixture() {
  settings::RenderDefaults d = settings::default_render_params();
  params.film_stock = d.params.film_stock;
  params.paper_stock = d.params.paper_stock;
  params.viewing = d.further.viewing;
  params.denoise = d.params.denoise;
  params.capture_sharpen = d.params.capture_sharpen;
  params.performance = d.params.performance;
  params.input = d.params.input;
  params.export_params = d.further.export_params;
  params.white_balance = d.params.white_balance;
  params.lut_export = d.further.lut_export;
  params.behaviour = d.further.behaviour;
  // d is this constructor's own object, so its settings can be moved out.
  stages = std::move(d.settings);
  crop = d.further.crop_ratio;
}

}  // namespace talvane::testing
