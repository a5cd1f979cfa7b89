#pragma once
#include <cstdint>

namespace talvane::film_simulation {

// How a 3-D table is read between its nodes.
enum class LutInterpolation : std::uint8_t { Trilinear, Tetrahedral };

}  // namespace talvane::film_simulation
