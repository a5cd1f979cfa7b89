// The frame's tick, run once the title bar is laid out and before the side panels: the
// frame's opening values taken, the undo step asked for, the launch's scripted actions
// once the picture has loaded, the next export of a batch, the export and LUT jobs
// followed, and the title bar's pinned values applied.
#include <algorithm>
#include <cmath>
#include <ostream>

#include <fmt/format.h>

#include "app/app.hpp"
#include "logging/logging.hpp"
#include "presets/look.hpp"
#include "presets/preset_actions.hpp"
#include "sheet_thumbs/render_job.hpp"

namespace talvane::app {

namespace {

std::vector<std::string> split_commas(const std::string& text) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    pieces.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) return pieces;
    start = comma + 1;
  }
}

}  // namespace

void App::tick(kit::Context& ctx) {
  opening_ = FrameOpening{};
  opening_.crop_ratio = look_state_.look.further.crop_ratio;
  apply_undo_redo(ctx);
  launch_actions();
  if (closing_) ctx.send_viewport_command(kit::ViewportCommand::Close);
  batch_export();
  jobs_.follow(ctx, error_stream());
  refresh_overlays(ctx);
  notes_ = main::module_notes(
      {.params = &look_state_.look.params,
       .settings = &look_state_.look.settings,
       .lut_destination = look_state_.look.further.lut_export.destination,
       .picture = loaded_picture_.current_path,
       .capture_radius = loaded_picture_.decode ? loaded_picture_.decode->capture_radius : std::nullopt,
       .film = loaded_picture_.film_profile.get(),
       .embedded_missing = loaded_picture_.decode && !viewport_workers_.graded_image,
       .left_out = loaded_picture_.decode ? std::string_view(loaded_picture_.decode->left_out) : std::string_view(),
       .cache_bytes = viewport_workers_.cache_bytes});
  opening_.look_hash = look_state_.settings_hash();
  // The title bar's pinned controls, through the modules' own bodies.
  if (!title_bar_edits_.empty()) {
    const sidebar::panel::Applied applied = with_live_modules([&](sidebar::modules::ModuleContext& live) {
      return sidebar::panel::apply_module_values(live, title_bar_edits_);
    });
    opening_.apply_outcome = applied.all_discrete;
    for (const std::string& e : applied.errors) logging::logger("talvane::app")->warn("{}", e);
    title_bar_edits_.clear();
  }
}

void App::refresh_overlays(kit::Context& ctx) {
  if (collect_histogram_readback(viewport_workers_.histogram_readback, viewport_workers_.histogram))
    ctx.request_repaint();
  refresh_mask_overlay(ctx);
  if (timing_overlay::timing_summary(meter_)) ctx.request_repaint();
  auto follow = [&](std::uint8_t entry, std::optional<float> fraction) {
    if (fraction)
      viewport_workers_.activity[entry] = *fraction;
    else
      viewport_workers_.activity.erase(entry);
  };
  using settings::ModuleId;
  follow(static_cast<std::uint8_t>(ModuleId::input),
         loaded_picture_.load_in_flight() && loaded_picture_.input_progress < 1.0f
             ? std::optional(std::max(loaded_picture_.input_progress, 0.0f))
             : std::nullopt);
  follow(static_cast<std::uint8_t>(ModuleId::denoise),
         loaded_picture_.denoise_progress ? std::optional(std::clamp(*loaded_picture_.denoise_progress, 0.0f, 1.0f))
                                          : std::nullopt);
  follow(static_cast<std::uint8_t>(ModuleId::capture_sharpen),
         loaded_picture_.sharpen_progress ? std::optional(std::clamp(*loaded_picture_.sharpen_progress, 0.0f, 1.0f))
                                          : std::nullopt);
  viewport_workers_.shown_histogram = shown_histogram_of(viewport_workers_.histogram);
}

void App::launch_actions() {
  const bool loaded = loaded_picture_.develop && loaded_picture_.decode && !loaded_picture_.load_in_flight();
  if (!loaded || closing_) return;
  // The picture's stored look comes first: taken later, it would replace what the
  // presets applied and what an export is made with.
  if (stored_look_to_come()) return;
  // The names in order, each applied in its preset's own mode; the first that names no
  // preset closes the window in order with status 2, after those before it were applied.
  if (launch_.preset_apply) {
    const std::string names = *std::exchange(launch_.preset_apply, std::nullopt);
    for (const std::string& name : split_commas(names)) {
      const presets::PresetEntry* entry = presets::find_by_name(preset_dock_.presets.entries(), name);
      if (!entry) {
        error_stream() << fmt::format("ERROR: --preset-apply: no preset named {}\n", name) << std::flush;
        *exit_status_ = 2;
        closing_ = true;
        return;
      }
      preset_action(presets::action::Apply{entry->stem, entry->preset.mode == presets::Mode::whole_look});
    }
  }
  if (launch_.preset_hover) {
    const std::string name = *std::exchange(launch_.preset_hover, std::nullopt);
    const presets::PresetEntry* entry = presets::find_by_name(preset_dock_.presets.entries(), name);
    preset_dock_.presets_view.forced_hover = entry ? std::optional(entry->stem) : std::nullopt;
    preset_dock_.hovered_preset = name;
  }
  if (launch_.export_now && !jobs_.export_job && loaded_picture_.current_path) {
    launch_.export_now = false;
    start_export();
  }
}

void App::batch_export() {
  // A batch asked for while a picture loads starts once the load has ended.
  if (jobs_.export_job || !jobs_.export_queue || loaded_picture_.load_in_flight()) return;
  if (jobs_.export_queue->paths.empty()) {
    // A batch staged by `--progress` shows its progress and exports nothing.
    if (!jobs_.staged_progress) jobs_.export_queue.reset();
    return;
  }
  const std::filesystem::path path = jobs_.export_queue->paths.front();
  jobs_.export_queue->paths.erase(jobs_.export_queue->paths.begin());
  std::optional<presets::Look> stored;
  if (sheet_state_.sheet)
    for (const sheet::SheetEntry& e : sheet_state_.sheet->entries)
      if (sheet::same_path(e.path, path)) {
        if (e.scanned && e.look) stored = e.look;
        break;
      }
  // The picture's own look over the defaults; the window's export settings.
  settings::RenderDefaults job_look = sheet_thumbs::sheet_tile_job(stored);
  job_look.params.performance = look_state_.look.params.performance;
  export_::ExportJob job;
  job.source = path;
  job.params = job_look.params;
  job.export_params = look_state_.look.further.export_params;
  job.behaviour = look_state_.look.further.behaviour;
  job.snapshot = fs::SettingsSnapshot::take(job_look.settings);
  if (loaded_picture_.film_profile || loaded_picture_.paper_profile) {
    job.film = presets::profile_for_stock(job.params.film_stock, loaded_picture_.film_profile);
    job.paper = presets::profile_for_stock(job.params.paper_stock, loaded_picture_.paper_profile);
  }
  job.cache_entries = look_state_.look.params.performance.cache_entries_per_stage;
  jobs_.export_started(job.source, jobs_.export_queue->done == 0);
  jobs_.export_job = services_.spawn_export(std::move(job));
  jobs_.progress_bar = jobs_.progress_bar.value_or(0.0f);
}

}  // namespace talvane::app
