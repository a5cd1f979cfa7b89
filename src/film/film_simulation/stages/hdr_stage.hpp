#pragma once
// HDR compression: exposure fusion fitted on the whole picture, mixed with the unchanged
// picture by `mix`. Not a per-pixel stage.
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>

#include "record/field.hpp"
#include "settings/forms.hpp"

namespace talvane::film_simulation {
class Stage;
class StageCache;
struct FusionParams;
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
  // The fusion blends a pyramid of the frame: off.
  bool drop_spatial() { return std::exchange(enabled, false); }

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

// The fit's parameters: levels at least 1, lift and recovery at least 0 (NaN gives 0),
// width = max(width_ev / 16, 0.001) in lightness (NaN gives 0.001), local contrast
// clamped to [0, 1].
FusionParams fusion_params(const HdrSettings& s);

// The stage fits a model on the whole frame unless the run brings one fitted on the whole
// picture, which it then applies at the run's placement; a fit is published to the run's
// model slot (when it has one) under the next generation of a process-wide counter, and
// with a slot the stage fits even when its output is cached.
std::unique_ptr<Stage> make_hdr_stage(std::shared_ptr<StageCache> output_cache);

}  // namespace talvane::film_simulation::stages
