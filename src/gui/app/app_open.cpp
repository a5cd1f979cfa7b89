// Opening pictures: the open operation every way of opening ends in, the folder the
// contact sheet shows, the loader and what a finished load installs, the looks that
// reach the live settings, re-developing on input changes, and the catalogue exchange.
#include <set>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "app/app.hpp"
#include "logging/logging.hpp"
#include "settings/settings.hpp"
#include "util/siphash.hpp"

namespace talvane::app {

namespace {

// The function-local static creates the logger on the first call, and later calls return the same
// one.
const std::shared_ptr<spdlog::logger>& log() {
  static const auto logger = logging::logger("talvane::app");
  return logger;
}

// The modules a picture's look is read from: denoise, capture sharpening and exposure
// through sharpen, less the export modules.
const std::set<settings::ModuleId>& editing_modules() {
  // Built once, on first use. The result is shared by reference, so callers copy what they want to
  // change.
  static const std::set<settings::ModuleId> modules = [] {
    using settings::ModuleId;
    std::set<ModuleId> out;
    // The loop walks the numeric enum values from denoise to sharpen inclusive, so membership
    // depends on the declaration order of ModuleId. A module declared between those two joins the
    // set by itself; one declared outside them has no part in a picture's look.
    for (auto id = static_cast<unsigned>(ModuleId::denoise); id <= static_cast<unsigned>(ModuleId::sharpen); ++id)
      if (const auto m = static_cast<ModuleId>(id); m != ModuleId::export_ && m != ModuleId::lut_export)
        out.insert(m);
    return out;
  }();
  return modules;
}

// Feeds the records one after another into a single hasher, so both their values and their order
// shape the result. Fingerprints compare meaningfully only when the same record types are passed
// in the same order.
template <class... R>
std::uint64_t fingerprint_of(const R&... records) {
  SipHasher13 hasher;
  fs::FingerprintWriter w(hasher);
  (w.write(records), ...);
  return hasher.finish();
}

}  // namespace

// Reduces the render parameters to what decides how much work a change costs: a fingerprint for
// decoding, one for developing, and the preview resolution. notice_input_changes compares two of
// these to choose between a reload, a re-develop and a new preview source.
InputSettings input_settings(const settings::RenderParams& p) {
  // The display mode changes what is shown, not what is decoded.
  settings::InputParams decoded = p.input;
  decoded.display_mode = settings::DisplayMode::Film;
  // A switched-off step's values change nothing that is developed.
  const settings::ChromaDenoiseParams denoise = p.denoise.enabled ? p.denoise : settings::ChromaDenoiseParams{};
  // Disabled steps are hashed as default values. Moving a denoise slider while denoise is off
  // gives the same fingerprint as before, so no new develop starts; switching it on with values
  // that differ from the defaults does start one.
  const settings::CaptureSharpenParams sharpen =
      p.capture_sharpen.enabled ? p.capture_sharpen : settings::CaptureSharpenParams{};
  // The GPU switch is hashed with the decode settings, so toggling it reloads the file instead of
  // only developing the held decode again.
  return {fingerprint_of(decoded, p.performance.gpu), fingerprint_of(denoise, sharpen),
          p.performance.preview_resolution};
}

namespace {

imageload::DevelopOptions develop_options(const settings::RenderParams& p) {
  return {p.denoise, p.capture_sharpen, p.performance.gpu};
}

}  // namespace

// --- opening

void App::open_frame(const std::filesystem::path& path) {
  // Only read here, not cleared: the flag has to last until the load ends, when install_loaded
  // consumes it or drain_loader drops it after a failure.
  const bool same_picture = loaded_picture_.reload_once;
  loaded_picture_.current_path = path;
  loaded_picture_.dialog_folder = path.has_parent_path() ? std::optional(path.parent_path()) : std::nullopt;
  // A reload of the same picture skips this, so the look being edited and its unread parts stay as
  // they are.
  if (!same_picture) {
    look_state_.look_exchange.picture_opened(path);
    look_state_.unread_look.clear();
    sheet_state_.current_cleared = false;
  }
  // The sheet is rebuilt only when the folder differs from the one shown, so opening another
  // picture of the same folder keeps it.
  if (path.has_parent_path() &&
      (!sheet_state_.sheet || !sheet::same_path(sheet_state_.sheet->path, path.parent_path())))
    sheet_state_.show_folder(path.parent_path());
  if (!same_picture) sheet_state_.track_unlisted(path);
  // The outgoing picture's frames and caches go before the incoming one is decoded, so
  // the two are never held together.
  if (!same_picture) release_outgoing_picture();
  loaded_picture_.open_error.reset();
  loaded_picture_.load_duration.reset();
  viewport_workers_.render_progress = Receiver<fs::StageProgress>();
  // Records the settings this load is started with. Without it the next notice_input_changes could
  // compare against older settings and ask for the same load again.
  loaded_picture_.input_seen = input_settings(look_state_.look.params);
  toast_.enter_step(1, Clock::now());
  loaded_picture_.start_load(
      FileLoad{path, imageload::LoadOptions::from(look_state_.look.params.input, look_state_.look.params.performance),
               develop_options(look_state_.look.params)},
      services_.start_load);
}

void App::open_file(bool always_ask) {
  if (!always_ask && loaded_picture_.current_path) {
    // Copied because open_frame takes its path by reference and assigns current_path, which the
    // reference would otherwise point into.
    const std::filesystem::path path = *loaded_picture_.current_path;
    open_frame(path);
    return;
  }
  // The folder and the picture stay as they are until a file is chosen.
  auto answer =
      services_.choose_picture(open_picture_request(loaded_picture_.dialog_folder, loaded_picture_.current_path));
  if (!answer) {
    error_stream() << fmt::format("ERROR: {}\n", answer.error());
    return;
  }
  // The answer has two layers: the outer one holds a failure of the dialog, and an empty inner one
  // means that no file was chosen, which leaves everything unchanged.
  if (*answer) open_frame(**answer);
}

void App::take_pending_look() {
  if (!look_state_.pending_look) return;
  // The slot is emptied before the look is applied, so a waiting look is applied once.
  const presets::Look look_to_apply = std::exchange(look_state_.pending_look, std::nullopt).value();
  // The opened picture's stored look replaces what was edited before it came (nothing of
  // that was saved) and is where the picture's history starts.
  const bool opens = std::exchange(look_state_.pending_look_opens, false);
  // Modules that fail to apply are handed to unread_look together with the look they came from, so
  // that look_to_store can put them back when the picture's look is saved.
  const auto errors = with_live_modules([&](sidebar::modules::ModuleContext& ctx) {
    std::vector<presets::LookError> failed = presets::apply_look(ctx, look_to_apply, true);
    look_state_.unread_look.take(ctx, look_to_apply, failed);
    return failed;
  });
  // The history starts after the look is applied, so undo cannot step back to the settings from
  // before the stored look arrived.
  if (opens)
    look_state_.undo.start(
        look_snapshot(look_state_.look.params, look_state_.look.settings, look_state_.settings_hash()));
  for (const presets::LookError& e : errors) log()->warn("{}: {}", settings::module_key(e.module), e.message);
}

// The look to save is the live one plus the stored parts that could not be read. Saving
// current_look alone would drop those parts from the catalogue.
std::optional<presets::Look> App::look_to_store() {
  std::optional<presets::Look> live = current_look();
  if (look_state_.unread_look.empty()) return live;
  return with_live_modules([&](sidebar::modules::ModuleContext& ctx) {
    return look_state_.unread_look.keep_in(ctx, std::move(live));
  });
}

std::optional<std::string> App::unread_look_notice() const {
  const std::vector<std::string_view> labels = look_state_.unread_look.labels();
  if (labels.empty()) return std::nullopt;
  return fmt::format("Part of this picture's stored look could not be read: {}. It is kept as stored; editing {} "
                     "replaces it.",
                     fmt::join(labels, ", "), labels.size() == 1 ? "that module" : "one of those modules");
}

// Captures the given modules from the live settings. A capture failure is logged and returned as
// no look, which callers cannot tell from an unmodified picture.
std::optional<presets::Look> App::live_modules_look(const std::set<settings::ModuleId>& modules) {
  return with_live_modules([&](sidebar::modules::ModuleContext& ctx) -> std::optional<presets::Look> {
    auto captured = presets::capture_look(ctx, modules);
    if (!captured) {
      log()->warn("the frame's look could not be read: {}", captured.error());
      return std::nullopt;
    }
    return std::move(*captured);
  });
}

// Works in two passes: it first collects the editing modules that report a modification, then
// captures just those. A picture with nothing modified has no look at all, rather than an empty
// one.
std::optional<presets::Look> App::current_look() {
  using settings::ModuleId;
  const std::set<ModuleId> edited = with_live_modules([&](sidebar::modules::ModuleContext& ctx) {
    std::set<ModuleId> out;
    for (const ModuleId m : editing_modules())
      if (sidebar::modules::with_module(m, ctx, [](sidebar::modules::Module& module) { return module.is_modified(); }))
        out.insert(m);
    return out;
  });
  if (edited.empty()) return std::nullopt;
  return live_modules_look(edited);
}

// --- the loader

void App::drain_loader(kit::Context& ctx) {
  if (!loaded_picture_.load_in_flight()) return;
  // An empty result means that the load is still going. The repaint requested at the end then
  // brings another frame, so the loader keeps being polled without user input.
  if (auto end = loaded_picture_.drain_loader(toast_, services_.start_load)) {
    if (auto* failed = std::get_if<imageload::load_message::Failed>(&*end)) {
      error_stream() << fmt::format("ERROR: {}\n", failed->text);
      loaded_picture_.open_error = failed->text;
      forget_picture();
      // install_loaded does not run after a failure, so the one-shot flags are cleared here. Left
      // set, they would make the next picture opened pass for a reload of this one.
      loaded_picture_.reload_once = loaded_picture_.keep_view_once = loaded_picture_.keep_crop_once = false;
    } else {
      install_loaded(ctx, std::move(std::get<imageload::load_message::Done>(*end).output));
    }
  }
  ctx.request_repaint();
}

void App::install_loaded(kit::Context&, imageload::DevelopOutput output) {
  // Taken before develop is replaced below. It is empty when a new picture was opened through
  // open_frame, which has already released the old one.
  const std::optional<std::pair<std::uint32_t, std::uint32_t>> previous =
      loaded_picture_.develop
          ? std::optional(std::pair{loaded_picture_.develop->width(), loaded_picture_.develop->height()})
          : std::nullopt;
  if (loaded_picture_.load_started) loaded_picture_.load_duration = Clock::now() - *loaded_picture_.load_started;
  viewport_workers_.graded_image.reset();
  loaded_picture_.decode = std::move(output.decode);
  loaded_picture_.denoise_cache = std::move(output.cache);

  loaded_picture_.as_shot = loaded_picture_.decode ? imageload::as_shot_white_balance(*loaded_picture_.decode)
                                                   : settings::WhiteBalanceParams{};
  const bool same_picture = std::exchange(loaded_picture_.reload_once, false);
  // A reload keeps the live look, so a stored look still waiting is dropped instead of overwriting
  // the edits.
  if (same_picture) {
    look_state_.pending_look.reset();
    look_state_.pending_look_opens = false;
  } else {
    // A new picture starts from its own as-shot white balance; a stored look applied later can
    // replace it.
    look_state_.look.params.white_balance = loaded_picture_.as_shot;
    // Remembered only now: a file that brings the decoder down is not reopened at the
    // next start.
    if (loaded_picture_.loading_path) settings::save_last_file(*loaded_picture_.loading_path);
  }
  viewport_workers_.graded_texture.reset();
  if (!std::exchange(loaded_picture_.keep_view_once, false)) view_.reset();
  if (!std::exchange(loaded_picture_.keep_crop_once, false)) {
    look_state_.look.params.crop.reset();
    crop_edit_ = ui::CropEdit{};
  }
  // Graded display needs a graded JPEG in the decode, so without one the mode falls back to Film.
  // input_settings ignores the display mode, so this change does not set off another reload.
  if (look_state_.look.params.input.display_mode == settings::DisplayMode::Graded && loaded_picture_.decode &&
      !imageload::decode_graded_jpeg(*loaded_picture_.decode))
    look_state_.look.params.input.display_mode = settings::DisplayMode::Film;

  // Must come before the render_scene and size calls below, which are meant for the incoming
  // picture.
  loaded_picture_.develop = std::move(output.develop);
  if (view_.fit) {
    // The view the picture will be shown in decides the working render's level at once.
    const RenderExtent e = viewport_workers_.render_extent_of(render_scene(), loaded_picture_.develop->width(),
                                                              loaded_picture_.develop->height());
    if (const auto density = fit_density(e.crop.width, e.crop.height)) display_density_ = density;
  }
  viewport_workers_.new_picture(render_scene(), !same_picture);
  // Textures are kept only when the same picture comes back at the same size. A reload from
  // 6000x4000 to 6000x4000 is in place; one that comes back at 3000x2000 clears them, as does a
  // load with no previous size.
  const bool in_place =
      same_picture && previous == std::pair{loaded_picture_.develop->width(), loaded_picture_.develop->height()};
  if (!in_place) viewport_workers_.clear_textures();
  log()->info("load   kept {} detail at v{}   base v{}   {}", viewport_workers_.render_tiles.size(),
              viewport_workers_.render_tiles.empty() ? 0 : viewport_workers_.render_tiles.front().generation,
              viewport_workers_.shown_generation, same_picture ? "in place" : "new file");
  viewport_workers_.last_tile_key.reset();
  viewport_workers_.working_due = true;
  // A reload leaves the undo history alone. A new picture starts its history here, after the white
  // balance, crop and display mode have been settled, so the first snapshot holds those values.
  if (same_picture)
    viewport_workers_.suppress_next_context = true;
  else
    look_state_.undo.start(
        look_snapshot(look_state_.look.params, look_state_.look.settings, look_state_.settings_hash()));
}

// Called for a different picture only; on a reload the decode and denoise cache stay held while
// the new load runs.
void App::release_outgoing_picture() {
  loaded_picture_.develop.reset();
  loaded_picture_.decode.reset();
  loaded_picture_.denoise_cache.reset();
  viewport_workers_.release_sources();
}

// Clears the picture after a failed load, so that nothing developed earlier stands in for the file
// that could not be opened.
void App::forget_picture() {
  loaded_picture_.develop.reset();
  loaded_picture_.decode.reset();
  viewport_workers_.forget_picture();
}

// --- re-developing when the input settings change

void App::notice_input_changes() {
  // Compares the live settings with those last seen and turns differences into pending flags,
  // without starting a load itself.
  const InputSettings now = input_settings(look_state_.look.params);
  const bool reload = now.decoding != loaded_picture_.input_seen.decoding;
  const bool redevelop = now.developing != loaded_picture_.input_seen.developing;
  const bool preview = now.preview != loaded_picture_.input_seen.preview;
  // Updated at once, so each change is noticed a single time. From here on the pending flags carry
  // the request until reload_on_input_changes can act on it.
  loaded_picture_.input_seen = now;
  if (loaded_picture_.current_path) {
    // A reload also develops the picture, so it takes precedence when both fingerprints changed.
    if (reload)
      loaded_picture_.reload_pending = true;
    else if (redevelop)
      loaded_picture_.redevelop_pending = true;
  }
  // A preview resolution change needs neither decoding nor developing, only a new source for the
  // context render.
  if (preview) viewport_workers_.context_source(render_scene());
  // The new picture brings its own renders: none is asked for of the one it replaces.
  if (loaded_picture_.current_path && (reload || redevelop))
    viewport_workers_.context_request_hash = viewport_workers_.working_request_hash = look_hash();
}

// Changes are noticed before the early return, so those made during a load or a drag are not lost.
// Dragging a denoise slider from 10 to 40 marks a re-develop along the way, but one load starts,
// with the final value, once the pointer is released.
void App::reload_on_input_changes(const kit::Context& ctx) {
  notice_input_changes();
  if (loaded_picture_.load_in_flight() || ctx.pointer().any_down()) return;
  if (loaded_picture_.reload_pending) {
    loaded_picture_.reload_pending = loaded_picture_.redevelop_pending = false;
    if (loaded_picture_.current_path) {
      // Marks the coming load as the same picture, so that open_frame and install_loaded keep the
      // look, crop, view and undo history.
      loaded_picture_.reload_once = loaded_picture_.keep_crop_once = loaded_picture_.keep_view_once = true;
      const std::filesystem::path path = *loaded_picture_.current_path;
      open_frame(path);
    }
  } else if (loaded_picture_.redevelop_pending) {
    loaded_picture_.redevelop_pending = false;
    loaded_picture_.reload_once = loaded_picture_.keep_crop_once = loaded_picture_.keep_view_once = true;
    // Without a held decode there is nothing to develop from, so the file is read again, still as
    // the same picture.
    if (!loaded_picture_.decode) {
      if (loaded_picture_.current_path) {
        const std::filesystem::path path = *loaded_picture_.current_path;
        open_frame(path);
      }
      return;
    }
    loaded_picture_.open_error.reset();
    loaded_picture_.load_duration.reset();
    viewport_workers_.render_progress = Receiver<fs::StageProgress>();
    toast_.enter_step(1, Clock::now());
    // Passes on the held decode and denoise cache, so this load starts from them rather than from
    // the file.
    loaded_picture_.start_load(Redevelop{loaded_picture_.decode, develop_options(look_state_.look.params),
                                         look_state_.look.params.input.resolution_mode, loaded_picture_.denoise_cache},
                               services_.start_load);
  }
}

// --- the launch's control values and the catalogue

bool App::stored_look_to_come() {
  // It is still to come while the picture's sheet entry waits to be taken, or to be
  // scanned.
  if (!loaded_picture_.current_path || !loaded_picture_.develop || !look_state_.look_exchange.pending_path())
    return false;
  const std::filesystem::path& path = *loaded_picture_.current_path;
  const auto* entries = sheet_state_.entries_holding(path);
  if (!entries) return false;
  const auto entry = std::find_if(entries->begin(), entries->end(),
                                  [&](const sheet::SheetEntry& e) { return sheet::same_path(e.path, path); });
  // A picture the sheet does not list has nothing to wait for. A listed one is waited for if its
  // entry is scanned but not yet taken, or if the scan covering it is still running.
  return entry != entries->end() && (entry->scanned || !sheet_state_.scan_finished_for(path));
}

void App::apply_launch_values() {
  if (!launch_values_pending_ || loaded_picture_.load_in_flight()) return;
  // The launch picture's stored look comes first: the values edit it.
  if (stored_look_to_come()) return;
  // Cleared before the values are applied, so they are tried once, whether they succeed or fail.
  launch_values_pending_ = false;
  // A copy to return to: apply_set_controls may already have changed some controls when it meets a
  // value it refuses.
  settings::RenderDefaults before = look_with_preset(look_state_.look, loaded_picture_.as_shot, nullptr);
  const Status applied = with_live_modules(
      [&](sidebar::modules::ModuleContext& ctx) { return sidebar::panel::apply_set_controls(ctx, launch_values_); });
  if (applied) return;
  // A value the controls refuse ends the run, as the headless modes do; the values taken
  // before it are undone, so nothing of them is saved on the way out.
  look_state_.look = std::move(before);
  error_stream() << applied.error() << "\n" << std::flush;
  *exit_status_ = 1;
  closing_ = true;
}

// Gathers this frame's state and the callbacks the look exchange needs, then lets it take a stored
// look and save the live one. The callbacks capture this and read the settings when they are
// called, not when the frame is filled in.
void App::catalogue_exchange(const kit::Context& ctx) {
  sheet::LookExchangeFrame f;
  f.pointer_held = ctx.pointer().any_down();
  f.load_in_flight = loaded_picture_.load_in_flight();
  f.look_waiting = look_state_.pending_look.has_value();
  f.current_picture = loaded_picture_.current_path;
  f.sheet_entries = loaded_picture_.current_path ? sheet_state_.entries_holding(*loaded_picture_.current_path) : nullptr;
  f.settings_hash = [this] { return look_state_.settings_hash(); };
  f.current_look = [this] { return look_to_store(); };
  // Goes through the pending slot with the opening flag set, so take_pending_look also restarts
  // the undo history from the stored look.
  f.apply_whole_look = [this](presets::Look l) {
    look_state_.pending_look = std::move(l);
    look_state_.pending_look_opens = true;
    take_pending_look();
  };
  // Without a writer send_look stays unset, so the exchange has to check it before calling.
  if (sheet_state_.writer)
    f.send_look = [this](catalogue::FrameId id, std::optional<presets::Look> l) {
      sheet_state_.writer->send_look(id, std::move(l));
    };
  // Taking comes before saving, so a save in the same frame reads the settings with the stored
  // look already applied.
  look_state_.look_exchange.take_stored_look(f);
  look_state_.look_exchange.save_live_look(f);
}

}  // namespace talvane::app
