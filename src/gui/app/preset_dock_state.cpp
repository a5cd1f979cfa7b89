/*
 * Builds the look a preset would give without touching the live one, and records which preset is
 * being previewed.
 */
#include "app/preset_dock_state.hpp"

#include "presets/look.hpp"
#include "sidebar/panel/headless.hpp"

namespace talvane::app {

settings::RenderDefaults look_with_preset(const settings::RenderDefaults& look,
                                          const settings::WhiteBalanceParams& as_shot, const presets::Preset* preset) {
  settings::RenderDefaults copy{look.params, {}, look.further};
  // The settings are held by pointer, so each is cloned; sharing them would let the preset change
  // the live look.
  for (const auto& s : look.settings) copy.settings.push_back(s->clone_box());
  if (preset) {
    auto app = sidebar::panel::app_params_of(copy.params, copy.further);
    sidebar::modules::ModuleContext ctx{app, copy.settings, copy.further.crop_ratio};
    ctx.white_balance_reference = as_shot;
    presets::apply_look(ctx, preset->modules, preset->mode == presets::Mode::whole_look);
    // Changes made to app reach the copy only through this call, so it must follow apply_look.
    sidebar::panel::store_app_params(app, copy.params, copy.further);
  }
  return copy;
}

void PresetDockState::preview_preset(const std::optional<std::string>& stem) {
  const presets::PresetEntry* entry = stem ? presets.find(*stem) : nullptr;
  // An unknown stem clears the preview, just as no stem does.
  hovered_preset = entry ? std::optional(entry->preset.name) : std::nullopt;
}

}  // namespace talvane::app
