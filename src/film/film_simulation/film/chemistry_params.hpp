#pragma once

namespace talvane::film_simulation {

// Development of a film or a paper.
struct ChemistryParams {
  float gamma_factor = 1.0f;
  float gamma_factor_fast = 1.0f;
  float gamma_factor_slow = 1.0f;
  float gamma_factor_red = 1.0f;
  float gamma_factor_green = 1.0f;
  float gamma_factor_blue = 1.0f;
  float developer_exhaustion = 0.0f;
};

}  // namespace talvane::film_simulation
