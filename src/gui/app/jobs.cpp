/*
 * Turns the events that the export and LUT jobs send into a bar position, failure text, batch
 * counts and a fade, one step per call of `follow`. `read_job` empties a job's channel and says
 * whether the job ended; `follow` then moves the bar, clears an ended job and counts an export
 * towards its batch. `export_started` must have named the running picture by then, since failure
 * messages take their file name from `export_source`.
 */
#include "app/jobs.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <variant>

#include <fmt/format.h>

#include "util/channel.hpp"

namespace talvane::app {

namespace {

constexpr double kExportFadeSeconds = 0.8;

// Reads every event waiting on a job's channel, `progress` following them as `step`
// says; the outcome once the job has ended (true: written), none while it runs. A
// channel that closes without a final event is a failure.
// The failure's text goes to `failure`.
template <class Event, class Step>
std::optional<bool> read_job(Receiver<Event>& events, float& progress, std::ostream& err, std::string_view prefix,
                             std::string_view job, std::string& failure, Step step) {
  for (;;) {
    auto [state, event] = events.try_recv();
    if (state == TryRecv::Empty) return std::nullopt;
    if (state == TryRecv::Closed) {
      progress = 1.0f;
      failure = fmt::format("the {} ended without a result", job);
      err << fmt::format("[{}] failed: {}\n", prefix, failure);
      return false;
    }
    const std::optional<bool> ended = std::visit(
        [&](const auto& e) -> std::optional<bool> {
          // Events are told apart by their fields, not their types: a `path` means written, an
          // `error` means failed, and the rest go to `step`. An event given a `path` field
          // therefore ends the job, even if it was meant as progress.
          if constexpr (requires { e.path; }) {
            progress = 1.0f;
            err << fmt::format("[{}] wrote {}\n", prefix, e.path.string());
            return true;
          } else if constexpr (requires { e.error; }) {
            progress = 1.0f;
            failure = e.error;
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

void Jobs::export_started(std::filesystem::path source, bool asked) {
  export_source = std::move(source);
  if (!asked) return;
  export_failure.reset();
  export_failures = 0;
}

void Jobs::follow(kit::Context& ctx, std::ostream& err) {
  std::string failure;
  if (export_job) {
    namespace ev = export_::export_event;
    const std::optional<bool> ended_well =
        read_job(export_job->events, export_job->progress, err, "Export", "export", failure, [](const auto& e) {
          using T = std::decay_t<decltype(e)>;
          // Loading fills the bar to 0.45 and the stages take it on to 0.95, so stage 2 of 4 gives
          // 0.45 + 0.25 = 0.70.
          if constexpr (std::is_same_v<T, ev::Loading>) return 0.45f * std::clamp(e.fraction, 0.0f, 1.0f);
          if constexpr (std::is_same_v<T, ev::Stage>)
            return 0.45f + 0.5f * static_cast<float>(e.done) / static_cast<float>(std::max<std::size_t>(e.of, 1));
          return 0.95f;  // writing
        });
    float target = export_job->progress;
    // The second of four pictures, half way through, gives (1 + 0.5) / 4 = 0.375.
    if (export_queue)
      target = (target + static_cast<float>(export_queue->done)) /
               static_cast<float>(std::max<std::uint64_t>(export_queue->total, 1));
    const float shown = progress_bar.value_or(0.0f);
    // The time step is capped at 0.1 s, so after a long pause the bar closes at most 1 - e^-0.6,
    // about 45%, of its gap.
    const float dt = std::clamp(static_cast<float>(ctx.delta_time()), 0.0f, 0.1f);
    const float k = 1.0f - std::exp(-6.0f * dt);
    // Never back, never past the target.
    progress_bar = std::max(shown, std::min(shown + k * (target - shown), target));
    // An empty optional is not equal to false, so a job still running does not come in here.
    if (ended_well == false) {
      // Said in the window too: a failure only the error stream tells is not seen.
      const std::string name = export_source.filename().string();
      export_failure = ++export_failures == 1
                           ? fmt::format("The export of {} failed: {}", name, failure)
                           : fmt::format("{} exports failed; the last, of {}: {}", export_failures, name, failure);
    }
    // Tests that the job ended, whichever way; success is `*ended_well`.
    if (ended_well) {
      export_job.reset();
      if (export_queue) ++export_queue->done;
      // With pictures left, the queue and the bar stay, so the next export carries the bar on from
      // where it stands.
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
        read_job(lut_job->events, lut_progress, err, "LUT", "bake", failure, [](const auto& e) {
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
    // After 0.2 s the fade is 1 - 0.2 / 0.8 = 0.75; a finish time ahead of the clock counts as
    // full.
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
  // Taken last, so the call that ends a batch already reports it as not running, with 0 of 0.
  batch = {export_queue.has_value(), export_queue ? export_queue->done : 0, export_queue ? export_queue->total : 0};
}

}  // namespace talvane::app
