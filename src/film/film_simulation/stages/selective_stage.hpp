#pragma once
// Stage 1.5: selective colour bands on the linear picture; the stage that answers pick
// and mask requests.
//
// The stage bakes the sum of its active bands into a field of 64 x 64 x 64 cells over
// OkLab, read trilinearly per pixel; colours are taken into OkLab through the edit
// encode (oklab.hpp) and back through its exact inverse, so that a pixel no band touches
// is left as it was.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "film_simulation/grading/qualifier.hpp"
#include "gamut/edit_space_constants.h"
#include "record/field.hpp"
#include "settings/forms.hpp"
#include "spectral/matrix.hpp"

namespace talvane::film_simulation {
class Stage;
class StageCache;

// The selective stage's field: per cell the summed hue rotation (degrees), chroma gain
// and lightness offset, cell (ia, ib, iL) at ((iL x 64 + ib) x 64 + ia) x 3.
struct SelectiveField {
  std::vector<float> cells;
};
}  // namespace talvane::film_simulation

namespace talvane::film_simulation::stages {

// The value of one band change along a driver axis: v0 at d0, v1 at d1, a smoothstep
// between them.
struct Ramp {
  static constexpr bool fingerprint_raw_floats = true;

  Axis driver = Axis::Lightness;
  float d0 = 0.0f;
  float v0 = 0.0f;
  float d1 = 1.0f;
  float v1 = 0.0f;

  // The value at an OkLCh colour (h in degrees); a hue driver reads h moved by whole
  // turns next to the anchors' midpoint. Anchors closer than 1e-6 give v0 (bands.cpp).
  float at(float lightness, float chroma, float hue) const;

  static constexpr json::Form json_form = settings::strict_form("Wire");
  // A ramp read from JSON must not have its anchors out of order (a NaN fails too).
  Status json_check() const { return settings::anchors_in_order(d0, d1); }

  template <class V>
  void visit(V& v) {
    using record::field;
    v(field(driver, "driver"));
    v(field(d0, "d0"));
    v(field(v0, "v0"));
    v(field(d1, "d1"));
    v(field(v1, "v1"));
  }
};

// The default band of the sidebar selects saturated greens.
constexpr Qualifier default_selective_qualifier() {
  Qualifier q;
  q.lightness = AxisWindow{Axis::Lightness, {0.0f, 0.0f, 1.0f, 1.0f}, 1.0f, 1.0f, false};
  q.chroma = AxisWindow{Axis::Chroma, {0.02f, 0.06f, 0.37f, 0.37f}, 1.0f, 1.0f, true};
  q.hue = AxisWindow{Axis::Hue, {80.0f, 108.0f, 172.0f, 200.0f}, 1.0f, 1.0f, true};
  q.invert = false;
  q.opacity = 1.0f;
  return q;
}

struct SelectiveBand {
  // Band hashes write floats as their bit patterns.
  static constexpr bool fingerprint_raw_floats = true;

  bool enabled = true;
  Qualifier qualifier = default_selective_qualifier();
  Ramp hue{Axis::Hue, 0.0f, 0.0f, 360.0f, 0.0f};           // rotation in degrees
  Ramp chroma{Axis::Chroma, 0.0f, 0.0f, 0.37f, 0.0f};       // gain; -1 removes the chroma
  Ramp lightness{Axis::Lightness, 0.0f, 0.0f, 1.0f, 0.0f};  // offset in OkLab L

  // On, with opacity (a NaN opacity counts), and some anchor value not exactly 0.
  bool is_active() const;

  static constexpr json::Form json_form = settings::lenient_form("Band");

  template <class V>
  void visit(V& v) {
    using record::field;
    v(field(enabled, "enabled"));
    v(field(qualifier, "qualifier"));
    v(field(hue, "hue"));
    v(field(chroma, "chroma"));
    v(field(lightness, "lightness"));
  }
  // The hash takes the three ramps lightness first.
  template <class V>
  void visit_fingerprint(V& v) {
    using record::field;
    v(field(enabled, "enabled"));
    v(field(qualifier, "qualifier"));
    v(field(lightness, "lightness"));
    v(field(chroma, "chroma"));
    v(field(hue, "hue"));
  }
};

// The most bands a Selective or Colorize list holds, where it is read and where the
// editors add one: each active band is one more pass over the field's 64³ cells, and so
// many keep the bake of a changed list within about a second.
inline constexpr std::size_t kMaxBands = 64;

struct SelectiveSettings {
  static constexpr std::string_view stage_name = "Stage 1.5: Selective";

  bool enabled = false;
  std::vector<SelectiveBand> bands;

  // Off, or no active band.
  bool is_identity() const;

  static constexpr json::Form json_form = settings::lenient_form("SelectiveSettings");
  Status json_check() const { return settings::bands_within(bands.size(), kMaxBands); }

  template <class V>
  void visit(V& v) {
    using record::field;
    v(field(enabled, "enabled"));
    v(field(bands, "bands"));
  }
};

// The field's grid over OkLab, from the constants the device's bands step is built with.
inline constexpr std::size_t SEL_AB = EDIT_FIELD_CELLS;
inline constexpr std::size_t SEL_L = EDIT_FIELD_CELLS;
inline constexpr float SEL_AB_MIN = -EDIT_FIELD_AB_OFFSET;
inline constexpr float SEL_L_MIN = -EDIT_FIELD_L_OFFSET;

// The field of the active bands, in list order; none when no band is active, or when
// `cancel` was raised (it is noticed between bands).
std::shared_ptr<const SelectiveField> build_selective_field(std::span<const SelectiveBand> bands,
                                                            const std::atomic<bool>* cancel = nullptr);

namespace selective {
// The field's trilinear read at an OkLab point; (0, 0, 0) when a coordinate is not finite.
spectral::Vec3 sample_grid(const SelectiveField& field, const spectral::Vec3& lab);
// One scene-linear pixel through the field; a pixel whose read is exactly zero is
// returned as it was.
spectral::Vec3 apply(const SelectiveField& field, const spectral::Vec3& rgb);
}  // namespace selective

std::unique_ptr<Stage> make_selective_stage(std::shared_ptr<StageCache> output_cache);

}  // namespace talvane::film_simulation::stages
