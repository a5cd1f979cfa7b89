/*
 * Holds the numeric settings of the film's scatter, halation and highlight boost, and hands them
 * one by one, each with its name, to a visitor. The defaults leave the boost off, since
 * boost_curve gives no curve for a boost_ev of 0.
 */
#pragma once
#include <array>
#include <cstdint>

#include "record/field.hpp"
#include "settings/forms.hpp"

namespace talvane::film_simulation {

// Scatter, halation and the highlight boost; triples are red, green, blue.
struct HalationParams {
  float scatter_amount = 1.0f;
  float scatter_spatial_scale = 1.0f;
  float halation_amount = 1.0f;
  float halation_spatial_scale = 1.0f;
  std::array<float, 3> scatter_core_um{2.2f, 2.0f, 1.6f};
  std::array<float, 3> scatter_tail_um{9.3f, 9.7f, 9.1f};
  std::array<float, 3> scatter_tail_weight{0.78f, 0.65f, 0.67f};
  float boost_ev = 0.0f;  // stops added at the ceiling level; 0 or less: no boost
  // Enters boost_curve as k = 28^(1 − boost_range): 0.3 gives about 10.3, and 1 gives 1, a gentler
  // bend.
  float boost_range = 0.3f;
  float protect_ev = 4.0f;        // protected level 0.184 x 2^protect_ev
  // Has to lie above protect_ev or no boost is built; the defaults give levels of 47.104 and
  // 2.944.
  float boost_ceiling_ev = 8.0f;  // ceiling level 0.184 x 2^boost_ceiling_ev
  std::uint32_t halation_n_bounces = 3;
  float halation_bounce_decay = 0.5f;
  bool halation_renormalize = true;

  static constexpr json::Form json_form = settings::lenient_form("HalationSettings");

  // A member reaches a visitor only through its line here, so a new setting needs both a member
  // and a line.
  template <class V>
  void visit(V& v) {
    using record::field;
    v(field(scatter_amount, "scatter_amount"));
    v(field(scatter_spatial_scale, "scatter_spatial_scale"));
    v(field(halation_amount, "halation_amount"));
    v(field(halation_spatial_scale, "halation_spatial_scale"));
    v(field(scatter_core_um, "scatter_core_um"));
    v(field(scatter_tail_um, "scatter_tail_um"));
    v(field(scatter_tail_weight, "scatter_tail_weight"));
    v(field(boost_ev, "boost_ev"));
    v(field(boost_range, "boost_range"));
    v(field(protect_ev, "protect_ev"));
    v(field(boost_ceiling_ev, "boost_ceiling_ev"));
    v(field(halation_n_bounces, "halation_n_bounces"));
    v(field(halation_bounce_decay, "halation_bounce_decay"));
    v(field(halation_renormalize, "halation_renormalize"));
  }
};

}  // namespace talvane::film_simulation
