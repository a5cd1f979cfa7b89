#pragma once
// Stage 3: highlight boost, diffusion filter, lens blur, and the light spread inside the
// film (in-layer scatter and halation). Sizes are micrometres on the film.
#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

#include "film_simulation/film/halation_params.hpp"
#include "film_simulation/stages/shared_settings.hpp"
#include "image_processing/host_frame.hpp"
#include "record/field.hpp"
#include "settings/forms.hpp"
#include "util/result.hpp"

namespace talvane::film_data {
struct Profile;
}

namespace talvane::film_simulation {
class BufferPool;
class Stage;
class StageCache;
struct ReachContext;
}  // namespace talvane::film_simulation

namespace talvane::film_simulation::stages {

// Scatter, halation and the highlight boost; triples are red, green, blue.
struct HalationSettings {
  float scatter_amount = 1.0f;
  float scatter_spatial_scale = 1.0f;
  float halation_amount = 1.0f;
  float halation_spatial_scale = 1.0f;
  std::array<float, 3> scatter_core_um{2.2f, 2.0f, 1.6f};
  std::array<float, 3> scatter_tail_um{9.3f, 9.7f, 9.1f};
  std::array<float, 3> scatter_tail_weight{0.78f, 0.65f, 0.67f};
  float boost_ev = 0.0f;  // stops added at the ceiling level; 0 or less: no boost
  float boost_range = 0.3f;
  float protect_ev = 4.0f;        // protected level 0.184 x 2^protect_ev
  float boost_ceiling_ev = 8.0f;  // ceiling level 0.184 x 2^boost_ceiling_ev
  std::uint32_t halation_n_bounces = 3;
  float halation_bounce_decay = 0.5f;
  bool halation_renormalize = true;

  // The model's parameters.
  operator HalationParams() const {
    return {scatter_amount, scatter_spatial_scale, halation_amount, halation_spatial_scale, scatter_core_um,
            scatter_tail_um, scatter_tail_weight, boost_ev, boost_range, protect_ev, boost_ceiling_ev,
            halation_n_bounces, halation_bounce_decay, halation_renormalize};
  }

  static constexpr json::Form json_form = settings::lenient_form("HalationSettings");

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

struct OpticalSettings {
  static constexpr std::string_view stage_name = "Stage 3: Optical Effects";

  bool enable_lens_blur = false;
  float lens_blur_um = 5.0f;
  bool enable_halation = false;  // scatter and halation both
  HalationSettings halation;
  DiffusionSettings diffusion;
  bool enable_fast_optical = true;
  float film_format_mm = 36.0f;  // width of the film frame

  // No boost (a NaN boost counts as one), no active diffusion filter, no lens blur, no
  // halation.
  bool is_identity() const {
    const bool lens_blur = enable_lens_blur && lens_blur_um > 0.0f;
    return halation.boost_ev == 0.0f && !diffusion.is_active() && !lens_blur && !enable_halation;
  }
  void set_fast(bool fast) { enable_fast_optical = fast; }
  // Lens blur, halation and the diffusion filter off; the highlight boost is per pixel and
  // stays.
  bool drop_spatial() {
    const bool on = enable_lens_blur || enable_halation || diffusion.enabled;
    enable_lens_blur = false;
    enable_halation = false;
    diffusion.enabled = false;
    return on;
  }

  // Pixels of context around an output pixel: 3 sigmas of the widest term of each active
  // effect, added up; 0 for an identity.
  float reach(const ReachContext& frame) const;
  // The coarsest rung grid of the diffusion, scatter and halation mixtures; 1 for an
  // identity.
  std::uint32_t decimation_grid(const ReachContext& frame) const;

  static constexpr json::Form json_form = settings::lenient_form("OpticalSettings");

  template <class V>
  void visit(V& v) {
    using record::field;
    v(field(enable_lens_blur, "enable_lens_blur"));
    v(field(lens_blur_um, "lens_blur_um"));
    v(field(enable_halation, "enable_halation"));
    v(field(halation, "halation"));
    v(field(diffusion, "diffusion"));
    v(field(enable_fast_optical, "enable_fast_optical"));
    v(field(film_format_mm, "film_format_mm"));
  }
};

// The stage's host body: a copy of the exposure, boosted, then through the diffusion
// filter, the lens blur and the scatter and halation, each when active, with scratch
// planes of `pool` (fitted to the exposure's size). Halation needs the film (its
// antihalation kind and use); without one it is an error.
Result<HostFrame> optical_on_host(const OpticalSettings& settings, const film_data::Profile* film,
                                  const HostFrame& exposure, float um_per_pixel, BufferPool& pool);

std::unique_ptr<Stage> make_optical_stage(std::shared_ptr<StageCache> output_cache);

}  // namespace talvane::film_simulation::stages
