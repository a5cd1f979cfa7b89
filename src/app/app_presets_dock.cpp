// The presets dock in the window's left column.
#include "app/app.hpp"

namespace talvane::app {

float App::presets_dock_height(float /*width*/) { return 0.0F; }

std::optional<presets::PresetAction> App::presets_dock(kit::Ui& /*ui*/, float /*column_width*/, kit::Rect /*dock*/) {
  return std::nullopt;
}

}  // namespace talvane::app
