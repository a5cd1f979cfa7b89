#pragma once
// Stage 1.5: selective colour bands on the linear picture; the stage that answers pick
// and mask requests.
#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "film_simulation/qualifier.hpp"
#include "record/field.hpp"
#include "settings/forms.hpp"

namespace talvane::film_simulation {
class Stage;
class StageCache;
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

struct SelectiveSettings {
  static constexpr std::string_view stage_name = "Stage 1.5: Selective";

  bool enabled = false;
  std::vector<SelectiveBand> bands;

  // Off, or no active band.
  bool is_identity() const;

  static constexpr json::Form json_form = settings::lenient_form("SelectiveSettings");

  template <class V>
  void visit(V& v) {
    using record::field;
    v(field(enabled, "enabled"));
    v(field(bands, "bands"));
  }
};

std::unique_ptr<Stage> make_selective_stage(std::shared_ptr<StageCache> output_cache);

}  // namespace talvane::film_simulation::stages
