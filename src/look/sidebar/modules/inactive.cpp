/*
 * Answers two questions about modules: why one has no effect with the current film stock and
 * enlarger route, with nullopt when it is in use, and which default value a slider has in a list
 * of control specs.
 */
#include "sidebar/modules/inactive.hpp"

#include "film_data/stock_catalogue.hpp"
#include "film_simulation/stages/enlarger_stage.hpp"
#include "util/assert.hpp"

namespace talvane::sidebar::modules {

std::optional<std::string_view> inactive_reason(ModuleId id, ModuleContext& ctx) {
  using film_simulation::stages::EnlargerSettings;
  const bool slide = film_data::is_slide_film(ctx.params.film_stock);
  const EnlargerSettings* enlarger = nullptr;
  for (auto& s : ctx.stages)
    if ((enlarger = s->as_any_mut().get<EnlargerSettings>())) break;
  // Guards the dereference below. It runs for every id, so even modules that ignore the route need
  // an enlarger in the pipeline.
  TALVANE_ASSERT(enlarger != nullptr, "the pipeline has an enlarger");
  switch (id) {
    case ModuleId::enlarger:
    case ModuleId::paper_stock:
    case ModuleId::paper_development:
      // Tested before the route, so slide film gets this reason whichever route is set.
      if (slide) return "Not used for slide film";
      if (enlarger->route != film_simulation::stages::NegativeOutput::Print) return "Not used when scanning the negative";
      return std::nullopt;
    case ModuleId::negative_conversion:
      if (slide) return "Not used for slide film";
      return std::nullopt;
    default: return std::nullopt;
  }
}

std::optional<float> spec_slider_default(std::span<const controls::ControlSpec> specs, controls::ModuleId module,
                                         std::uint8_t index) {
  const controls::ControlId id = controls::ControlId::of(module, index);
  for (const controls::ControlSpec& s : specs)
    if (s.kind == controls::SpecKind::Slider && s.id == id) return s.default_value;
  return std::nullopt;
}

}  // namespace talvane::sidebar::modules
