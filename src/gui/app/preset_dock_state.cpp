#include "app/preset_dock_state.hpp"

namespace talvane::app {

void PresetDockState::preview_preset(const std::optional<std::string>& stem) {
  const presets::PresetEntry* entry = stem ? presets.find(*stem) : nullptr;
  hovered_preset = entry ? std::optional(entry->preset.name) : std::nullopt;
}

}  // namespace talvane::app
