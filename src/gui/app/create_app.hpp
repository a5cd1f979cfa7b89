#pragma once
// The main window's creator and the interface fonts.
#include <memory>

#include "app/app.hpp"
#include "app/launch_options.hpp"
#include "ui/kit/context.hpp"
#include "ui/kit/shell.hpp"

namespace talvane::app {

// Inter Tight (regular, medium, semibold) and Inter, embedded: "InterTight" heads the
// proportional family; "InterTightMedium", "InterTightSemiBold" and "Inter" are families
// of their own that fall back to "InterTight".
ui::kit::FontDefinitions interface_fonts();
void install_fonts(ui::kit::Context& ctx);

// Builds the application on the window's context from the launch options.
std::unique_ptr<App> create_app(main::LaunchOptions options, ui::kit::CreationContext& creation);

}  // namespace talvane::app
