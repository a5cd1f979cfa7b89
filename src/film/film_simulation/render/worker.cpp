/*
 * Runs renders on a background thread that owns its pipeline, filter spectra and buffer pool, so
 * these pass from one render to the next without a lock. WorkerHandle::submit queues a request,
 * worker_loop takes messages one at a time, and handle_render turns a request into a result, a
 * failure or, when cancelled, no reply. Requests with both profiles go through the pipeline;
 * others get a plain preview with exposure and white balance only. prepare_render does the loading
 * of profiles and the copying of settings that a request needs beforehand.
 */
#include "film_simulation/render/worker.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "film_data/profile.hpp"
#include "film_data/profile_loader.hpp"
#include "film_simulation/core/buffer_pool.hpp"
#include "film_simulation/core/device.hpp"
#include "film_simulation/core/stage_cache.hpp"
#include "film_simulation/print/filter_spectra.hpp"
#include "film_simulation/stages/exposure_stage.hpp"
#include "spectral/white_balance.hpp"
#include "util/thread_name.hpp"
#include "util/thread_start.hpp"

namespace talvane::film_simulation {

namespace {

// Compared with the error text of a render to tell a cancel from a failure, so it must match the
// text the run returns; otherwise each cancel would be reported as a pipeline error.
constexpr std::string_view kCancelled = "Processing cancelled";

// The worker's own state for its whole life.
struct WorkerState {
  std::unique_ptr<Pipeline> pipeline;
  Sender<WorkerReply> results;
  RepaintRequest repaint;
  std::shared_ptr<const FilterSpectra> filters;
  std::shared_ptr<BufferPool> pool;
};

// The reply is queued before the repaint is asked for, so the window that wakes up can already
// find it. An empty repaint callback is allowed.
void send_reply(WorkerState& w, WorkerReply reply) {
  w.results.send(std::move(reply));
  if (w.repaint) w.repaint();
}

void handle_render(WorkerState& w, RenderRequest& request) {
  // A request cancelled while it waited in the queue costs no work and sends no reply, so a caller
  // must not count on one reply per request.
  if (request.cancel && request.cancel->load()) return;
  const auto t0 = std::chrono::steady_clock::now();

  Result<TextureOutput> outcome = [&]() -> Result<TextureOutput> {
    // The window draws through OpenGL, not the compute device: results reach it as bytes.
    if (request.film_profile && request.paper_profile) {
      // The request is passed as an lvalue, which picks the overload that leaves its input in
      // place.
      auto bytes = render_snapshot_bytes(*w.pipeline, request, request.film_profile, request.paper_profile, w.filters,
                                         w.pool);
      if (!bytes) return fail(bytes.error());
      return TextureOutput(std::move(*bytes));
    }
    auto preview = profileless_preview(request);
    if (!preview) return fail(preview.error());
    return TextureOutput(std::move(*preview));
  }();

  if (!outcome) {
    if (outcome.error() == kCancelled) return;
    std::cerr << fmt::format("[Worker] Pipeline error: {}\n", outcome.error());
    send_reply(w, RenderFailure{request.id, std::move(outcome.error())});
    return;
  }

  RenderResult result{.output = std::move(*outcome)};
  result.elapsed = std::max(std::chrono::steady_clock::now() - t0, std::chrono::steady_clock::duration::zero());
  // Summed after the run, over all stages, so it includes what this render has just cached.
  for (const auto& stage : w.pipeline->stages) result.cache_bytes += stage->output_cache_bytes();
  if (request.scan_analysis) {
    std::lock_guard lock(request.scan_analysis->mutex);
    result.scan_analysis = std::exchange(request.scan_analysis->value, std::nullopt);
  }
  if (request.frame_timestamps) {
    std::lock_guard lock(request.frame_timestamps->mutex);
    result.frame_timestamps = std::move(request.frame_timestamps->value);
  }
  if (request.hdr_grid_sink) {
    std::lock_guard lock(request.hdr_grid_sink->mutex);
    // Taking the value out leaves the sink empty, so a later render that shares it cannot deliver
    // this grid again.
    result.hdr_grid = std::exchange(request.hdr_grid_sink->slot, nullptr);
  }
  result.id = request.id;
  result.finished_at = std::chrono::steady_clock::now();
  send_reply(w, std::move(result));
}

// 12.92 v up to 0.0031308, else 1.055 v^(1/2.4) − 0.055; then bytes by truncation.
std::uint8_t preview_byte(float v) {
  // For example, 0.18 encodes to about 0.461, which scales to 117.6 and is cut to 117.
  const float encoded = v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 0.41666666f) - 0.055f;
  const float scaled = encoded * 255.0f;
  // Written as a negated comparison so that NaN also ends here, as do zero and negative values;
  // converting NaN or a value out of range to a byte is undefined.
  if (!(scaled > 0.0f)) return 0;
  return static_cast<std::uint8_t>(std::min(scaled, 255.0f));
}

}  // namespace

