#pragma once
// Opening an address in the desktop's default handler (a web browser for http and file
// addresses). The address goes to the handler as one argument, never through a shell,
// so nothing in it is read as a command.
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace talvane::ui::kit {

// Starts `xdg-open` with `url` and returns without waiting for it; fails with the
// system's text when it cannot be started.
Status open_url(std::string_view url);

// Starts `argv[0]` (looked up on PATH) with the arguments `argv` and returns at once;
// the process is reaped when it ends.
Status spawn_detached(const std::vector<std::string>& argv);

}  // namespace talvane::ui::kit
