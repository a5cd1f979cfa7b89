#pragma once
// What the render command prints about its runs: the per-run record and digest, the
// timing report, and the region-of-interest cut and comparison.
#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "film_simulation/core/device.hpp"
#include "image_processing/bytes.hpp"
#include "imageload/extent.hpp"
#include "render_cli/render_options.hpp"

namespace talvane::render_cli {

struct KernelTime {
  std::string label;
  std::uint64_t calls = 0;
  float ms = 0.0f;
};
struct PassTime {
  std::string label;
  float ms = 0.0f;
};
struct RunTiming {
  std::uint64_t passes = 0;
  float busy = 0.0f;
  float span = 0.0f;
  std::vector<KernelTime> kernels;
  std::vector<PassTime> pass_list;
};

enum class Redo { None, Redeveloped, Redecoded };

struct RunRecord {
  std::optional<RunTiming> timing;
  std::optional<float> sweep_value;
  double ms = 0.0;
  std::uint64_t digest = 0;
  Redo redo = Redo::None;
};

// Calls `read` until it gives a value or `wait` has passed, 200 microseconds apart: what
// the device sends back after a run (timestamps, histograms) arrives a little later.
template <class Read>
auto poll_for(Read&& read, std::chrono::steady_clock::duration wait) {
  const auto give_up = std::chrono::steady_clock::now() + wait;
  auto got = read();
  while (!got && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    got = read();
  }
  return got;
}

// How long a run's device results are waited for.
inline constexpr std::chrono::seconds kDeviceResultWait{5};

// A run's device timing from its frame timestamps, polled for at most `wait`; none, with
// a warning, when they do not arrive in time.
std::optional<RunTiming> collect_run_timing(film_simulation::FrameTimestamps& stamps,
                                            std::chrono::steady_clock::duration wait = kDeviceResultWait);

// FNV-1a over every k-th byte, k = max(bytes / 100000, 1).
std::uint64_t render_digest(std::span<const std::uint8_t> rgba);

// Nothing with fewer than two records.
void render_report(std::ostream& err, std::span<const RunRecord> records, const std::optional<Sweep>& sweep);

// The inner rectangle of a render of the outer one.
image_processing::Rgba8Image cut_render(const image_processing::Rgba8Image& render, const Extent& outer,
                                        const Extent& inner);

std::string isolate_note(std::optional<IsolateKind> kind);

// Prints the whole-ROI line and one line per band of distance from the edge.
void compare_roi(std::ostream& err, const image_processing::Rgba8Image& a, const image_processing::Rgba8Image& b);

}  // namespace talvane::render_cli
