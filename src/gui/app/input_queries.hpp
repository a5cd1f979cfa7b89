#pragma once
// Questions about this frame's pointer that the window's render planning asks.
#include "ui/kit/context.hpp"

namespace talvane::app {

// A pointer button is held, or the wheel or trackpad scrolls this frame.
bool pointer_active(const ui::kit::Context& ctx);

}  // namespace talvane::app
