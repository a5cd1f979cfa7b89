#pragma once
// Stage 1: scales the developed linear picture channel by channel by the run's
// white-balance gains, the exposure correction, the film offset and the automatic
// exposure. Never an identity stage; a scale step on the device.
#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

#include "film_simulation/scan/autoexposure.hpp"
#include "record/field.hpp"
#include "settings/forms.hpp"

namespace talvane::film_simulation {
class Stage;
class StageCache;
}  // namespace talvane::film_simulation

namespace talvane::film_simulation::stages {

using film_simulation::AutoExposureMethod;

struct ExposureSettings {
  static constexpr std::string_view stage_name = "Stage 1: Exposure Adjustment";

  float input_ev = 0.0f;        // exposure correction of the picture, in stops
  float film_offset_ev = 0.0f;  // exposure offset of the film, in stops
  bool enable_auto = true;
  AutoExposureMethod auto_method = AutoExposureMethod::CenterWeighted;

  static constexpr json::Form json_form = settings::lenient_form("ExposureSettings");

  template <class V>
  void visit(V& v) {
    using record::field;
    v(field(input_ev, "input_ev"));
    v(field(film_offset_ev, "film_offset_ev"));
    v(field(enable_auto, "enable_auto"));
    v(field(auto_method, "auto_method"));
  }
};

// gain[c] = (channel_gains[c] x 2^(film_offset_ev + auto_exposure_ev)) x 2^input_ev, the
// sum taken in single precision before exp2.
std::array<float, 3> exposure_gains(const ExposureSettings& s, const std::array<float, 3>& channel_gains,
                                    float auto_exposure_ev);

std::unique_ptr<Stage> make_exposure_stage(std::shared_ptr<StageCache> output_cache);

}  // namespace talvane::film_simulation::stages

namespace talvane::record {
template <>
struct EnumNames<film_simulation::stages::AutoExposureMethod> {
  static constexpr std::array<std::string_view, 2> names{"Median", "CenterWeighted"};
};
}  // namespace talvane::record
