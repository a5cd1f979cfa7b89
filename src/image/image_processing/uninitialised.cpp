/*
 * Fills and copies planes of floats in parallel, each task writing its own range of a plane that
 * was sized beforehand.
 */
#include "image_processing/uninitialised.hpp"

#include <algorithm>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

namespace talvane::image_processing {

namespace {
// Grain in values, 256 KiB of floats: a plane of 65536 values or fewer is not split.
constexpr std::size_t kBlock = std::size_t{1} << 16;
}

void fill_parallel(std::span<float> values, float value) {
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, values.size(), kBlock),
                    [&](const tbb::blocked_range<std::size_t>& r) {
                      std::fill(values.begin() + r.begin(), values.begin() + r.end(), value);
                    });
}

Plane filled_plane(std::size_t n, float value) {
  Plane p(n);
  fill_parallel(p, value);
  return p;
}

Plane copied_plane(std::span<const float> values) {
  Plane p(values.size());
  // Returns only when every block is copied, so the plane is complete before it is handed out.
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, values.size(), kBlock),
                    [&](const tbb::blocked_range<std::size_t>& r) {
                      std::copy(values.begin() + r.begin(), values.begin() + r.end(), p.begin() + r.begin());
                    });
  return p;
}

}  // namespace talvane::image_processing
