/*
 * Ends the program on mismatched stage settings and, for the half-precision probe, decides from an
 * environment variable whether to round and rounds a frame's values in place.
 */
#include "film_simulation/core/stage_trait.hpp"

#include <cstdlib>
#include <cstring>

#include <fmt/format.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "json/utf8.hpp"
#include "util/assert.hpp"
#include "util/half.hpp"

namespace talvane::film_simulation {

void wrong_settings(std::string_view stage, std::string_view settings) {
  fatal(fmt::format("stage '{}' was handed '{}' settings", stage, settings));
}

// The null test comes first because strcmp must not be given null. Of the valid texts just the
// exact "0" means off, so "false" turns the probe on.
bool half_probe_requested(const char* variable_value) {
  return variable_value != nullptr && std::strcmp(variable_value, "0") != 0 && !json::utf8_error(variable_value);
}

bool half_probe_enabled() {
  static const bool enabled = half_probe_requested(std::getenv("TALVANE_F16_PROBE"));
  return enabled;
}

void round_frame_through_half(HostFrame& frame) {
  const std::span<float> values = frame.values();
  TALVANE_ASSERT(values.size() == frame.width() * frame.height() * 3, "a stage's output is contiguous");
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, frame.height()), [&](const tbb::blocked_range<std::size_t>& r) {
    // Tasks take disjoint rows, so they write without a lock.
    for (std::size_t y = r.begin(); y != r.end(); ++y) round_through_half(frame.row(y));
  });
}

}  // namespace talvane::film_simulation
