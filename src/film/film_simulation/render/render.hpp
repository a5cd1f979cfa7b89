#pragma once
// Rendering a settings snapshot: apply the snapshot to a pipeline, develop the two
// profiles under their chemistries, choose the scene light and the enlarger's neutral
// filters, run the calibrations the settings ask for, fill the RunContext and run one
// finish. The float, byte and texture instances differ only in the finish they call.
//
// A render uses its pipeline exclusively and runs on the caller's thread. The
// process-wide maps it reads and writes (the scene lights here, the balanced filters of
// scene_light.hpp) and the device slot are locked for one lookup or insert at a time.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "film_simulation/core/frame.hpp"
#include "film_simulation/pipeline/pipeline.hpp"
#include "film_simulation/core/placement.hpp"
#include "film_simulation/core/precision.hpp"
#include "film_simulation/core/run_context.hpp"
#include "film_simulation/pipeline/run_driver.hpp"
#include "film_simulation/render/render_params.hpp"
#include "image_processing/host_frame.hpp"
#include "util/result.hpp"

namespace talvane::film_data {
struct Profile;
}

namespace talvane::film_simulation {

class BufferPool;
struct FilterSpectra;

using ProfilePtr = std::shared_ptr<const film_data::Profile>;

// Everything one render needs, moved into a worker with its message.
struct RenderRequest {
  settings::RenderParams params;
  SettingsSnapshot snapshot;
  ImagePtr input;
  std::shared_ptr<const HostFrame> metering;  // what automatic exposure measures
  std::shared_ptr<CancelFlag> cancel;
  Placement placement;
  ProfilePtr film_profile;
  ProfilePtr paper_profile;
  std::uint64_t id = 0;
  std::shared_ptr<const ProgressCallback> progress;
  std::shared_ptr<ScanAnalysisRequest> scan_analysis;
  std::shared_ptr<const PublishedFusionModel> hdr_grid;
  std::shared_ptr<FusionModelSink> hdr_grid_sink;
  std::shared_ptr<PickSink> pick;
  std::shared_ptr<MaskSink> mask;
  std::shared_ptr<FrameTimestampSlot> frame_timestamps;
  bool hold_scene_light = false;  // keep the scene light last used for this film, paper and lamp
  Precision precision = Precision::Full;
  // Off when no later render asks for this one's stage outputs (RunContext::keep_outputs).
  bool keep_outputs = true;
};

using TextureOutput = std::variant<TexturePtr, FrameBytes>;

// The three instances of one procedure. Errors of the calibrations and of the finish
// (including "Processing cancelled") come back as their text; nothing is rendered then.
Result<HostFrame> render_snapshot_float(Pipeline& pipeline, const RenderRequest& request, const ProfilePtr& film,
                                        const ProfilePtr& paper, const std::shared_ptr<const FilterSpectra>& filters,
                                        const std::shared_ptr<BufferPool>& pool);
Result<FrameBytes> render_snapshot_bytes(Pipeline& pipeline, const RenderRequest& request, const ProfilePtr& film,
                                         const ProfilePtr& paper, const std::shared_ptr<const FilterSpectra>& filters,
                                         const std::shared_ptr<BufferPool>& pool);
// The same for a request handed over whole: its input goes to the run, so that an input
// nothing else holds is computed in place.
Result<FrameBytes> render_snapshot_bytes(Pipeline& pipeline, RenderRequest&& request, const ProfilePtr& film,
                                         const ProfilePtr& paper, const std::shared_ptr<const FilterSpectra>& filters,
                                         const std::shared_ptr<BufferPool>& pool);
Result<TextureOutput> render_snapshot_texture(Pipeline& pipeline, const RenderRequest& request,
                                              const ProfilePtr& film, const ProfilePtr& paper,
                                              const std::shared_ptr<const FilterSpectra>& filters,
                                              const std::shared_ptr<BufferPool>& pool);

// Every step of a render but the finish: the snapshot applied, the calibrations run, the
// pool fitted to `input`, the caches switched, and the RunContext that the finish gets.
Result<RunContext> prepare_run(Pipeline& pipeline, const RenderRequest& request, const StageImage& input,
                               const ProfilePtr& film, const ProfilePtr& paper,
                               const std::shared_ptr<const FilterSpectra>& filters,
                               const std::shared_ptr<BufferPool>& pool);

// The key the run of `request` on `input` starts its chain from (run_input_key of the
// run prepare_run makes), told without running anything; none when only the run can
// tell it: a scene light (the run names and balances it) or the print's black and white
// levels measured (they change the enlarger's print exposure), or no profiles.
std::optional<std::uint64_t> planned_input_key(const RenderRequest& request, const StageImage& input,
                                               const std::shared_ptr<const FilterSpectra>& filters);

// Whether a pipeline with these output caches (one per stage, in order) holds every
// result a stage computes in the run of `request` on `input`: each record of the
// snapshot is an identity or its key in the chain from planned_input_key is held
// (StageCache::contains, which leaves the recency order alone). False when the key
// cannot be told, the caches are not one per record, or the run caches nothing.
bool caches_hold_run(const RenderRequest& request, const StageImage& input,
                     const std::shared_ptr<const FilterSpectra>& filters,
                     std::span<const std::shared_ptr<StageCache>> caches);

// The temperature's label, or, when `hold` and a name was recorded for the film, paper
// and lamp, that name. Records what it returns.
std::string scene_light_name(bool hold, std::string_view film, std::string_view paper, float temperature_k,
                             std::string_view enlarger_illuminant);

// The profile's viewing illuminant when it parses, else "D50".
std::string viewing_illuminant_name(const film_data::Profile& profile);

// The process-wide device slot, filled at most once: by install_gpu_context, or by its
// first reader through the factory that the device layer registers (none without one, or
// when the factory finds no device). Never retried.
void install_gpu_context(std::shared_ptr<GpuContext> gpu);
void set_headless_gpu_factory(std::function<std::shared_ptr<GpuContext>()> factory);
std::shared_ptr<GpuContext> process_gpu_context();
// What the slot holds, without filling it: none before the first reader, or without a device.
std::shared_ptr<GpuContext> filled_gpu_context();

}  // namespace talvane::film_simulation
