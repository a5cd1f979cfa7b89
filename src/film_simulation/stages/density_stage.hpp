#pragma once
// Stage 6: develops the film's exposure into dye densities through the characteristic
// curves, with DIR coupler inhibition. Never an identity stage.
#include <memory>
#include <string_view>

#include "film_simulation/stages/shared_settings.hpp"
#include "record/field.hpp"
#include "settings/forms.hpp"

namespace talvane::film_simulation {
class Stage;
class StageCache;
}  // namespace talvane::film_simulation

namespace talvane::film_simulation::stages {

struct DensitySettings {
  static constexpr std::string_view stage_name = "Stage 6: Film Density";

  bool enable_dir = true;
  float dir_amount = 1.0f;
  float dir_inhibition_samelayer = 1.0f;
  float dir_inhibition_interlayer = 1.0f;
  float dir_ratio_r = 1.0f;
  float dir_ratio_g = 1.0f;
  float dir_ratio_b = 1.0f;
  float dir_saturation_r = 1.0f;
  float dir_saturation_g = 1.0f;
  float dir_saturation_b = 1.0f;
  float dir_diffusion_um = 20.0f;        // core spread, one standard deviation
  float dir_diffusion_tail_um = 200.0f;  // long tail
  float dir_diffusion_tail_weight = 0.03f;
  Chemistry chemistry;  // develops the film profile before a run

  static constexpr json::Form json_form = settings::lenient_form("DensitySettings");

  template <class V>
  void visit(V& v) {
    using record::field;
    v(field(enable_dir, "enable_dir"));
    v(field(dir_amount, "dir_amount"));
    v(field(dir_inhibition_samelayer, "dir_inhibition_samelayer"));
    v(field(dir_inhibition_interlayer, "dir_inhibition_interlayer"));
    v(field(dir_ratio_r, "dir_ratio_r"));
    v(field(dir_ratio_g, "dir_ratio_g"));
    v(field(dir_ratio_b, "dir_ratio_b"));
    v(field(dir_saturation_r, "dir_saturation_r"));
    v(field(dir_saturation_g, "dir_saturation_g"));
    v(field(dir_saturation_b, "dir_saturation_b"));
    v(field(dir_diffusion_um, "dir_diffusion_um"));
    v(field(dir_diffusion_tail_um, "dir_diffusion_tail_um"));
    v(field(dir_diffusion_tail_weight, "dir_diffusion_tail_weight"));
    v(field(chemistry, "chemistry"));
  }
};

std::unique_ptr<Stage> make_density_stage(std::shared_ptr<StageCache> output_cache);

}  // namespace talvane::film_simulation::stages
