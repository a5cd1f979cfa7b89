#pragma once
// Large working planes are allocated without being zeroed (on huge pages from 4 MiB on,
// util/large_block.hpp) and then written by the rows of a parallel loop, so that neither
// the clearing nor the first touch of their pages runs on one thread. Every user writes
// each element before reading it, or fills the plane with `fill_parallel` first.
#include <cstddef>
#include <memory>
#include <new>
#include <span>
#include <vector>

#include "util/large_block.hpp"

namespace talvane::image_processing {

template <class T>
using UninitialisedAllocator = LargeBlockAllocator<T>;

using Plane = std::vector<float, UninitialisedAllocator<float>>;

// Every element set to `value`, in parallel blocks.
void fill_parallel(std::span<float> values, float value);

// A plane of n elements, all `value`.
Plane filled_plane(std::size_t n, float value);

// A copy made in parallel blocks.
Plane copied_plane(std::span<const float> values);

}  // namespace talvane::image_processing
