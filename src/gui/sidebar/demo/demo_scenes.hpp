#pragma once
// The widget demo's scenes: one piece of the sidebar drawn outside the application over
// the demo's own state, for design review and scripted screenshots. Every scene draws in
// a child of the central panel as wide as the right column.
#include "sidebar/demo/demo_state.hpp"
#include "sidebar/titlebar/draw/titlebar.hpp"
#include "ui/kit/ui.hpp"

namespace talvane::sidebar::demo {

// Draws the current scene; called every frame in the demo window's central panel.
// Scenes whose widgets this build does not draw yet show the bare ground.
void scenes(DemoState& state, ui::kit::Ui& ui);

// One title bar of the header scene over `rect`, its window buttons placed from the
// rectangle's corner; what it returns lands in `out`.
void title_bar(ui::kit::Ui& ui, const titlebar::TitleBar& bar, ui::kit::Rect rect, titlebar::BarResponse& out);

}  // namespace talvane::sidebar::demo
