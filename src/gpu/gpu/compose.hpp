#pragma once
// Table composition: a run of chain steps that begins with a table and goes on with
// tables, scales and curve reads of the value or its log10 is baked once into one 121³
// table over the first table's input box, on a uniform grid ("chain bake"), and read in
// its place. The context keeps the last two composed tables, keyed by the run's content.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "film_simulation/core/step.hpp"
#include "gpu/context.hpp"

namespace talvane::gpu {

inline constexpr std::uint32_t kComposedResolution = 121;

// For each channel in turn, the 121 lattice values min + (k × (1 / inv_range)) / 120.
std::vector<float> compose_grid_axes(const std::array<float, 3>& input_min, const std::array<float, 3>& inv_range);

struct ComposableRun {
  std::size_t start = 0;
  std::size_t length = 0;
  std::uint64_t key = 0;  // the lattice size and every step's identity, through SipHash-1-3
};

// The longest composable run of two steps or more (of equally long ones the last), or
// none. A curve read less a field, a boost, bands and tints end a run.
std::optional<ComposableRun> find_composable_run(std::span<const film_simulation::Step> steps);

// The steps with their composable run replaced by one table step (the composed table, the
// run's key, the first table's interpolation); none when nothing composes or the bake
// fails, and the steps then run as they are.
std::optional<std::vector<film_simulation::Step>> compose_lut(VulkanContext& context,
                                                              std::span<const film_simulation::Step> steps);

}  // namespace talvane::gpu
