#pragma once
// HDR compression: exposure fusion fitted on the whole picture, mixed with the unchanged
// picture by `mix`. Not a per-pixel stage.
#include <cstdint>
#include <memory>
#include <string_view>

#include "record/field.hpp"
#include "settings/forms.hpp"

namespace talvane::film_simulation {
class Stage;
class StageCache;
}  // namespace talvane::film_simulation

namespace talvane::film_simulation::stages {

struct HdrSettings {
  static constexpr std::string_view stage_name = "HDR Compression";

  bool enabled = false;
  float mix = 1.0f;  // share of the compressed result
  float shadow_lift = 1.5f;
  float highlight_recovery = 1.5f;
  float width_ev = 1.9f;  // width of the well-exposedness weight, in stops
  std::uint32_t levels = 6;
  float saturation = 1.0f;
  float local_contrast = 0.35f;

  // Off, or a mix that is not positive (a NaN mix is not an identity).
  bool is_identity() const { return !enabled || mix <= 0.0f; }

  static constexpr json::Form json_form = settings::lenient_form("HdrSettings");

  template <class V>
  void visit(V& v) {
    using record::field;
    v(field(enabled, "enabled"));
    v(field(mix, "mix"));
    v(field(shadow_lift, "shadow_lift"));
    v(field(highlight_recovery, "highlight_recovery"));
    v(field(width_ev, "width_ev"));
    v(field(levels, "levels"));
    v(field(saturation, "saturation"));
    v(field(local_contrast, "local_contrast"));
  }
};

std::unique_ptr<Stage> make_hdr_stage(std::shared_ptr<StageCache> output_cache);

}  // namespace talvane::film_simulation::stages
