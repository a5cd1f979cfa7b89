// The frame's tick: the launch's scripted actions once the picture has loaded, the next
// export of a batch, and the progress of the export and LUT jobs. Every job ends with
// one terminal event; a job whose channel closes without one counts as failed.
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

constexpr double kExportFadeSeconds = 0.8;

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

// Reads every event waiting on a job's channel, `progress` following them as `step`
// says; the outcome once the job has ended (true: written), none while it runs. A
// channel that closes without a final event is a failure.
template <class Event, class Step>
std::optional<bool> read_job(Receiver<Event>& events, float& progress, std::ostream& err, std::string_view prefix,
                             std::string_view job, Step step) {
  for (;;) {
    auto [state, event] = events.try_recv();
    if (state == TryRecv::Empty) return std::nullopt;
    if (state == TryRecv::Closed) {
      progress = 1.0f;
      err << fmt::format("[{}] failed: the {} ended without a result\n", prefix, job);
      return false;
    }
    const std::optional<bool> ended = std::visit(
        [&](const auto& e) -> std::optional<bool> {
          if constexpr (requires { e.path; }) {
            progress = 1.0f;
            err << fmt::format("[{}] wrote {}\n", prefix, e.path.string());
            return true;
          } else if constexpr (requires { e.error; }) {
            progress = 1.0f;
            err << fmt::format("[{}] failed: {}\n", prefix, e.error);
            return false;
          } else {
            progress = step(e);
            return std::nullopt;
          }
        },
        *event);
    if (ended) return ended;
  }
}

}  // namespace

void App::tick(kit::Context& ctx) {
  look_state.crop_ratio_at_opening = look_state.look.further.crop_ratio;
  apply_undo_redo(ctx);
  launch_actions();
  if (closing) ctx.send_viewport_command(kit::ViewportCommand::Close);
  batch_export();
  job_progress(ctx);
  refresh_overlays(ctx);
  notes = main::module_notes({.params = &look_state.look.params,
                              .settings = &look_state.look.settings,
                              .lut_destination = look_state.look.further.lut_export.destination,
                              .picture = loaded_picture.current_path,
                              .capture_radius = loaded_picture.decode ? loaded_picture.decode->capture_radius : std::nullopt,
                              .film = loaded_picture.film_profile.get(),
                              .cache_bytes = viewport_workers.cache_bytes});
}

void App::refresh_overlays(kit::Context& ctx) {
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
         loaded_picture.load_in_flight() && loaded_picture.input_progress < 1.0f ? std::optional(std::max(loaded_picture.input_progress, 0.0f)) : std::nullopt);
  follow(static_cast<std::uint8_t>(ModuleId::denoise),
         loaded_picture.denoise_progress ? std::optional(std::clamp(*loaded_picture.denoise_progress, 0.0f, 1.0f)) : std::nullopt);
  follow(static_cast<std::uint8_t>(ModuleId::capture_sharpen),
         loaded_picture.sharpen_progress ? std::optional(std::clamp(*loaded_picture.sharpen_progress, 0.0f, 1.0f)) : std::nullopt);
  viewport_workers.shown_histogram = viewport_workers.histogram;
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
  if (launch.export_now && !export_job && loaded_picture.current_path) {
    launch.export_now = false;
    start_export();
  }
}

void App::batch_export() {
  if (export_job || !export_queue) return;
  if (export_queue->paths.empty()) {
    // A batch staged by `--progress` shows its progress and exports nothing.
    if (!staged_progress) export_queue.reset();
    return;
  }
  const std::filesystem::path path = export_queue->paths.front();
  export_queue->paths.erase(export_queue->paths.begin());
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
  export_job = services.spawn_export(std::move(job));
  progress_bar = progress_bar.value_or(0.0f);
}

void App::job_progress(kit::Context& ctx) {
  if (export_job) {
    namespace ev = export_::export_event;
    const std::optional<bool> ended_well =
        read_job(export_job->events, export_job->progress, error_stream(), "Export", "export", [](const auto& e) {
          using T = std::decay_t<decltype(e)>;
          if constexpr (std::is_same_v<T, ev::Loading>) return 0.45f * std::clamp(e.fraction, 0.0f, 1.0f);
          if constexpr (std::is_same_v<T, ev::Stage>)
            return 0.45f + 0.5f * static_cast<float>(e.done) / static_cast<float>(std::max<std::size_t>(e.of, 1));
          return 0.95f;  // writing
        });
    float target = export_job->progress;
    if (export_queue)
      target = (target + static_cast<float>(export_queue->done)) /
               static_cast<float>(std::max<std::uint64_t>(export_queue->total, 1));
    const float shown = progress_bar.value_or(0.0f);
    const float dt = std::clamp(static_cast<float>(ctx.delta_time()), 0.0f, 0.1f);
    const float k = 1.0f - std::exp(-6.0f * dt);
    // Never back, never past the target.
    progress_bar = std::max(shown, std::min(shown + k * (target - shown), target));
    if (ended_well) {
      export_job.reset();
      if (export_queue) ++export_queue->done;
      if (export_queue && !export_queue->paths.empty()) {
        export_finished_at.reset();
      } else {
        export_queue.reset();
        progress_bar.reset();
        export_finished_at = *ended_well ? std::optional(Clock::now()) : std::nullopt;
      }
    }
    ctx.request_repaint();
  }

  if (lut_job) {
    namespace ev = lut_bake::lut_event;
    const std::optional<bool> ended =
        read_job(lut_job->events, lut_progress, error_stream(), "LUT", "bake", [](const auto& e) {
          if constexpr (std::is_same_v<std::decay_t<decltype(e)>, ev::Progress>)
            return 0.95f * std::clamp(e.fraction, 0.0f, 1.0f);
          return 0.95f;  // writing
        });
    progress_bar = lut_progress;
    if (ended) {
      lut_job.reset();
      progress_bar.reset();
      export_fade = 1.0f;
    }
    ctx.request_repaint();
  }

  if (export_finished_at) {
    const double since = std::chrono::duration<double>(Clock::now() - *export_finished_at).count();
    const double fade = since >= 0.0 ? 1.0 - since / kExportFadeSeconds : 1.0;
    if (fade <= 0.0) {
      export_finished_at.reset();
      export_fade = 0.0f;
    } else {
      export_fade = static_cast<float>(fade);
      ctx.request_repaint();
    }
  } else {
    export_fade = 0.0f;
  }
  batch = {export_queue.has_value(), export_queue ? export_queue->done : 0, export_queue ? export_queue->total : 0};
}

}  // namespace talvane::app
