#pragma once
// The frame meter: a small panel in the viewport's top-left corner plotting how long the
// last viewport renders took, as the worker measured it (host) and as the compute device
// spent on it (device). A render's device timing is read back later than the render;
// it stays pending until the device has finished with it. Main thread only.
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "film_simulation/core/device.hpp"
#include "ui/kit/color.hpp"
#include "ui/kit/context.hpp"
#include "ui/kit/painter.hpp"

namespace talvane::timing_overlay {

namespace kit = ui::kit;

namespace device_timing {
// The render's timestamps, not yet read back.
struct Pending {
  std::shared_ptr<film_simulation::FrameTimestamps> timestamps;
};
struct Resolved {
  std::uint64_t passes = 0;
  float busy_ms = 0.0f;
  float span_ms = 0.0f;
};
// The render carried no device timing.
struct None {};
}  // namespace device_timing

using DeviceTiming = std::variant<device_timing::None, device_timing::Pending, device_timing::Resolved>;

struct FrameSample {
  DeviceTiming device;
  float host_ms = 0.0f;
};

inline constexpr std::size_t kMeterSamples = 120;

class FrameMeter {
 public:
  // Appends a sample, dropping the oldest ones past 120.
  void push(std::chrono::nanoseconds duration, DeviceTiming device);
  // The panel; nothing while no sample has arrived.
  void show(kit::Context& ctx, kit::Rect viewport) const;

  const std::deque<FrameSample>& samples() const { return samples_; }
  std::deque<FrameSample>& samples() { return samples_; }

 private:
  std::deque<FrameSample> samples_;
};

// Resolves the pending timings whose read-back is done, logging each once as a debug
// event of `talvane::timing_overlay`; true while a sample is still pending.
bool timing_summary(FrameMeter& meter);

// The debug line of one resolved device timing, with a line per pass.
std::string device_timing_message(const film_simulation::TimestampSummary& summary,
                                  std::span<const film_simulation::LabelTime> passes);

// The plot's top in milliseconds: the 90th percentile of `values` (at least 20) rounded
// up to 1, 2 or 5 times a power of ten.
float plot_scale(std::vector<float> values);

// Each value the mean of itself and up to seven values before it in the same run.
std::vector<std::optional<float>> trailing_mean(std::span<const std::optional<float>> values);

// Runs of present values over `plot` (slot i at i / 119 of the width), each a
// translucent area under the raw values and a line through their trailing means.
void sparkline(const kit::Painter& painter, kit::Rect plot, std::span<const std::optional<float>> values,
               kit::Color32 color, float scale);

}  // namespace talvane::timing_overlay
