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
struct HalationSpread;
struct ReachContext;
}  // namespace talvane::film_simulation

namespace talvane::film_simulation::stages {

// Scatter, halation and the highlight boost, read by the model as they are stored.
using HalationSettings = film_simulation::HalationParams;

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
// antihalation kind and use); without one it is an error. With `keep`, the halation's
// spread is copied into it (apply_halation).
Result<HostFrame> optical_on_host(const OpticalSettings& settings, const film_data::Profile* film,
                                  const HostFrame& exposure, float um_per_pixel, BufferPool& pool,
                                  HalationSpread* keep = nullptr);

std::unique_ptr<Stage> make_optical_stage(std::shared_ptr<StageCache> output_cache);

}  // namespace talvane::film_simulation::stages