// The film is loaded before the paper, so when both fail the caller sees the film's error.
Result<PreparedRender> prepare_render(const settings::RenderParams& params, const SettingsList& settings) {
  PreparedRender prepared{.params = params, .snapshot = SettingsSnapshot::take(settings)};
  auto film = film_data::load_profile(params.film_stock);
  if (!film) return fail(film.error());
  auto paper = film_data::load_profile(params.paper_stock);
  if (!paper) return fail(paper.error());
  prepared.film_profile = std::make_shared<const film_data::Profile>(std::move(*film));
  prepared.paper_profile = std::make_shared<const film_data::Profile>(std::move(*paper));
  return prepared;
}

Result<FrameBytes> profileless_preview(const RenderRequest& request) {
  float gain = 1.0f;
  if (const auto* exposure = find_settings<stages::ExposureSettings>(request.snapshot.records()))
    gain = std::exp2(exposure->input_ev);
  const auto& wb = request.params.white_balance;
  const spectral::Vec3 g = spectral::gains_from_temperature_tint(wb.temperature_k, wb.tint);
  const std::array<float, 3> w{g[0] * wb.red, g[1] * wb.green, g[2] * wb.blue};

  auto host = to_host(request.input);
  if (!host) return fail(host.error());
  const HostFrame& frame = **host;
  FrameBytes out{.rgba = PictureBytes(frame.pixel_count() * 4),
                 .height = frame.height(),
                 .width = frame.width()};
  const auto values = frame.values();
  for (std::size_t p = 0; p < frame.pixel_count(); ++p) {
    // Three floats per pixel go in and four bytes come out: green of pixel 2 is read from index 7
    // and written to index 9.
    for (std::size_t c = 0; c < 3; ++c) out.rgba[4 * p + c] = preview_byte(values[3 * p + c] * gain * w[c]);
    out.rgba[4 * p + 3] = 255;
  }
  return out;
}

// Detaching keeps the destructor from waiting for a render in progress, and a std::thread
// destroyed while joinable would end the process. The thread may outlive the handle, so it must
// own all it uses.
WorkerHandle::~WorkerHandle() {
  sender_.reset();
  if (thread_.joinable()) thread_.detach();
}

void WorkerHandle::submit(RenderRequest request) const {
  sender_.send(worker_msg::Render{std::make_unique<RenderRequest>(std::move(request))});
}

// Made once per process on first use, under the language's lock for local statics. A failure is
// remembered as well, so later workers get the same error without another attempt.
Result<std::shared_ptr<const FilterSpectra>> worker_filter_spectra() {
  static const Result<std::shared_ptr<const FilterSpectra>> made =
      []() -> Result<std::shared_ptr<const FilterSpectra>> {
    auto spectra = make_filter_spectra(false);
    if (!spectra) return fail(spectra.error());
    return std::make_shared<const FilterSpectra>(std::move(*spectra));
  }();
  return made;
}

void worker_loop(std::unique_ptr<Pipeline> pipeline, Receiver<WorkerMsg> messages, Sender<WorkerReply> results,
                 RepaintRequest repaint) {
  auto spectra = worker_filter_spectra();
  if (!spectra) {
    std::cerr << fmt::format("Failed to load embedded dichroic filters: {}\n", spectra.error());
    return;
  }
  WorkerState w{std::move(pipeline), std::move(results), std::move(repaint), std::move(*spectra),
                std::make_shared<BufferPool>()};

  // Since messages are handled in turn on this thread, a capacity change or a cache clear never
  // overlaps a render; it takes effect after the renders queued before it.
  while (auto message = messages.recv()) {
    if (auto* render = std::get_if<worker_msg::Render>(&*message)) {
      handle_render(w, *render->request);
    } else if (auto* capacity = std::get_if<worker_msg::SetCacheCapacity>(&*message)) {
      for (auto& stage : w.pipeline->stages) stage->set_cache_capacity(cache_capacity(capacity->entries));
    } else if (std::holds_alternative<worker_msg::ClearCaches>(*message)) {
      w.pipeline->clear_caches();
    } else {
      // Whatever message is none of the three above ends the loop, so a new message type needs its
      // own branch before this one.
      std::cerr << "[Worker] Shutting down\n";
      return;
    }
  }
}

WorkerHandle spawn_pipeline_worker(std::unique_ptr<Pipeline> pipeline, Sender<WorkerReply> results, RepaintRequest repaint) {
  auto [sender, receiver] = channel<WorkerMsg>();
  // The lambda is mutable because it moves its captures on into worker_loop, which then owns the
  // pipeline and both channel ends until it returns.
  std::thread thread = start_thread(
      "Failed to spawn pipeline worker thread", [pipeline = std::move(pipeline), receiver = std::move(receiver),
                                                 results = std::move(results), repaint = std::move(repaint)]() mutable {
        set_current_thread_name("pipeline-worker");
        worker_loop(std::move(pipeline), std::move(receiver), std::move(results), std::move(repaint));
      });
  return WorkerHandle(std::move(sender), std::move(thread));
}

}  // namespace talvane::film_simulation
