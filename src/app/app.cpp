/*
 * Runs one frame of the main window, settling the palette in the shared LIGHT flag before the
 * central area, the token window and the screenshot step have their turn.
 */
#include "app/app.hpp"

#include <iostream>

#include "screenshot/screenshot.hpp"
#include "sidebar/panel/draw/empty_viewport.hpp"
#include "sidebar/theme/draw/token_window.hpp"
#include "sidebar/theme/theme_choice.hpp"
#include "ui/kit/panels.hpp"

namespace talvane::app {

kit::Color32 window_background() {
  return sidebar::theme::LIGHT.load() ? kit::Color32::from_gray(214) : kit::Color32::from_gray(11);
}

void publish_palette(const kit::Context& ctx) {
  const auto choice = sidebar::theme::theme_choice();
  // With no explicit choice, a preference other than Light gives the dark palette.
  const bool light = choice ? *choice == sidebar::theme::ThemeChoice::light
                            : ctx.theme_preference() == kit::ThemePreference::Light;
  sidebar::theme::LIGHT.store(light);
}

void App::update(kit::Context& ctx) {
  // Has to precede the panel, since window_background() reads LIGHT; otherwise a changed theme
  // would reach the ground a frame late.
  publish_palette(ctx);
  kit::central_panel(ctx, window_background(), [](kit::Ui& ui) { sidebar::panel::empty_viewport_region(ui); });
  sidebar::theme::design_tokens_window(token_editor, ctx);
  screenshot::screenshot_step(launch.screenshot, ctx, false, std::cerr);
}

}  // namespace talvane::app
