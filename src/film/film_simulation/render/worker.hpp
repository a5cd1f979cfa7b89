#pragma once
// A pipeline worker: a background thread that owns one pipeline and renders the
// requests it receives, one at a time in arrival order, with the byte finish (the window
// uploads the bytes itself). A successful render is answered on the result channel, then
// the window is asked to repaint; a failed one is answered with its error, so a waiting sender never waits
// forever; a cancelled one ("Processing cancelled", or a request cancelled before its
// turn) gets no answer. `Stop` ends the thread with "[Worker] Shutting down" on standard
// error; a closed channel ends it silently.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>

#include "film_simulation/core/device.hpp"
#include "film_simulation/render/render.hpp"
#include "film_simulation/scan/scan_analysis.hpp"
#include "util/channel.hpp"

namespace talvane::film_simulation {

// What the sender needs besides the pipeline, loaded by stock id.
struct PreparedRender {
  settings::RenderParams params;
  SettingsSnapshot snapshot;
  ProfilePtr film_profile;
  ProfilePtr paper_profile;
};

// Copies the parameters and the settings list, then loads the film and the paper; the
// first load error is returned unchanged.
Result<PreparedRender> prepare_render(const settings::RenderParams& params, const SettingsList& settings);

// A successful render.
struct RenderResult {
  TextureOutput output;
  std::unique_ptr<FrameTimestamps> frame_timestamps;
  std::chrono::nanoseconds elapsed{0};
  std::chrono::steady_clock::time_point finished_at;
  std::optional<ScanAnalysis> scan_analysis;
  std::uint64_t id = 0;
  std::uint64_t cache_bytes = 0;
  std::shared_ptr<const PublishedFusionModel> hdr_grid;
};

// A render that failed with an error other than a cancellation.
struct RenderFailure {
  std::uint64_t id = 0;
  std::string error;
};

using WorkerReply = std::variant<RenderResult, RenderFailure>;

namespace worker_msg {
struct Render {
  std::unique_ptr<RenderRequest> request;
};
struct SetCacheCapacity {
  std::uint64_t entries = 0;
};
struct ClearCaches {};
struct Stop {};
}  // namespace worker_msg

using WorkerMsg = std::variant<worker_msg::Render, worker_msg::SetCacheCapacity, worker_msg::ClearCaches,
                               worker_msg::Stop>;

// Asks the window to draw again; called after every result is sent.
using RepaintRequest = std::function<void()>;

class WorkerHandle {
 public:
  WorkerHandle(Sender<WorkerMsg> sender, std::thread thread) : sender_(std::move(sender)), thread_(std::move(thread)) {}
  WorkerHandle(WorkerHandle&&) noexcept = default;
  WorkerHandle& operator=(WorkerHandle&&) noexcept = default;
  // Closes the channel and detaches the thread, which ends at its next wait.
  ~WorkerHandle();

  // Sends the request; dropped without a report when the worker has gone.
  void submit(RenderRequest request) const;
  const Sender<WorkerMsg>& sender() const { return sender_; }

 private:
  Sender<WorkerMsg> sender_;
  std::thread thread_;
};

// The embedded head curves every worker prints with, made once for the process; the
// error of that attempt when they do not load.
Result<std::shared_ptr<const FilterSpectra>> worker_filter_spectra();

// Starts the thread "pipeline-worker" running worker_loop.
WorkerHandle spawn_pipeline_worker(std::unique_ptr<Pipeline> pipeline, Sender<WorkerReply> results, RepaintRequest repaint);

// The thread body: returns when the worker stops. When the embedded filter curves do
// not load it prints "Failed to load embedded dichroic filters: {}" and returns at once,
// so later messages are dropped unanswered.
void worker_loop(std::unique_ptr<Pipeline> pipeline, Receiver<WorkerMsg> messages, Sender<WorkerReply> results,
                 RepaintRequest repaint);

// The 8-bit preview of a request that carries no profiles: the input scaled by the
// exposure correction and the white balance, sRGB-encoded.
Result<FrameBytes> profileless_preview(const RenderRequest& request);

}  // namespace talvane::film_simulation
