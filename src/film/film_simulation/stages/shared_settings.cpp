/*
 * Turns the resolution setting into a node count for one table axis.
 */
#include "film_simulation/stages/shared_settings.hpp"

namespace talvane::film_simulation::stages {

std::uint32_t lut_nodes(LutResolution resolution) {
  switch (resolution) {
    case LutResolution::Small: return 16;
    case LutResolution::Medium: return 36;
    case LutResolution::Large: return 64;
    case LutResolution::Huge: return 121;
  }
  // A value outside the enumerators gets the Medium count.
  return 36;
}

}  // namespace talvane::film_simulation::stages
