// The settings file saved piece by piece while the window runs, and the undo step of a
// settled look. Nothing is written while a pointer button is held, so a drag writes
// once, after its release; the sidebar layout and the window size also wait for half a
// second without change. A write that fails stays due and is tried again later. Every
// save re-reads the file and replaces it whole (never in place).
#include "app/app.hpp"

#include <algorithm>

#include "film_simulation/pipeline/fingerprint.hpp"
#include "screenshot/screenshot.hpp"
#include "settings/settings.hpp"
#include "sidebar/controls/ctl.hpp"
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

void PendingSave::done(const Status& written, double now) {
  if (written)
    at.reset();
  else
    at = now + kQuiet;
}

Preferences App::live_preferences() const {
  return {look_state.look.further.viewing, look_state.look.params.performance, look_state.look.further.behaviour,
          look_state.look.params.input.resolution_mode};
}

void App::save_changed_settings(const kit::Context& ctx) {
  const double now = ctx.time();
  const std::uint64_t entries = look_state.look.params.performance.cache_entries_per_stage;
  if (entries != viewport_workers.sent_cache_entries) {
    viewport_workers.sent_cache_entries = entries;
    for (ViewportWorker* w : {&viewport_workers.context_worker, &viewport_workers.working_worker})
      if (w->handle) w->handle->sender().send(fs::worker_msg::SetCacheCapacity{entries});
  }
  // Against what was last written, so a change from anywhere (a panel, a key, an undo)
  // reaches the file.
  if (Preferences live = live_preferences(); fingerprint(live) != fingerprint(saved_preferences)) {
    saved_preferences = std::move(live);
    preferences_save.mark(now, 0.0);
  }

  const bool held = ctx.pointer().any_down();
  if (!held) look_state.undo.record(look_state.look.params, look_state.look.settings, look_state.settings_hash());

  if (preferences_save.ready(now, held)) {
    const Preferences& p = saved_preferences;
    Status written = settings::save_viewing(p.viewing);
    if (written) written = settings::save_preferences(p.behaviour, p.performance, p.working_resolution);
    preferences_save.done(written, now);
  }

  if (std::exchange(sidebar.changed, false)) sidebar_save.mark(now, kQuiet);
  if (sidebar_save.ready(now, held)) sidebar_save.done(settings::save_sidebar_state(sidebar), now);
}

void App::flush_saves() {
  if (preferences_save.at) {
    const Preferences& p = saved_preferences;
    (void)settings::save_viewing(p.viewing);
    (void)settings::save_preferences(p.behaviour, p.performance, p.working_resolution);
  }
  if (sidebar_save.at || sidebar.changed) (void)settings::save_sidebar_state(sidebar);
  if (window_save.at && saved_window_size) (void)settings::save_window_size((*saved_window_size)[0], (*saved_window_size)[1]);
  preferences_save.at.reset();
  sidebar_save.at.reset();
  window_save.at.reset();
}

void App::stage_progress(float p, Clock::time_point now) {
  if (!jobs.export_queue && !sheet_state.sheet_view.selection.empty()) {
    const std::uint64_t n = std::max<std::uint64_t>(sheet_state.sheet_view.selection.size(), 2);
    jobs.export_queue =
        ExportQueue{{}, n, sidebar::controls::rounded_whole<std::uint64_t>(static_cast<float>(n - 1) * p)};
    jobs.progress_bar = p;
  }
  toast.pin(p, now);
}

void App::end_of_frame(kit::Context& ctx) {
  const auto clock = Clock::now();
  const double now = ctx.time();
  if (!loaded_picture.load_in_flight() && !viewport_workers.working_worker.in_flight) toast.hide();
  if (jobs.staged_progress) stage_progress(*jobs.staged_progress, clock);
  // The expanded sheet covers the viewport, and with it the viewport's overlays.
  if (viewport_rect && !sheet_state.expanded()) {
    toast.show(ctx, *viewport_rect, clock);
    if (look_state.look.params.performance.frame_meter) meter.show(ctx, *viewport_rect);
  }

  const bool held = ctx.pointer().any_down();
  if (!launch.screenshot.path) {
    if (const auto inner = ctx.inner_size(); inner && !held) {
      const std::array<float, 2> size{inner->x, inner->y};
      if (saved_window_size != size) {
        saved_window_size = size;
        window_save.mark(now, kQuiet);
      }
    }
    if (window_save.ready(now, held) && saved_window_size)
      window_save.done(settings::save_window_size((*saved_window_size)[0], (*saved_window_size)[1]), now);
  }
  // Wake for the first save that comes due without input.
  for (const PendingSave* p : {&preferences_save, &sidebar_save, &window_save})
    if (p->at) ctx.request_repaint_after(*p->at - now);

  sidebar::theme::design_tokens_window(token_editor, ctx);
  // A screenshot waits for the export, the sheet's tiles and scan, and for a finished
  // render's toast to fade out (a toast the expanded sheet hides does not fade).
  const bool settling = busy() || jobs.export_job.has_value() || sheet_state.settling() ||
                        (!jobs.staged_progress && !sheet_state.expanded() && toast.alpha() > 0.0f);
  screenshot::screenshot_step(launch.screenshot, ctx, settling, error_stream());
  if (launch.screenshot.failed) *exit_status = 1;
}

}  // namespace talvane::app
