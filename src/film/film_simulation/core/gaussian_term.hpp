#pragma once

namespace talvane::film_simulation {

// One Gaussian of a mixture; sigma in pixels of the grid it is applied on.
struct GaussianTerm {
  float weight = 0.0f;
  float sigma = 0.0f;
};

}  // namespace talvane::film_simulation
