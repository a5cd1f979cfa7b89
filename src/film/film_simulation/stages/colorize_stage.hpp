#pragma once
// Stage 1.6: tints selected colours toward a target hue by a vector in OkLab's a-b plane.
// Like the selective stage it bakes its active bands into a 64 x 64 x 64 field over
// OkLab in the same edit space. Adding a vector is exact at the neutral axis: a grey
// takes exactly the band's tint.
#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "film_simulation/grading/qualifier.hpp"
#include "film_simulation/stages/selective_stage.hpp"
#include "record/field.hpp"
#include "settings/forms.hpp"
#include "spectral/matrix.hpp"

namespace talvane::film_simulation {
// The colorize stage's field: per cell the summed (a, b) offset, cell (ia, ib, iL) at
// ((iL x 64 + ib) x 64 + ia) x 2, on the selective field's grid.
struct ColorizeField {
  std::vector<float> cells;
};
}  // namespace talvane::film_simulation

namespace talvane::film_simulation::stages {

// The default band of the sidebar selects near-neutral colours of any hue.
constexpr Qualifier default_colorize_qualifier() {
  Qualifier q;
  q.lightness = AxisWindow{Axis::Lightness, {0.0f, 0.0f, 1.0f, 1.0f}, 1.0f, 1.0f, false};
  q.chroma = AxisWindow{Axis::Chroma, {0.0f, 0.0f, 0.0f, 0.06f}, 1.0f, 1.0f, true};
  q.hue = std::nullopt;
  q.invert = false;
  q.opacity = 1.0f;
  return q;
}

struct ColorizeBand {
  // Band hashes write floats as their bit patterns.
  static constexpr bool fingerprint_raw_floats = true;

  bool enabled = true;
  Qualifier qualifier = default_colorize_qualifier();
  float target_hue_deg = 250.0f;                           // direction of the tint
  Ramp amount{Axis::Lightness, 0.0f, 0.05f, 1.0f, 0.05f};  // length in OkLab a-b units

  // On, with opacity (a NaN opacity counts), and an amount anchor not exactly 0.
  bool is_active() const;

  static constexpr json::Form json_form = settings::lenient_form("Band");

  template <class V>
  void visit(V& v) {
    using record::field;
    v(field(enabled, "enabled"));
    v(field(qualifier, "qualifier"));
    v(field(target_hue_deg, "target_hue_deg"));
    v(field(amount, "amount"));
  }
};

struct ColorizeSettings {
  static constexpr std::string_view stage_name = "Stage 1.6: Colorize";

  bool enabled = false;
  std::vector<ColorizeBand> bands;

  // Off, or no active band.
  bool is_identity() const;

  static constexpr json::Form json_form = settings::lenient_form("ColorizeSettings");
  Status json_check() const { return settings::bands_within(bands.size(), kMaxBands); }

  template <class V>
  void visit(V& v) {
    using record::field;
    v(field(enabled, "enabled"));
    v(field(bands, "bands"));
  }
};

// The field of the active bands, in list order; none when no band is active, or when
// `cancel` was raised (it is noticed between bands).
std::shared_ptr<const ColorizeField> build_colorize_field(std::span<const ColorizeBand> bands,
                                                          const std::atomic<bool>* cancel = nullptr);

namespace colorize {
// The field's trilinear read at an OkLab point; (0, 0) when a coordinate is not finite.
std::array<float, 2> sample_grid(const ColorizeField& field, const spectral::Vec3& lab);
// One scene-linear pixel through the field; a pixel whose read is exactly (0, 0) is
// returned as it was.
spectral::Vec3 apply(const ColorizeField& field, const spectral::Vec3& rgb);
}  // namespace colorize

std::unique_ptr<Stage> make_colorize_stage(std::shared_ptr<StageCache> output_cache);

}  // namespace talvane::film_simulation::stages
