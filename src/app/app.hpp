#pragma once
// The main window's application object: what the window keeps from frame to frame and
// its per-frame update. For now the window has no picture: the central area shows the
// empty viewport hint, and a scripted screenshot is served.
#include <filesystem>
#include <optional>

#include "main/launch_options.hpp"
#include "sidebar/theme/token_editor_state.hpp"
#include "ui/kit/color.hpp"
#include "ui/kit/shell.hpp"

namespace talvane::app {

namespace kit = ui::kit;

// The window's ground: #d6d6d6 in the light palette, #0b0b0b in the dark one.
kit::Color32 window_background();

// Copies the theme choice (else the toolkit's preference) into `LIGHT`.
void publish_palette(const kit::Context& ctx);

class App final : public kit::App {
 public:
  App() = default;
  void update(kit::Context& ctx) override;

  // The launch options the window was opened with; the parts later features act on
  // (presets, the contact sheet's script, export, pins) stay here until they do.
  main::LaunchOptions launch;
  sidebar::theme::TokenEditorState token_editor;
  // The picture to reopen: the `--open` path, else the last opened file.
  std::optional<std::filesystem::path> reopen;
};

}  // namespace talvane::app
