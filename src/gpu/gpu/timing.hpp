#pragma once
// What the back end counts and times: the statistics counters, the per-label kernel
// timing of sync mode (TALVANE_GPU_SYNC) and its report, and the arithmetic of a frame's
// pass timestamps. Nothing here touches the device.
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "film_simulation/core/device.hpp"

namespace talvane::gpu {

struct Statistics {
  std::atomic<std::uint64_t> transfers{0};        // uploads and readbacks; never reset
  std::atomic<std::uint64_t> dispatches{0};       // submissions of compute work
  std::atomic<std::uint64_t> uploads{0};
  std::atomic<std::uint64_t> upload_micros{0};
  std::atomic<std::uint64_t> readbacks{0};
  std::atomic<std::uint64_t> wait_micros{0};      // waiting for the device before a readback
  std::atomic<std::uint64_t> readback_micros{0};  // from the readback's copy to host data in hand
  std::atomic<std::uint64_t> pool_hits{0};
  std::atomic<std::uint64_t> pool_misses{0};
  std::atomic<std::uint64_t> pool_miss_bytes{0};
  std::atomic<std::uint64_t> pool_idle_bytes{0};  // idle buffers and textures held; never reset

  // Everything but transfers and pool_idle_bytes back to 0.
  void reset();
  std::string line() const;
};

struct KernelTime {
  std::uint64_t calls = 0;
  std::uint64_t total_micros = 0;
};

// "GPU kernels (serialised, {:.1} ms in total):" and one line per label, the largest
// total first (equal totals keep their order).
std::string format_kernel_report(std::vector<std::pair<std::string, KernelTime>> entries);

// Sync mode's table: pass label to calls and serialised wall-clock microseconds.
class KernelTiming {
 public:
  void add(std::string_view label, std::uint64_t micros);
  void clear();
  std::string report() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, KernelTime, std::less<>> entries_;
};

// TALVANE_GPU_SYNC: on when the variable is set to valid UTF-8, the empty text included.
bool sync_mode_requested(const char* variable_value);

// One-dimensional launch over n items in workgroups of 64: x groups across (at most the
// device's per-dimension limit), y rows of them, and the invocations per row.
struct Launch {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t row_stride = 0;
};
Launch launch_1d(std::uint64_t n, std::uint32_t limit);

// Tiles of 8 x 8 over a width x height frame.
std::pair<std::uint32_t, std::uint32_t> tiles_8x8(std::uint64_t width, std::uint64_t height);

// A frame's pass timestamps, (begin, end) ticks per pass in pass order, summarised: busy
// time (a pass whose end is below its begin counts 0), the span from the first begin to
// the last end, per-pass milliseconds and per-label totals (largest first).
film_simulation::TimestampSummary summarise_timestamps(std::span<const std::uint64_t> ticks,
                                                       std::span<const std::string> labels, float period_ns,
                                                       std::vector<film_simulation::PassTime>& per_pass,
                                                       std::vector<film_simulation::LabelTime>& per_label);

}  // namespace talvane::gpu
