/*
 * Turns the demo's launch options into a ready scene state, then draws that scene each frame and
 * takes the screenshot once it has settled. Options are laid over the scene's defaults in a fixed
 * order, and bad values are reported to a stream without stopping the launch. A folder given to
 * open is scanned in the background; the update loop drains the results into the sheet and holds
 * the screenshot back until scan and thumbnails are done.
 */
#include "app/demo_app.hpp"

#include <algorithm>
#include <filesystem>
#include <iostream>

#include "app/app.hpp"
#include "app/create_app.hpp"
#include "app/sheet_thumbs.hpp"
#include "catalogue/catalogue.hpp"
#include "screenshot/screenshot.hpp"
#include "sheet/entry.hpp"
#include "sidebar/demo/demo_scenes.hpp"
#include "sidebar/panel/apply.hpp"
#include "sidebar/theme/theme_choice.hpp"
#include "ui/kit/panels.hpp"

namespace talvane::app {

namespace demo = sidebar::demo;

demo::DemoState demo_state_from(const main::DemoLaunchOptions& o, std::ostream& err) {
  demo::DemoState state = demo::demo_state(o.scene);
  if (!o.set_assignments.empty()) {
    // The launch has checked that every key names a control.
    const auto values = sidebar::panel::collect_control_ids(o.set_assignments);
    // The context comes from `state`, so the controls applied through it change the scene being
    // built.
    sidebar::modules::ModuleContext ctx = state.context();
    if (!values)
      err << values.error() << "\n";
    else if (const Status applied = sidebar::panel::apply_set_controls(ctx, *values); !applied)
      err << applied.error() << "\n";
  }
  // The first --pin names a control the launch has checked; the scene's curation mode
  // says whether it is starred or pinned.
  const auto pin = std::find(o.arguments.begin(), o.arguments.end(), "--pin");
  // A trailing `--pin` with nothing after it is ignored; the second test keeps the read inside the
  // list.
  if (pin != o.arguments.end() && pin + 1 != o.arguments.end())
    if (const auto id = sidebar::controls::control_from_key(*(pin + 1))) state.sidebar.curate(*id);
  if (o.only_modules) demo::only_modules(state, *o.only_modules);
  if (o.progress) demo::set_progress(state, *o.progress);
  if (o.scroll) state.scroll = *o.scroll;
  if (o.film_index) demo::pick_stock(state, static_cast<std::size_t>(*o.film_index));
  if (o.band_count) demo::band_settings(state, static_cast<std::size_t>(*o.band_count));
  if (o.preset_count) demo::seed_presets(state, static_cast<std::size_t>(*o.preset_count));
  if (o.preset_state && !demo::preset_state(state, *o.preset_state))
    err << "unknown --preset-state " << *o.preset_state << "\n";
  if (o.fav_group_count) demo::seed_fav_groups(state, static_cast<std::size_t>(*o.fav_group_count));
  if (!o.bar_pins.empty()) state.sidebar.bar_pinned = o.bar_pins;
  // 255 marks that no state was asked for.
  state.fav_group_state = o.favs_state ? static_cast<std::uint8_t>(*o.favs_state) : std::uint8_t{255};
  if (o.sheet_density) state.sidebar.sheet_density = *o.sheet_density;
  // Copied after the option has been applied, so the sheet's view follows the override as well as
  // the scene's own density.
  state.sheet->view.density = state.sidebar.sheet_density;
  if (o.sheet_state && !demo::sheet_state(state, *o.sheet_state))
    err << "no contact sheet state named " << *o.sheet_state << "\n";
  if (o.open_path) {
    const std::filesystem::path path(*o.open_path);
    std::error_code ec;
    // A file stands for the folder it lies in: /photos/a.dng opens /photos. The error_code
    // overload keeps an unreadable path from throwing.
    const std::filesystem::path folder =
        std::filesystem::is_directory(path, ec) || !path.has_parent_path() ? path : path.parent_path();
    // Without a catalogue there is no folder sheet; opening has logged why.
    if (auto catalogue = catalogue::Catalogue::open().catalogue) {
      auto tiles = std::make_unique<SheetThumbs>();
      // The tiles take the catalogue before it is moved into open_folder; afterwards the local
      // pointer is empty.
      tiles->attach_catalogue(catalogue);
      state.sheet->tiles = std::move(tiles);
      demo::open_folder(state, folder, std::move(catalogue), err);
    }
  }
  return state;
}

std::unique_ptr<DemoApp> create_demo_app(main::DemoLaunchOptions options, ui::kit::CreationContext& creation) {
  install_fonts(creation.ctx);
  // std::move only makes a reference here. The screenshot options are moved from inside the
  // constructor, after demo_state_from has read `options` whole.
  return std::make_unique<DemoApp>(demo_state_from(options, std::cerr), std::move(options.screenshot));
}

void DemoApp::update(ui::kit::Context& ctx) {
  publish_palette(ctx);
  ctx.set_window_fill(window_background());
  sidebar::theme::NEUTRAL_ACCENT.store(state_.neutral_accent);
  // A folder's scan fills the sheet whichever scene is shown.
  sidebar::contact_sheet::DemoSheet& sheet = *state_.sheet;
  // Results are taken in before the scene is drawn, so entries show in the frame they arrive. The
  // repaint keeps frames coming during the scan, as no input need arrive to cause them.
  if (sheet.scan && !sheet.scan_finished) {
    sheet::drain_scan(sheet.scan->results, sheet.sheet.entries, &sheet.scan_finished);
    ctx.request_repaint();
  }
  ui::kit::central_panel(ctx, window_background(), [&](ui::kit::Ui& ui) { demo::scenes(state_, ui); });
  // A screenshot waits for the folder's scan and the tiles asked for.
  const auto* thumbs = dynamic_cast<const SheetThumbs*>(sheet.tiles.get());
  const bool busy = !sheet.scan_finished || (thumbs && thumbs->pending() > 0);
  screenshot::screenshot_step(screenshot_, ctx, busy, std::cerr);
  if (screenshot_.failed) *exit_status = 1;
}

}  // namespace talvane::app
