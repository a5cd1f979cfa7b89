// The settings file saved piece by piece while the window runs, and the undo step of a
// settled look. The viewing options and preferences are not written while a pointer
// button is held, so a drag writes them once, after its release; the sidebar layout is
// written in the frame it changes; the window size waits for half a second without
// change. A write that fails warns once and is not tried again until its part changes
// or the window closes. Every save re-reads the file and replaces it whole (never in
// place).
#include "app/app.hpp"

#include <algorithm>

#include "film_simulation/core/fingerprint.hpp"
#include "screenshot/screenshot.hpp"
#include "settings/settings.hpp"
#include "sidebar/ctl.hpp"
#include "sidebar/theme/draw/token_window.hpp"
#include "util/siphash.hpp"

namespace talvane::app {

namespace {

constexpr double kQuiet = 0.5;  // seconds

// Floats by bit pattern: a value that is not a number counts as one value, so it is
// noticed once (and refused by the save) instead of in every frame.
std::uint64_t fingerprint(const Preferences& p) {
  SipHasher13 hasher;
  fs::FingerprintWriter w(hasher);
  w.write(p.viewing);
  w.write(p.performance);
  w.write(p.behaviour);
  w.write_u32(static_cast<std::uint32_t>(p.working_resolution));
  return hasher.finish();
}

}  // namespace

Preferences App::live_preferences() const {
  return {look_state_.look.further.viewing, look_state_.look.params.performance, look_state_.look.further.behaviour,
          look_state_.look.params.input.resolution_mode};
}

void App::save_changed_settings(const kit::Context& ctx) {
  const double now = ctx.time();
  const std::uint64_t entries = look_state_.look.params.performance.cache_entries_per_stage;
  if (entries != viewport_workers_.sent_cache_entries) {
    viewport_workers_.sent_cache_entries = entries;
    for (ViewportWorker* w : {&viewport_workers_.context_worker, &viewport_workers_.working_worker})
      if (w->handle) w->handle->sender().send(fs::worker_msg::SetCacheCapacity{entries});
  }
  // Against what was last written, so a change from anywhere (a panel, a key, an undo)
  // reaches the file.
  if (Preferences live = live_preferences(); fingerprint(live) != fingerprint(saved_preferences_)) {
    saved_preferences_ = std::move(live);
    preferences_save_.mark(now, 0.0);
  }

  const bool held = ctx.pointer().any_down();
  if (!held) look_state_.undo.record(look_state_.look.params, look_state_.look.settings, look_state_.settings_hash());

  if (preferences_save_.ready(now, held)) {
    // Both are written: viewing options the file refuses do not keep the preferences out.
    const Preferences& p = saved_preferences_;
    const Status viewing = settings::save_viewing(p.viewing);
    const Status preferences = settings::save_preferences(p.behaviour, p.performance, p.working_resolution);
    preferences_save_.done(viewing ? preferences : viewing);
  }

  // A layout change is written in the frame it is made, held button or not.
  if (std::exchange(sidebar_.changed, false)) sidebar_save_.mark(now, 0.0);
  if (sidebar_save_.ready(now, false)) sidebar_save_.done(settings::save_sidebar_state(sidebar_));
}

void App::flush_saves() {
  if (preferences_save_.unsaved()) {
    const Preferences& p = saved_preferences_;
    (void)settings::save_viewing(p.viewing);
    (void)settings::save_preferences(p.behaviour, p.performance, p.working_resolution);
  }
  if (sidebar_save_.unsaved() || sidebar_.changed) (void)settings::save_sidebar_state(sidebar_);
  if (window_save_.unsaved() && saved_window_size_)
    (void)settings::save_window_size((*saved_window_size_)[0], (*saved_window_size_)[1]);
  preferences_save_ = sidebar_save_ = window_save_ = PendingSave{};
}

void App::stage_progress(float p, Clock::time_point now) {
  if (!jobs_.export_queue && !sheet_state_.sheet_view.selection.empty()) {
    const std::uint64_t n = std::max<std::uint64_t>(sheet_state_.sheet_view.selection.size(), 2);
    jobs_.export_queue =
        ExportQueue{{}, n, sidebar::controls::rounded_whole<std::uint64_t>(static_cast<float>(n - 1) * p)};
    jobs_.progress_bar = p;
  }
  toast_.pin(p, now);
}

void App::end_of_frame(kit::Context& ctx) {
  const auto clock = Clock::now();
  const double now = ctx.time();
  if (!loaded_picture_.load_in_flight() && !viewport_workers_.working_worker.in_flight) toast_.hide();
  if (jobs_.staged_progress) stage_progress(*jobs_.staged_progress, clock);
  // The expanded sheet covers the viewport, and with it the viewport's overlays.
  if (viewport_rect_ && !sheet_state_.expanded()) {
    toast_.show(ctx, *viewport_rect_, clock);
    if (look_state_.look.params.performance.frame_meter) meter_.show(ctx, *viewport_rect_);
  }

  const bool held = ctx.pointer().any_down();
  if (!launch_.screenshot.path) {
    if (const auto inner = ctx.inner_size(); inner && !held) {
      const std::array<float, 2> size{inner->x, inner->y};
      if (saved_window_size_ != size) {
        saved_window_size_ = size;
        window_save_.mark(now, kQuiet);
      }
    }
    if (window_save_.ready(now, held) && saved_window_size_)
      window_save_.done(settings::save_window_size((*saved_window_size_)[0], (*saved_window_size_)[1]));
  }
  // Wake for the first save that comes due without input.
  for (const PendingSave* p : {&preferences_save_, &sidebar_save_, &window_save_})
    if (p->at) ctx.request_repaint_after(*p->at - now);

  sidebar::theme::design_tokens_window(token_editor_, ctx);
  // A screenshot waits for the export, the sheet's tiles and scan, and for a finished
  // render's toast to fade out (a toast the expanded sheet hides does not fade).
  const bool settling = busy() || jobs_.export_job.has_value() || sheet_state_.settling() ||
                        (!jobs_.staged_progress && !sheet_state_.expanded() && toast_.alpha() > 0.0f);
  screenshot::screenshot_step(launch_.screenshot, ctx, settling, error_stream());
  if (launch_.screenshot.failed) *exit_status_ = 1;
}

}  // namespace talvane::app
