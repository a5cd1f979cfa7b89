#pragma once
// The demo window's application object: one scene of the sidebar's widgets over the
// demo's own state, on the window's ground, with a scripted screenshot.
#include <memory>
#include <ostream>

#include "app/launch_options.hpp"
#include "sidebar/demo/demo_state.hpp"
#include "ui/kit/shell.hpp"

namespace talvane::app {

class DemoApp final : public ui::kit::App {
 public:
  DemoApp(sidebar::demo::DemoState state, main::ScreenshotRequest screenshot)
      : state_(std::move(state)), screenshot_(std::move(screenshot)) {}
  void update(ui::kit::Context& ctx) override;
  const sidebar::demo::DemoState& state() const { return state_; }

  // The window's exit status: 1 once a screenshot asked for could not be written.
  std::shared_ptr<int> exit_status = std::make_shared<int>(0);

 private:
  sidebar::demo::DemoState state_;
  main::ScreenshotRequest screenshot_;
};

// The demo's state from the launch options, set up in the options' order; refusals of
// `--set` values go to `err`.
sidebar::demo::DemoState demo_state_from(const main::DemoLaunchOptions& options, std::ostream& err);

// Installs the fonts and builds the demo window's application.
std::unique_ptr<DemoApp> create_demo_app(main::DemoLaunchOptions options, ui::kit::CreationContext& creation);

}  // namespace talvane::app
