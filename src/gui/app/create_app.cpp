#include "app/create_app.hpp"

#include <filesystem>
#include <iostream>
#include <system_error>

#include <fmt/format.h>

#include "embedded/font_files.hpp"
#include "logging/logging.hpp"
#include "settings/settings.hpp"
#include "util/assert.hpp"

namespace talvane::app {

namespace {

namespace kit = ui::kit;

// One face from its embedded subsets, then the whole of Inter at the same weight for the
// signs the subsets lack.
kit::FontData face(std::string_view stem, int weight) {
  kit::FontData data;
  auto add = [&](const std::string& name) {
    const auto file = embedded::FONT_FILES.get(name);
    TALVANE_ASSERT(file.has_value(), "every interface font is embedded");
    data.files.push_back(file->data);
  };
  for (std::string_view subset : {"latin", "latin-ext", "greek"})
    add(fmt::format("{}-{}-{}-normal.ttf", stem, subset, weight));
  add(fmt::format("inter-whole-{}-normal.ttf", weight));
  return data;
}

}  // namespace

kit::FontDefinitions interface_fonts() {
  kit::FontDefinitions d = kit::FontDefinitions::toolkit_default();
  d.font_data["InterTight"] = face("inter-tight", 400);
  d.font_data["InterTightMedium"] = face("inter-tight", 500);
  d.font_data["InterTightSemiBold"] = face("inter-tight", 600);
  d.font_data["Inter"] = face("inter", 400);
  auto& proportional = d.families[kit::FontFamily::proportional()];
  proportional.insert(proportional.begin(), "InterTight");
  for (const char* name : {"InterTightMedium", "InterTightSemiBold", "Inter"})
    d.families[kit::FontFamily::named(name)] = {name, "InterTight"};
  return d;
}

void install_fonts(kit::Context& ctx) { ctx.set_fonts(interface_fonts()); }

std::unique_ptr<App> create_app(main::LaunchOptions options, kit::CreationContext& creation) {
  logging::logger("talvane")->info(
      "the window draws through OpenGL, not the GPU interface; the pipeline will negotiate its own device");
  install_fonts(creation.ctx);
  auto app = std::make_unique<App>();
  app->token_editor = sidebar::theme::token_editor_start(options.tune_scale, options.tune);
  app->view.zoom_override = options.zoom_points;
  app->jobs.staged_progress = options.progress;
  app->developer = options.developer;
  if (auto values = sidebar::panel::collect_control_ids(options.set_assignments); values) {
    app->launch_values = std::move(*values);
    app->launch_values_pending = !app->launch_values.empty();
  } else {
    std::cerr << fmt::format("ERROR: {}\n", values.error());
  }
  std::optional<std::filesystem::path> reopen;
  if (options.open_path) {
    reopen = std::filesystem::path(*options.open_path);
  } else if (const auto last = settings::Settings::load().last_file) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(*last, ec)) reopen = *last;
  }
  // A selection without an action only selects, once the scan is complete.
  if (!options.sheet_select.empty()) {
    ContactSheetState::PendingSheetAction pending{{}, options.sheet_action.value_or(main::kSheetSelectOnly)};
    for (const std::uint64_t i : options.sheet_select) pending.selection.push_back(static_cast<std::size_t>(i));
    app->sheet_state.pending_sheet_action = std::move(pending);
  }
  app->sheet_state.sheet_view.density = options.sheet_density.value_or(app->sidebar.sheet_density);
  app->sheet_state.sheet_view.expanded = options.sheet_expanded;
  app->launch = std::move(options);
  if (reopen) app->open_frame(*reopen);
  return app;
}

}  // namespace talvane::app
