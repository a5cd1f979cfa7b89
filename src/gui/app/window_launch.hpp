#pragma once
// The window path of the program's entry: the window's native options (title, icon,
// inner size, where the toolkit keeps its layout) and the run of the main or the demo
// window.
#include <optional>
#include <ostream>

#include "app/launch_options.hpp"
#include "ui/kit/shell.hpp"

namespace talvane::app {

inline constexpr const char* kMainTitle = "Talvane v" TALVANE_VERSION;
inline constexpr const char* kDemoTitle = "Talvane — widget scratch";

// The embedded 256 x 256 window icon as RGBA; none when it does not decode.
std::optional<ui::kit::IconImage> decode_app_icon();

// The window's options. The settings file is read for the inner size only when the
// launch asks for no screenshot; the toolkit's layout file lies beside it.
ui::kit::NativeOptions native_options(const main::WindowLaunch& launch);

// Opens the window and returns the program's exit status when it closes; messages go
// to `err`.
int run_window(main::WindowLaunch launch, std::ostream& err);

}  // namespace talvane::app
