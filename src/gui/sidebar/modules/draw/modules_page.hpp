#pragma once
// The Application tab's Modules page: every module but the page itself, tab by tab, in
// two columns of cells; a click shows or hides the module in the sidebar.
#include "sidebar/state.hpp"
#include "ui/kit/ui.hpp"

namespace talvane::sidebar::modules {

// Draws the page; true when a module's visibility was toggled this frame (the state is
// then marked changed).
bool module_visibility(ui::kit::Ui& ui, SidebarState& state);

}  // namespace talvane::sidebar::modules
