#pragma once
// The numbers behind the Scopes card's curves: 256 bin counts of a channel smoothed by
// the binomial 1-4-6-4-1, then placed in the plot as one point per bin.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "ui/kit/geometry.hpp"

namespace talvane::sidebar::left {

namespace kit = ui::kit;

// One value for each bin of start..end: the kernel over the first `n` counts (indices
// clamped to 0..n - 1) over `divisor`. An empty or a too short list is a broken invariant.
std::vector<float> collect_scope_values(std::span<const std::uint32_t> counts, std::size_t n, float divisor,
                                        std::size_t start, std::size_t end);

// Bin i at the centre of its slice of the width, sqrt(value) / norm (held to 0..1) up
// from the bottom, for the bins start..end of `values`.
std::vector<kit::Vec2> scope_curve_points(std::span<const float> values, float norm, kit::Rect plot, std::size_t count,
                                          std::size_t start, std::size_t end);

}  // namespace talvane::sidebar::left
