#pragma once
// The turn of a raw's pixels, which LibRaw's development and the program's own share.
#include <cstdint>
#include <utility>

namespace talvane::raw_decode {

// LibRaw's flip bits: 1 mirrors columns, 2 mirrors rows, 4 transposes. An output pixel
// gathers the source pixel that `index` names, so both developments agree on every
// pixel's position.
struct Orientation {
  std::int32_t flip = 0;

  bool transposes() const { return (flip & 4) != 0; }
  // (width, height) of the turned picture of a grid_width x grid_height grid.
  std::pair<std::uint64_t, std::uint64_t> output_size(std::uint64_t grid_width, std::uint64_t grid_height) const {
    return transposes() ? std::pair{grid_height, grid_width} : std::pair{grid_width, grid_height};
  }
  // The source (row, col) of output pixel (row, col).
  std::pair<std::uint64_t, std::uint64_t> index(std::uint64_t row, std::uint64_t col, std::uint64_t grid_width,
                                                std::uint64_t grid_height) const {
    std::uint64_t r = row, c = col;
    if (flip & 4) std::swap(r, c);
    if (flip & 2) r = grid_height - 1 - r;
    if (flip & 1) c = grid_width - 1 - c;
    return {r, c};
  }
};

}  // namespace talvane::raw_decode
