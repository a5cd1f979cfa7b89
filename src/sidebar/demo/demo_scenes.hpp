#pragma once
// The widget demo's scenes: one piece of the sidebar drawn outside the application over
// the demo's own state, for design review and scripted screenshots. Every scene draws in
// a child of the central panel as wide as the right column.
#include "sidebar/demo/demo_state.hpp"
#include "ui/kit/ui.hpp"

namespace talvane::sidebar::demo {

// Draws the current scene; called every frame in the demo window's central panel.
// Scenes whose widgets this build does not draw yet show the bare ground.
void scenes(DemoState& state, ui::kit::Ui& ui);

}  // namespace talvane::sidebar::demo
