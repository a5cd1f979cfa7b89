/*
 * Turns bin counts into a drawable curve in two steps: the counts are smoothed into floats, and
 * their square roots are then mapped to points in the plot.
 */
#include "sidebar/left/draw/scope_curves.hpp"

#include <algorithm>
#include <cmath>

#include "film_simulation/scan/scan_analysis.hpp"
#include "util/assert.hpp"

namespace talvane::sidebar::left {

std::vector<float> collect_scope_values(std::span<const std::uint32_t> counts, std::size_t n, float divisor,
                                        std::size_t start, std::size_t end) {
  TALVANE_ASSERT(n > 0, "a scope smooths at least one bin count");
  TALVANE_ASSERT(n <= counts.size(), "a scope's clamped bin index lies within its counts");
  return film_simulation::smooth_bins(counts.first(n), divisor, start, end);
}

std::vector<kit::Vec2> scope_curve_points(std::span<const float> values, float norm, kit::Rect plot, std::size_t count,
                                          std::size_t start, std::size_t end) {
  TALVANE_ASSERT(end <= values.size() || end <= start, "a scope places only the bins it has values for");
  std::vector<kit::Vec2> points;
  for (std::size_t i = start; i < end; ++i) {
    // With 256 bins over a width of 512, bin 0 lands 1 from the left edge and bin 255 lands 511
    // from it.
    const float x = plot.min.x + (static_cast<float>(i) + 0.5f) * plot.width() / static_cast<float>(count);
    // The root lifts low counts: at a norm of 10, a value of 25 reaches half the height, not a
    // quarter.
    const float v = std::clamp(std::sqrt(values[i]) / norm, 0.0f, 1.0f);
    points.push_back({x, plot.max.y - plot.height() * v});
  }
  return points;
}

}  // namespace talvane::sidebar::left
