#pragma once
// The print's black and white references that the print correction of a render maps
// to its targets.
#include <string_view>

#include "util/result.hpp"

namespace talvane::film_simulation {

struct EnlargerConfig;

// Print luminances (Y under `illuminant`) of the film's clearest patch (its grain
// record's minimum densities below base) and of its densest one: the print's black and
// white references.
struct PrintReferences {
  float black = 0.0f;
  float white = 0.0f;
};
Result<PrintReferences> print_reference_levels(const EnlargerConfig& print, std::string_view illuminant);

}  // namespace talvane::film_simulation
