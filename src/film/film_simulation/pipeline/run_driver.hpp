#pragma once
// The run driver: one input through a pipeline's stages under one RunContext.
//
// It keeps the input resident on the device between runs, folds the cache key stage by
// stage from the input key (identity stages included, so switching a stage changes every
// later key), skips identity stages, answers from the stage caches, fuses runs of
// per-pixel stages into one device chain pass (optionally releasing the next stage's
// inhibitor, or folding the final conversion into it), times every step, reports
// progress, honours the cancel flag before each step, and prints a probe line per stage
// when TALVANE_TAP is set. Any failure inside a fused run falls back to running its first
// stage by itself. Three finishes turn the result into bytes, a texture or floats.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "film_simulation/core/frame.hpp"
#include "film_simulation/core/run_context.hpp"
#include "image_processing/bytes.hpp"
#include "image_processing/host_frame.hpp"
#include "util/result.hpp"

namespace talvane::film_simulation {

using image_processing::PictureBytes;

struct Pipeline;
class GpuContext;
class RenderTexture;

struct StageTiming {
  std::string label;
  std::chrono::nanoseconds duration{0};
};

// The conversion a caller asks to be folded into the last pass.
enum class FinishMode : std::uint8_t { None = 0, Bytes = 1, Texture = 2 };

// Packed 8-bit RGBA, alpha 255.
struct FrameBytes {
  PictureBytes rgba;
  std::uint64_t height = 0;
  std::uint64_t width = 0;
};

using TexturePtr = std::shared_ptr<const RenderTexture>;

// The last stage's output, or the bytes or texture of a folded finish.
using RunOutput = std::variant<ImagePtr, FrameBytes, TexturePtr>;

struct RunResult {
  RunOutput output;
  std::vector<StageTiming> timings;
};

// The key a run of `input` under `run` starts its chain from; each stage's output is
// cached under its record's cache_key of the key before it.
std::uint64_t run_input_key(const RunContext& run, const StageImage& input);

// "Processing cancelled" when the run's cancel flag is set before a step. A frame the
// run's device does not take runs on the host. An input handed over by its only holder
// may be computed in place by the first stage that runs, and each stage's input frame is
// let go once the stage has read it.
Result<RunResult> run_stages(Pipeline& pipeline, const RunContext& run, ImagePtr input, FinishMode mode);

Result<FrameBytes> finish_bytes(Pipeline& pipeline, const RunContext& run, ImagePtr input);
// A texture when the run has a device and the input fits its largest 2-D texture, else
// bytes.
Result<std::variant<TexturePtr, FrameBytes>> finish_texture(Pipeline& pipeline, const RunContext& run,
                                                            ImagePtr input);
Result<HostFrame> finish_float(Pipeline& pipeline, const RunContext& run, ImagePtr input);

// The timing table of a finish: "stages, {} ms in total" and a line per entry, then the
// device's statistics and kernel report.
std::string timing_table(const std::vector<StageTiming>& timings, const GpuContext* gpu);
// Hands the device's pass timestamps to the run's slot and logs the table at debug level
// under talvane::film_simulation::stage_trait.
void report_timings(const std::vector<StageTiming>& timings, const RunContext& run);

// Drops every fourth value of width x height RGBA floats.
HostFrame rgba_to_rgb_frame(std::span<const float> rgba, std::size_t width, std::size_t height);

}  // namespace talvane::film_simulation
