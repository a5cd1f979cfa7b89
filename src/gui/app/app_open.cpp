// Opening pictures: the open operation every way of opening ends in, the folder the
// contact sheet shows, the loader and what a finished load installs, the looks that
// reach the live settings, re-developing on input changes, and the catalogue exchange.
#include <set>

#include <fmt/format.h>

#include "app/app.hpp"
#include "logging/logging.hpp"
#include "settings/settings.hpp"
#include "util/siphash.hpp"

namespace talvane::app {

namespace {

const std::shared_ptr<spdlog::logger>& log() {
  static const auto logger = logging::logger("talvane::app");
  return logger;
}

template <class... R>
std::uint64_t fingerprint_of(const R&... records) {
  SipHasher13 hasher;
  fs::FingerprintWriter w(hasher);
  (w.write(records), ...);
  return hasher.finish();
}

}  // namespace

InputSettings input_settings(const settings::RenderParams& p) {
  // The display mode changes what is shown, not what is decoded.
  settings::InputParams decoded = p.input;
  decoded.display_mode = settings::DisplayMode::Film;
  return {fingerprint_of(decoded, p.performance.gpu), fingerprint_of(p.denoise, p.capture_sharpen),
          p.performance.preview_resolution};
}

namespace {

imageload::DevelopOptions develop_options(const settings::RenderParams& p) {
  return {p.denoise, p.capture_sharpen, p.performance.gpu};
}

}  // namespace

// --- opening

void App::open_frame(const std::filesystem::path& path) {
  const bool same_picture = loaded_picture.reload_once;
  loaded_picture.current_path = path;
  loaded_picture.dialog_folder = path.has_parent_path() ? std::optional(path.parent_path()) : std::nullopt;
  if (!same_picture) look_state.look_exchange.picture_opened(path);
  if (path.has_parent_path() && (!sheet_state.sheet || !sheet::same_path(sheet_state.sheet->path, path.parent_path())))
    sheet_state.show_folder(path.parent_path());
  loaded_picture.open_error.reset();
  loaded_picture.load_duration.reset();
  viewport_workers.render_progress = Receiver<fs::StageProgress>();
  loaded_picture.input_seen = input_settings(look_state.look.params);
  toast.enter_step(1, Clock::now());
  start_load(FileLoad{path,
                      imageload::LoadOptions::from(look_state.look.params.input, look_state.look.params.performance),
                      develop_options(look_state.look.params)});
}

void App::open_file(bool always_ask) {
  if (!always_ask && loaded_picture.current_path) {
    const std::filesystem::path path = *loaded_picture.current_path;
    open_frame(path);
    return;
  }
  // The folder and the picture stay as they are until a file is chosen.
  auto answer =
      services.choose_picture(open_picture_request(loaded_picture.dialog_folder, loaded_picture.current_path));
  if (!answer) {
    error_stream() << fmt::format("ERROR: {}\n", answer.error());
    return;
  }
  if (*answer) open_frame(**answer);
}

void App::take_pending_look() {
  if (!look_state.pending_look) return;
  const presets::Look look_to_apply = std::exchange(look_state.pending_look, std::nullopt).value();
  const auto errors = with_live_modules(
      [&](sidebar::modules::ModuleContext& ctx) { return presets::apply_look(ctx, look_to_apply, true); });
  for (const presets::LookError& e : errors) log()->warn("{}: {}", settings::module_key(e.module), e.message);
}

std::optional<presets::Look> App::current_look() {
  using settings::ModuleId;
  return with_live_modules([&](sidebar::modules::ModuleContext& ctx) -> std::optional<presets::Look> {
    std::set<ModuleId> edited;
    for (auto id = static_cast<unsigned>(ModuleId::denoise); id <= static_cast<unsigned>(ModuleId::sharpen); ++id) {
      const auto m = static_cast<ModuleId>(id);
      if (m == ModuleId::export_ || m == ModuleId::lut_export) continue;
      if (sidebar::modules::with_module(m, ctx, [](sidebar::modules::Module& module) { return module.is_modified(); }))
        edited.insert(m);
    }
    if (edited.empty()) return std::nullopt;
    auto captured = presets::capture_look(ctx, edited);
    if (!captured) {
      log()->warn("the frame's look could not be read: {}", captured.error());
      return std::nullopt;
    }
    return std::move(*captured);
  });
}

// --- the loader

void App::start_load(LoadJob job) {
  pump_loader();
  if (loaded_picture.loader.running) {
    // The running thread stops at its next step; the new job waits for it to end.
    loaded_picture.loader.cancel->store(true);
    loaded_picture.loader.ending = std::move(loaded_picture.loader.messages);
    loaded_picture.loader.running = false;
  }
  loaded_picture.loader.queued = std::move(job);
  pump_loader();
}

void App::pump_loader() {
  // A cancelled thread's messages are discarded until its channel closes.
  for (;;) {
    auto [state, message] = loaded_picture.loader.ending.try_recv();
    if (state == TryRecv::Value) continue;
    if (state == TryRecv::Empty) return;
    break;
  }
  if (!loaded_picture.loader.queued || loaded_picture.loader.running) return;
  auto [sender, receiver] = channel<imageload::LoadMessage>();
  loaded_picture.loader.messages = std::move(receiver);
  loaded_picture.loader.cancel = std::make_shared<imageload::CancelFlag>(false);
  loaded_picture.loader.running = true;
  loaded_picture.load_started = Clock::now();
  loaded_picture.load_step = "Reading file...";
  loaded_picture.loading_path = std::holds_alternative<FileLoad>(*loaded_picture.loader.queued)
                                    ? std::optional(std::get<FileLoad>(*loaded_picture.loader.queued).path)
                                    : loaded_picture.current_path;
  services.start_load(*std::exchange(loaded_picture.loader.queued, std::nullopt), std::move(sender),
                      loaded_picture.loader.cancel);
}

void App::drain_loader(kit::Context& ctx) {
  if (!loaded_picture.load_in_flight()) return;
  pump_loader();
  while (loaded_picture.loader.running) {
    auto [state, message] = loaded_picture.loader.messages.try_recv();
    if (state == TryRecv::Empty) break;
    std::optional<imageload::LoadMessage> m = std::move(message);
    // A thread that ended without a word failed all the same.
    if (state == TryRecv::Closed) m = imageload::load_message::Failed{"the load ended without a result"};
    std::visit(
        [&](auto& msg) {
          using T = std::decay_t<decltype(msg)>;
          namespace lm = imageload::load_message;
          if constexpr (std::is_same_v<T, lm::Reading> || std::is_same_v<T, lm::Decoding>)
            toast.enter_step(1, Clock::now());
          if constexpr (std::is_same_v<T, lm::Denoising> || std::is_same_v<T, lm::Sharpening>)
            toast.enter_step(2, Clock::now());
          if constexpr (std::is_same_v<T, lm::Reading>) {
            loaded_picture.load_step = "Reading file...";
            loaded_picture.input_progress = 0.0f;
            loaded_picture.denoise_progress.reset();
            loaded_picture.sharpen_progress.reset();
          } else if constexpr (std::is_same_v<T, lm::Decoding>) {
            loaded_picture.load_step = "Decoding RAW...";
            loaded_picture.input_progress = 0.5f;
          } else if constexpr (std::is_same_v<T, lm::Denoising>) {
            loaded_picture.load_step = "Chroma denoise...";
            loaded_picture.input_progress = 1.0f;
            loaded_picture.denoise_progress = msg.fraction;
          } else if constexpr (std::is_same_v<T, lm::Sharpening>) {
            loaded_picture.load_step = "Capture sharpening...";
            loaded_picture.input_progress = 1.0f;
            loaded_picture.sharpen_progress = msg.fraction;
          } else if constexpr (std::is_same_v<T, lm::Downscaling>) {
            loaded_picture.load_step = "Downscaling...";
            loaded_picture.input_progress = 0.9f;
            loaded_picture.denoise_progress.reset();
            loaded_picture.sharpen_progress.reset();
          } else {
            loaded_picture.input_progress = 1.0f;
            loaded_picture.denoise_progress.reset();
            loaded_picture.sharpen_progress.reset();
            loaded_picture.loader.running = false;
            loaded_picture.loader.messages = Receiver<imageload::LoadMessage>();
            if constexpr (std::is_same_v<T, lm::Failed>) {
              error_stream() << fmt::format("ERROR: {}\n", msg.text);
              loaded_picture.open_error = msg.text;
              forget_picture();
              loaded_picture.reload_once = loaded_picture.keep_view_once = loaded_picture.keep_crop_once = false;
            } else {
              install_loaded(ctx, std::move(msg.output));
            }
          }
        },
        *m);
  }
  ctx.request_repaint();
}

void App::install_loaded(kit::Context&, imageload::DevelopOutput output) {
  const std::optional<std::pair<std::uint32_t, std::uint32_t>> previous =
      loaded_picture.develop
          ? std::optional(std::pair{loaded_picture.develop->width(), loaded_picture.develop->height()})
          : std::nullopt;
  if (loaded_picture.load_started) loaded_picture.load_duration = Clock::now() - *loaded_picture.load_started;
  viewport_workers.graded_image.reset();
  loaded_picture.decode = std::move(output.decode);
  loaded_picture.denoise_cache = std::move(output.cache);

  loaded_picture.as_shot =
      loaded_picture.decode ? imageload::as_shot_white_balance(*loaded_picture.decode) : settings::WhiteBalanceParams{};
  const bool same_picture = std::exchange(loaded_picture.reload_once, false);
  if (same_picture) {
    look_state.pending_look.reset();
  } else {
    look_state.look.params.white_balance = loaded_picture.as_shot;
    // Remembered only now: a file that brings the decoder down is not reopened at the
    // next start.
    if (loaded_picture.loading_path) settings::save_last_file(*loaded_picture.loading_path);
  }
  viewport_workers.graded_texture.reset();
  if (!std::exchange(loaded_picture.keep_view_once, false)) view.reset();
  if (!std::exchange(loaded_picture.keep_crop_once, false)) {
    look_state.look.params.crop.reset();
    crop_edit = ui::CropEdit{};
  }
  if (look_state.look.params.input.display_mode == settings::DisplayMode::Graded && loaded_picture.decode &&
      !imageload::decode_graded_jpeg(*loaded_picture.decode))
    look_state.look.params.input.display_mode = settings::DisplayMode::Film;

  loaded_picture.develop = std::move(output.develop);
  if (view.fit) {
    // The view the picture will be shown in decides the working render's level at once.
    const RenderExtent e = viewport_workers.render_extent_of(render_scene(), loaded_picture.develop->width(),
                                                             loaded_picture.develop->height());
    if (const auto density = fit_density(e.crop.width, e.crop.height)) display_density = density;
  }
  viewport_workers.new_picture(render_scene());
  const bool in_place =
      same_picture && previous == std::pair{loaded_picture.develop->width(), loaded_picture.develop->height()};
  if (!in_place) viewport_workers.clear_textures();
  log()->info("load   kept {} detail at v{}   base v{}   {}", viewport_workers.render_tiles.size(),
              viewport_workers.render_tiles.empty() ? 0 : viewport_workers.render_tiles.front().generation,
              viewport_workers.shown_generation, same_picture ? "in place" : "new file");
  viewport_workers.last_tile_key.reset();
  viewport_workers.working_due = true;
  if (same_picture)
    viewport_workers.suppress_next_context = true;
  else
    look_state.undo.start(look_snapshot(look_state.look.params, look_state.look.settings, look_state.settings_hash()));
}

void App::forget_picture() {
  loaded_picture.develop.reset();
  loaded_picture.decode.reset();
  viewport_workers.forget_picture();
}

// --- re-developing when the input settings change

void App::reload_on_input_changes(const kit::Context& ctx) {
  const InputSettings now = input_settings(look_state.look.params);
  const bool reload = now.decoding != loaded_picture.input_seen.decoding;
  const bool redevelop = now.developing != loaded_picture.input_seen.developing;
  const bool preview = now.preview != loaded_picture.input_seen.preview;
  loaded_picture.input_seen = now;
  if (loaded_picture.current_path) {
    if (reload)
      loaded_picture.reload_pending = true;
    else if (redevelop)
      loaded_picture.redevelop_pending = true;
  }
  if (preview) viewport_workers.context_source(render_scene());
  if (loaded_picture.current_path && (reload || redevelop))
    viewport_workers.context_request_hash = viewport_workers.working_request_hash = look_state.settings_hash();

  if (loaded_picture.load_in_flight() || ctx.pointer().any_down()) return;
  if (loaded_picture.reload_pending) {
    loaded_picture.reload_pending = loaded_picture.redevelop_pending = false;
    if (loaded_picture.current_path) {
      loaded_picture.reload_once = loaded_picture.keep_crop_once = loaded_picture.keep_view_once = true;
      const std::filesystem::path path = *loaded_picture.current_path;
      open_frame(path);
    }
  } else if (loaded_picture.redevelop_pending) {
    loaded_picture.redevelop_pending = false;
    loaded_picture.reload_once = loaded_picture.keep_crop_once = loaded_picture.keep_view_once = true;
    if (!loaded_picture.decode) {
      if (loaded_picture.current_path) {
        const std::filesystem::path path = *loaded_picture.current_path;
        open_frame(path);
      }
      return;
    }
    loaded_picture.open_error.reset();
    loaded_picture.load_duration.reset();
    viewport_workers.render_progress = Receiver<fs::StageProgress>();
    toast.enter_step(1, Clock::now());
    start_load(Redevelop{loaded_picture.decode, develop_options(look_state.look.params),
                         look_state.look.params.input.resolution_mode, loaded_picture.denoise_cache});
  }
}

// --- the launch's control values and the catalogue

void App::apply_launch_values() {
  if (!launch_values_pending || loaded_picture.load_in_flight()) return;
  // The launch picture's stored look comes first: the values edit it. It is still to come
  // while the picture's sheet entry waits to be taken, or to be scanned.
  if (loaded_picture.current_path && loaded_picture.develop && look_state.look_exchange.pending_path() &&
      sheet_state.sheet) {
    const auto entry = std::find_if(
        sheet_state.sheet->entries.begin(), sheet_state.sheet->entries.end(),
        [&](const sheet::SheetEntry& e) { return sheet::same_path(e.path, *loaded_picture.current_path); });
    if (entry != sheet_state.sheet->entries.end() && (entry->scanned || !sheet_state.sheet->scan_finished)) return;
  }
  launch_values_pending = false;
  const Status applied = with_live_modules(
      [&](sidebar::modules::ModuleContext& ctx) { return sidebar::panel::apply_set_controls(ctx, launch_values); });
  if (!applied) error_stream() << fmt::format("ERROR: {}\n", applied.error());
}

void App::catalogue_exchange(const kit::Context& ctx) {
  sheet::LookExchangeFrame f;
  f.pointer_held = ctx.pointer().any_down();
  f.load_in_flight = loaded_picture.load_in_flight();
  f.look_waiting = look_state.pending_look.has_value();
  f.current_picture = loaded_picture.current_path;
  f.sheet_entries = sheet_state.sheet ? &sheet_state.sheet->entries : nullptr;
  f.settings_hash = [this] { return look_state.settings_hash(); };
  f.current_look = [this] { return current_look(); };
  f.apply_whole_look = [this](presets::Look l) {
    look_state.pending_look = std::move(l);
    take_pending_look();
  };
  if (sheet_state.writer)
    f.send_look = [this](catalogue::FrameId id, std::optional<presets::Look> l) {
      sheet_state.writer->send_look(id, std::move(l));
    };
  look_state.look_exchange.take_stored_look(f);
  look_state.look_exchange.save_live_look(f);
  if (sheet_state.sheet && !sheet_state.sheet->scan_finished)
    sheet::drain_scan(sheet_state.sheet->scan.results, sheet_state.sheet->entries, &sheet_state.sheet->scan_finished);
  launch_sheet_action();
}

}  // namespace talvane::app
