/*
 * Carries the contrast factors and the exhaustion weight that develop_channel combines, and hands
 * each to a visitor under its name.
 */
#pragma once

#include "record/field.hpp"
#include "settings/forms.hpp"

namespace talvane::film_simulation {

// Development of a film or a paper.
struct ChemistryParams {
  float gamma_factor = 1.0f;
  float gamma_factor_fast = 1.0f;
  // Also scales the mid sub-layer; only the one with the lowest centre takes the fast factor.
  float gamma_factor_slow = 1.0f;
  float gamma_factor_red = 1.0f;
  float gamma_factor_green = 1.0f;
  float gamma_factor_blue = 1.0f;
  float developer_exhaustion = 0.0f;

  static constexpr json::Form json_form = settings::lenient_form("Chemistry");

  // A new parameter needs a line here too, or no visitor sees it.
  template <class V>
  void visit(V& v) {
    using record::field;
    v(field(gamma_factor, "gamma_factor"));
    v(field(gamma_factor_fast, "gamma_factor_fast"));
    v(field(gamma_factor_slow, "gamma_factor_slow"));
    v(field(gamma_factor_red, "gamma_factor_red"));
    v(field(gamma_factor_green, "gamma_factor_green"));
    v(field(gamma_factor_blue, "gamma_factor_blue"));
    v(field(developer_exhaustion, "developer_exhaustion"));
  }
};

}  // namespace talvane::film_simulation
