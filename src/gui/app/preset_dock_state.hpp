#pragma once
// The presets dock: the preset store, the preset under the pointer that the viewport
// previews, the panel's state and view, and the thumbnails with their source.
#include <optional>
#include <string>

#include "app/preset_thumbs.hpp"
#include "app/viewport_workers.hpp"
#include "film_simulation/render/render_params.hpp"
#include "presets/preset_actions.hpp"
#include "presets/preset_store.hpp"
#include "sidebar/presets_panel/model.hpp"

namespace talvane::app {

// A copy of `look`, with `preset` (when given) applied in its own mode; its white balance
// refers to the camera's `as_shot`.
settings::RenderDefaults look_with_preset(const settings::RenderDefaults& look,
                                          const settings::WhiteBalanceParams& as_shot, const presets::Preset* preset);

struct PresetDockState {
  presets::PresetStore presets = presets::PresetStore::open_at(std::nullopt);
  std::optional<std::string> hovered_preset;  // a preset's name under the pointer
  presets::PresetPanelState preset_panel;
  sidebar::presets_panel::PanelView presets_view;
  PresetThumbs preset_thumbs;
  RequestSource thumbs_input;  // the thumbnails' source, cropped like the picture

  // The preview of the preset `stem` (none: of none) in the viewport.
  void preview_preset(const std::optional<std::string>& stem);
};

}  // namespace talvane::app
