#pragma once
// What one run carries besides its input image. The render paths fill it; the run
// driver reads the stocks, the device and its precision, the placement, the channel
// gains, the requests (scan analysis, pick, mask, fusion model, frame timestamps), the
// cancel flag and the progress callback; the stages read the rest.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "film_simulation/core/placement.hpp"
#include "film_simulation/core/precision.hpp"

namespace talvane::film_data {
struct Profile;
}

namespace talvane::film_simulation {

class BufferPool;
class GpuContext;
struct FrameTimestamps;
struct NegativeInversion;    // the negative-inversion calibration of a render
struct FilterSpectra;        // the enlarger's filter transmittances
struct ScanAnalysisRequest;  // filled by the scanner stage
struct PickSink;             // filled by the selective stage
struct MaskSink;             // filled by the selective stage
struct FusionModel;          // a fitted exposure-fusion model, host or device

// A fusion model published by a fit, with the generation it took from the process-wide
// counter.
struct PublishedFusionModel {
  std::shared_ptr<const FusionModel> model;
  std::uint64_t generation = 0;
};

struct FusionModelSink {
  std::mutex mutex;
  std::shared_ptr<const PublishedFusionModel> slot;
};

struct FrameTimestampSlot {
  std::mutex mutex;
  std::unique_ptr<FrameTimestamps> value;
};

using CancelFlag = std::atomic<bool>;

struct StageProgress {
  std::string stage_name;
  std::uint64_t stage_number = 0;  // 1-based
  std::uint64_t stage_count = 0;
  std::uint64_t detail = 0;
};

using ProgressCallback = std::function<void(const StageProgress&)>;

// Slope and offset of the print black and white correction.
struct PrintLevels {
  float slope = 1.0f;
  float offset = 0.0f;
};

struct RunContext {
  std::string film_stock;
  std::string paper_stock;
  std::shared_ptr<const film_data::Profile> film_profile;
  std::shared_ptr<const film_data::Profile> paper_profile;

  std::shared_ptr<const NegativeInversion> negative_inversion;
  std::optional<std::string> scene_light;  // an illuminant name
  std::optional<std::array<float, 3>> scene_light_balance;
  std::optional<PrintLevels> print_levels;
  std::array<float, 3> filter_values{};  // Y, M, C in CC units
  std::shared_ptr<const FilterSpectra> filter_spectra;

  std::shared_ptr<BufferPool> buffer_pool;
  bool buffer_pooling = true;
  bool cache_enabled = true;
  // Off when nothing will ask for this run's stage outputs again (a one-shot render): the
  // stages then store none, each frame is freed (or reused) once the next stage has read
  // it, and the buffer pool's spare buffers go back before the output's bytes are made.
  // The print and scanner tables such a run bakes go to the table store.
  bool keep_outputs = true;

  std::shared_ptr<GpuContext> gpu;  // absent: every stage runs on the host
  Precision precision = Precision::Full;
  Placement placement;
  std::array<float, 3> channel_gains{1.0f, 1.0f, 1.0f};
  float auto_exposure_ev = 0.0f;
  float film_offset_ev = 0.0f;

  float um_per_pixel = 1.0f;
  bool quality = false;
  bool film_is_positive = false;
  bool reads_film = false;

  std::shared_ptr<ScanAnalysisRequest> scan_analysis;
  std::shared_ptr<const PublishedFusionModel> hdr_grid;
  std::shared_ptr<FusionModelSink> hdr_grid_sink;
  std::shared_ptr<PickSink> pick;
  std::shared_ptr<MaskSink> mask;
  std::shared_ptr<FrameTimestampSlot> frame_timestamps;
  std::shared_ptr<CancelFlag> cancel;
  std::shared_ptr<const ProgressCallback> progress;

  std::uint64_t hdr_generation() const { return hdr_grid ? hdr_grid->generation : 0; }
  bool is_cancelled() const { return cancel && cancel->load(); }
};

// The frame facts that a record's reach and decimation grid depend on.
struct ReachContext {
  std::shared_ptr<const film_data::Profile> film_profile;
  float um_per_pixel = 1.0f;
  std::uint32_t frame_width = 0;
  bool quality = false;
};

}  // namespace talvane::film_simulation
