#pragma once
#include <cstdint>

namespace talvane::film_simulation {

// Where a frame sits in the whole picture: the picture's full size and the frame's
// origin. A frame smaller than the picture is a region render.
struct Placement {
  std::uint32_t full_width = 0;
  std::uint32_t full_height = 0;
  std::uint32_t x0 = 0;
  std::uint32_t y0 = 0;

  friend bool operator==(const Placement&, const Placement&) = default;
};

}  // namespace talvane::film_simulation
