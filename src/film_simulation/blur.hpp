#pragma once
// The separable Gaussian blur of a single-channel f32 plane: a normalised window of
// radius ceil(truncate x sigma) below sigma 3, the recursive filter of Young and van
// Vliet from sigma 3 on. Borders reflect with the edge sample repeated. Rows and columns
// are spread over the thread pool; every output value is formed in a fixed order, so the
// result does not depend on the number of threads.
#include <cstddef>
#include <cstdint>

#include "film_simulation/buffer_pool.hpp"

namespace talvane::film_simulation {

// A height x width view of f32 values with any strides (in values).
struct PlaneView {
  const float* data = nullptr;
  std::size_t height = 0;
  std::size_t width = 0;
  std::ptrdiff_t row_stride = 0;
  std::ptrdiff_t column_stride = 1;

  float at(std::size_t y, std::size_t x) const {
    return data[static_cast<std::ptrdiff_t>(y) * row_stride + static_cast<std::ptrdiff_t>(x) * column_stride];
  }
  static PlaneView of(const Plane& p) {
    return {p.values.data(), p.height, p.width, static_cast<std::ptrdiff_t>(p.width), 1};
  }
};

// The index that position p of a line of n samples reads: p mod 2n folded back, so that
// -1 reads 0 and n reads n - 1.
std::int32_t reflect(std::int32_t position, std::int32_t length);

// `out` becomes the blur of `source` (an exact copy for sigma <= 0); `temp` is scratch
// for the windowed path. Both must have the source's shape ("Temp buffer size mismatch",
// "Output buffer size mismatch" end the program otherwise).
void blur_into(const PlaneView& source, Plane& temp, Plane& out, float sigma, float truncate);

}  // namespace talvane::film_simulation
