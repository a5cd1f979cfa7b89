// The frame's tick: the launch's scripted actions once the picture has loaded, the next
// export of a batch, and the export and LUT jobs followed.
#include <algorithm>
#include <cmath>
#include <ostream>

#include <fmt/format.h>

#include "app/app.hpp"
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
  look_state.crop_ratio_at_opening = look_state.look.further.crop_ratio;
  apply_undo_redo(ctx);
  launch_actions();
  if (closing) ctx.send_viewport_command(kit::ViewportCommand::Close);
  batch_export();
  jobs.follow(ctx, error_stream());
  refresh_overlays(ctx);
  notes = main::module_notes(
      {.params = &look_state.look.params,
       .settings = &look_state.look.settings,
       .lut_destination = look_state.look.further.lut_export.destination,
       .picture = loaded_picture.current_path,
       .capture_radius = loaded_picture.decode ? loaded_picture.decode->capture_radius : std::nullopt,
       .film = loaded_picture.film_profile.get(),
       .embedded_missing = loaded_picture.decode && !viewport_workers.graded_image,
       .cache_bytes = viewport_workers.cache_bytes});
}

void App::refresh_overlays(kit::Context& ctx) {
  if (collect_histogram_readback(viewport_workers.histogram_readback, viewport_workers.histogram))
    ctx.request_repaint();
  refresh_mask_overlay(ctx);
  if (timing_overlay::timing_summary(meter)) ctx.request_repaint();
  auto follow = [&](std::uint8_t entry, std::optional<float> fraction) {
    if (fraction)
      viewport_workers.activity[entry] = *fraction;
    else
      viewport_workers.activity.erase(entry);
  };
  using settings::ModuleId;
  follow(static_cast<std::uint8_t>(ModuleId::input),
         loaded_picture.load_in_flight() && loaded_picture.input_progress < 1.0f
             ? std::optional(std::max(loaded_picture.input_progress, 0.0f))
             : std::nullopt);
  follow(static_cast<std::uint8_t>(ModuleId::denoise),
         loaded_picture.denoise_progress ? std::optional(std::clamp(*loaded_picture.denoise_progress, 0.0f, 1.0f))
                                         : std::nullopt);
  follow(static_cast<std::uint8_t>(ModuleId::capture_sharpen),
         loaded_picture.sharpen_progress ? std::optional(std::clamp(*loaded_picture.sharpen_progress, 0.0f, 1.0f))
                                         : std::nullopt);
  viewport_workers.shown_histogram = shown_histogram_of(viewport_workers.histogram);
}

void App::launch_actions() {
  // Every name is looked up as soon as the presets are read, before the picture loads:
  // an unknown one closes the window in order with status 2.
  if (launch.preset_apply && !closing)
    for (const std::string& name : split_commas(*launch.preset_apply))
      if (!presets::find_by_name(preset_dock.presets.entries(), name)) {
        error_stream() << fmt::format("ERROR: --preset-apply: no preset named {}\n", name) << std::flush;
        launch.preset_apply.reset();
        *exit_status = 2;
        closing = true;
        break;
      }
  const bool loaded = loaded_picture.develop && loaded_picture.decode && !loaded_picture.load_in_flight();
  if (!loaded || closing) return;
  if (launch.preset_apply) {
    const std::string names = *std::exchange(launch.preset_apply, std::nullopt);
    for (const std::string& name : split_commas(names)) {
      if (const presets::PresetEntry* entry = presets::find_by_name(preset_dock.presets.entries(), name))
        preset_action(presets::action::Apply{entry->stem, entry->preset.mode == presets::Mode::whole_look});
    }
  }
  if (launch.preset_hover) {
    const std::string name = *std::exchange(launch.preset_hover, std::nullopt);
    const presets::PresetEntry* entry = presets::find_by_name(preset_dock.presets.entries(), name);
    preset_dock.presets_view.forced_hover = entry ? std::optional(entry->stem) : std::nullopt;
    preset_dock.hovered_preset = name;
  }
  if (launch.export_now && !jobs.export_job && loaded_picture.current_path) {
    launch.export_now = false;
    start_export();
  }
}

void App::batch_export() {
  if (jobs.export_job || !jobs.export_queue) return;
  if (jobs.export_queue->paths.empty()) {
    // A batch staged by `--progress` shows its progress and exports nothing.
    if (!jobs.staged_progress) jobs.export_queue.reset();
    return;
  }
  const std::filesystem::path path = jobs.export_queue->paths.front();
  jobs.export_queue->paths.erase(jobs.export_queue->paths.begin());
  std::optional<presets::Look> stored;
  if (sheet_state.sheet)
    for (const sheet::SheetEntry& e : sheet_state.sheet->entries)
      if (sheet::same_path(e.path, path)) {
        if (e.scanned && e.look) stored = e.look;
        break;
      }
  // The picture's own look over the defaults; the window's export settings.
  settings::RenderDefaults job_look = sheet_thumbs::sheet_tile_job(stored);
  job_look.params.performance = look_state.look.params.performance;
  export_::ExportJob job;
  job.source = path;
  job.params = job_look.params;
  job.export_params = look_state.look.further.export_params;
  job.behaviour = look_state.look.further.behaviour;
  job.snapshot = fs::SettingsSnapshot::take(job_look.settings);
  if (loaded_picture.film_profile || loaded_picture.paper_profile) {
    job.film = presets::profile_for_stock(job.params.film_stock, loaded_picture.film_profile);
    job.paper = presets::profile_for_stock(job.params.paper_stock, loaded_picture.paper_profile);
  }
  job.cache_entries = look_state.look.params.performance.cache_entries_per_stage;
  jobs.export_job = services.spawn_export(std::move(job));
  jobs.progress_bar = jobs.progress_bar.value_or(0.0f);
}

}  // namespace talvane::app
