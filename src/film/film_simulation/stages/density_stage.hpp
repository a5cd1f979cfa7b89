#pragma once
// Stage 6: develops the film's exposure into dye densities through the characteristic
// curves, with DIR coupler inhibition. Never an identity stage.
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "film_simulation/film/density.hpp"
#include "film_simulation/stages/shared_settings.hpp"
#include "record/field.hpp"
#include "settings/forms.hpp"

namespace talvane::film_data {
struct Profile;
}

namespace talvane::film_simulation {
class BufferPool;
class Stage;
class StageCache;
struct InhibitorDiffusion;
struct ReachContext;
}  // namespace talvane::film_simulation

namespace talvane::film_simulation {
struct DirModel;
}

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

  // The inhibitor spreads no further than its pixel: the couplers still act, in place.
  bool drop_spatial() {
    const bool on = enable_dir && dir_diffusion_um > 0.0f;
    dir_diffusion_um = 0.0f;
    return on;
  }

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

  // The spread of the inhibitor in pixels of a frame of `um_per_pixel` micrometres, with
  // the three-term tail.
  InhibitorDiffusion inhibitor_diffusion(float um_per_pixel) const;
  // 3 x the widest sigma of the inhibitor's spread; 0 when nothing spreads.
  float reach(const ReachContext& frame) const;
  // The cumulative factor of the coarsest rung of the spread's plan; 1 for none.
  std::uint32_t decimation_grid(const ReachContext& frame) const;
};

// The DIR couplers of `film` at these settings (film/couplers.hpp defines the model).
DirModel dir_model(const DensitySettings& settings, const film_data::Profile& film);

// Densities of the film's exposure: log10 of the exposure read through the stock's
// curves; with DIR on, a first pass releases the inhibitor, which is spread (by the rung
// plan unless `quality`) with scratch planes of `pool` and read back through the
// DIR-corrected curves. `pool` is fitted to the exposure's size.
HostFrame density_on_host(const DensitySettings& settings, const film_data::Profile& film, const HostFrame& exposure,
                          float um_per_pixel, bool quality, BufferPool& pool);
// The same, developed in the exposure's own storage; with DIR on the inhibitor is held in
// three planes from `pool`.
HostFrame density_on_host(const DensitySettings& settings, const film_data::Profile& film, HostFrame&& exposure,
                          float um_per_pixel, bool quality, BufferPool& pool);

// The curves a device pass of the stage reads, each evenly sampled: the measured curves
// and, with DIR on, the DIR-corrected ones. None when any of them is not evenly sampled;
// the stage then develops on the host.
struct DeviceCurves {
  std::vector<Sampled> measured;
  std::vector<Sampled> corrected;  // empty with DIR off
};
std::optional<DeviceCurves> device_curves(const DensitySettings& settings, const film_data::Profile& film);

std::unique_ptr<Stage> make_density_stage(std::shared_ptr<StageCache> output_cache);

}  // namespace talvane::film_simulation::stages
