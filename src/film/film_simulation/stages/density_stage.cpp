/*
 * Turns film exposure into dye densities by reading its log10 through the characteristic curves,
 * on the host or on a device. With DIR on, both routes release an inhibitor through the measured
 * curves, spread it, and read the exposure again through corrected curves. The host computes the
 * densities at once, while the device route returns the exposure with a curve step still to run.
 * The device route is taken only when the run has a film and device_curves finds the curves evenly
 * sampled. dir_model and inhibitor_diffusion feed both routes, so a change to either alters host
 * and device results together.
 */
#include "film_simulation/stages/density_stage.hpp"

#include <bit>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "film_data/profile.hpp"
#include "film_simulation/film/blur.hpp"
#include "film_simulation/film/couplers.hpp"
#include "film_simulation/core/buffer_pool.hpp"
#include "film_simulation/core/device.hpp"
#include "film_simulation/core/fingerprint.hpp"
#include "film_simulation/core/run_context.hpp"
#include "film_simulation/core/stage_base.hpp"
#include "util/for_rows.hpp"
#include "util/siphash.hpp"

namespace talvane::film_simulation::stages {

namespace {

bool is_positive(const film_data::Profile& film) { return film.info.type == film_data::ProfileType::Positive; }

// An empty list counts as uniform.
bool all_uniform(const std::vector<Sampled>& curves) {
  for (const Sampled& c : curves)
    if (!c.is_uniform()) return false;
  return true;
}

// The key of the deferred curve read: the film's curves, whether the read is less the
// inhibitor, the settings.
std::uint64_t step_key(const film_data::Profile& film, bool with_dir, const DensitySettings& s) {
  SipHasher13 h;
  h.write_u64(profile_fingerprint(film));
  // The flag separates a measured read from a corrected one, which also takes an inhibitor field.
  h.write_u8(with_dir ? 1 : 0);
  FingerprintWriter w(h);
  w.write(s);
  return h.finish();
}

// The row count of the fork's band means: the first coarse rung's factor of the
// inhibitor's rung plan, 1 when every term stays at full resolution.
std::uint32_t ladder_factor(const std::vector<GaussianTerm>& terms) {
  // No terms means no blur, so the answer is 1 without asking for a plan.
  if (terms.empty()) return 1;
  const RungPlan plan = plan_rungs(terms);
  return plan.rungs.size() > 1 ? static_cast<std::uint32_t>(plan.rungs[1].relative_factor) : 1;
}

// On the device the stage hands on its input with the curve read still to do. The
// inhibitor is released there (or by the fused run before, through the fork, with the
// band means its blur's first decimation starts from), spread by the device's mixture
// blur and saturated where it arrives.
class DensityStage final : public StageBase<DensitySettings> {
 public:
  using StageBase::StageBase;

  // Offers the release to the fused run before this stage. Every nullopt only declines the offer:
  // process_on_device releases the inhibitor itself when no field arrives. The ladder factor comes
  // from the same terms that process_on_device recomputes, which is what lets it check the height
  // of the returned band means.
  std::optional<Fork> fork(const RunContext& run, GpuContext* gpu) override {
    // The takes_device test has to come before the film profile is dereferenced below.
    if (!gpu || !settings_.enable_dir || !takes_device(run)) return std::nullopt;
    const film_data::Profile& film = *run.film_profile;
    const auto curves = device_curves(settings_, film);
    if (!curves) return std::nullopt;
    auto measured = gpu->upload_curve_tables(curves->measured);
    if (!measured) return std::nullopt;
    return Fork{.ladder_factor = ladder_factor(inhibitor_terms(settings_.inhibitor_diffusion(run.um_per_pixel))),
                .curves = std::move(*measured),
                .constants = dir_constants(dir_model(settings_, film))};
  }

 protected:
  using StageBase::process_on_device;

  Result<std::optional<ImagePtr>> process_on_device(const RunContext& run, const ImagePtr& input, GpuContext& gpu,
                                                    std::optional<ReleasedField> released) override {
    // An empty optional declines the device without an error, whereas fail reports one. Missing
    // film and unevenly sampled curves decline; failed uploads and passes are errors.
    if (!takes_device(run)) return std::optional<ImagePtr>{};
    const film_data::Profile& film = *run.film_profile;
    const auto curves = device_curves(settings_, film);
    if (!curves) return std::optional<ImagePtr>{};
    auto exposure = to_device(input, gpu, run.precision);
    if (!exposure) return fail(exposure.error());
    const GpuImage& source = **exposure;
    // With DIR off there is no field to subtract, so the measured curves are read directly at
    // log10 of the exposure.
    if (!settings_.enable_dir) {
      auto measured = gpu.upload_curve_tables(curves->measured);
      if (!measured) return fail(measured.error());
      return std::optional(StageImage::deferred(
          *exposure, Step{CurveStep{std::move(*measured), step_key(film, false, settings_), CurveInput::Log10}}));
    }

    const DirConstants k = dir_constants(dir_model(settings_, film));
    auto corrected = gpu.upload_curve_tables(curves->corrected);
    if (!corrected) return fail(corrected.error());
    // The forked run released the inhibitor of this very frame; without one it is
    // released here.
    std::shared_ptr<const GpuImage> field;
    std::shared_ptr<const GpuImage> banded;
    const std::vector<GaussianTerm> terms = inhibitor_terms(settings_.inhibitor_diffusion(run.um_per_pixel));
    // A forked field is used only if its width, height and precision equal those of the source.
    // Otherwise it is ignored and the release is done again here, which costs a pass but keeps
    // field and exposure aligned pixel for pixel.
    if (released && released->full && released->full->width() == source.width() &&
        released->full->height() == source.height() && released->full->precision() == source.precision()) {
      field = std::move(released->full);
      const std::uint32_t rows = ladder_factor(terms);
      // Band means keep the full width and have one row per group of source rows, rounded up: 1001
      // rows at a factor of 4 give (1001 + 3) / 4 = 251. If the size differs, banded stays null
      // and only the full field goes to the blur.
      if (rows > 1 && released->banded && released->banded->width() == source.width() &&
          released->banded->height() == (source.height() + rows - 1) / rows)
        banded = std::move(released->banded);
    } else {
      // The release reads the measured curves, so they are uploaded only on this path; the
      // corrected ones serve the final read.
      auto measured = gpu.upload_curve_tables(curves->measured);
      if (!measured) return fail(measured.error());
      auto made = gpu.dir_release_fused(source, **measured, k);
      if (!made) return fail(made.error());
      field = std::move(*made);
    }
    // Without terms the inhibitor acts in the pixel that released it. Spreading has to precede
    // dir_receive, which works on the amount that has arrived.
    if (!terms.empty()) {
      auto spread = gpu.blur_mixture_banded(*field, terms, banded.get());
      if (!spread) return fail(spread.error());
      field = std::move(*spread);
    }
    if (k.receives) {
      auto received = gpu.dir_receive(*field, k);
      if (!received) return fail(received.error());
      field = std::move(*received);
    }
    // The step takes over the spread field, while the image handed on is still the exposure, not
    // densities.
    return std::optional(StageImage::deferred(
        *exposure, Step{CurveStep{std::move(*corrected), step_key(film, true, settings_), CurveInput::Log10Less,
                                  std::move(field)}}));
  }

  Result<HostFrame> process_on_host(const RunContext& run, const HostFrame& input) override {
    if (!run.film_profile) return fail(fmt::format("{}: the run carries no film profile", DensitySettings::stage_name));
    const std::shared_ptr<BufferPool> pool = fitted_pool(run, input);
    return density_on_host(settings_, *run.film_profile, input, run.um_per_pixel, run.quality, *pool);
  }
  Result<HostFrame> process_on_host_owned(const RunContext& run, HostFrame&& input) override {
    if (!run.film_profile) return fail(fmt::format("{}: the run carries no film profile", DensitySettings::stage_name));
    const std::shared_ptr<BufferPool> pool = fitted_pool(run, input);
    return density_on_host(settings_, *run.film_profile, std::move(input), run.um_per_pixel, run.quality, *pool);
  }

 private:
  // Scratch planes come from the run's pool when it is fitted to this frame.
  static std::shared_ptr<BufferPool> fitted_pool(const RunContext& run, const HostFrame& input) {
    std::shared_ptr<BufferPool> pool = run.buffer_pool;
    // A missing pool or one of another size is replaced by a fresh one for this call only; the
    // run's own pool is left as it is.
    if (!pool || pool->height() != input.height() || pool->width() != input.width()) {
      pool = std::make_shared<BufferPool>();
      pool->fit(input.height(), input.width(), false);
    }
    return pool;
  }

 private:
  // Whether the device develops these settings: a film to read.
  bool takes_device(const RunContext& run) const { return run.film_profile != nullptr; }
};

}  // namespace

DirModel dir_model(const DensitySettings& s, const film_data::Profile& film) {
  const Matrix3 m = CouplerMatrix::for_profile(film).scaled(s.dir_inhibition_samelayer, s.dir_inhibition_interlayer);
  return DirModel(m, film.data.density_curves, film.data.log_exposure, is_positive(film),
                  {s.dir_saturation_r, s.dir_saturation_g, s.dir_saturation_b},
                  {s.dir_ratio_r, s.dir_ratio_g, s.dir_ratio_b}, s.dir_amount);
}


InhibitorDiffusion DensitySettings::inhibitor_diffusion(float um_per_pixel) const {
  // Both widths go from micrometres to pixels, so at 5 um per pixel 20 um becomes 4 and 200 um
  // becomes 40. The tail weight is a share and is not scaled. um_per_pixel must be above zero.
  return {dir_diffusion_um / um_per_pixel, dir_diffusion_tail_um / um_per_pixel, dir_diffusion_tail_weight,
          TailShape::Full};
}

float DensitySettings::reach(const ReachContext& frame) const {
  if (!enable_dir) return 0.0f;
  float widest = 0.0f;
  for (const GaussianTerm& t : inhibitor_terms(inhibitor_diffusion(frame.um_per_pixel)))
    widest = std::fmax(widest, t.sigma);
  // A widest sigma of 12 pixels gives a reach of 36; with no terms the result is 0.
  return 3.0f * widest;
}

std::uint32_t DensitySettings::decimation_grid(const ReachContext& frame) const {
  if (!enable_dir) return 1;
  const std::vector<GaussianTerm> terms = inhibitor_terms(inhibitor_diffusion(frame.um_per_pixel));
  return terms.empty() ? 1 : rung_grid(terms);
}

namespace {

// The stage's host body: `into` (which may be the exposure itself) becomes the log
// exposure row by row as the first pass reads it, and then the densities.
HostFrame develop_exposure(const DensitySettings& s, const film_data::Profile& film, const HostFrame& exposure,
                           HostFrame& into, float um_per_pixel, bool quality, BufferPool& pool) {
  const auto& axis = film.data.log_exposure;
  const auto& curves = film.data.density_curves;
  if (!s.enable_dir) {
    const DensityCurves curve(axis, curves);
    // Each row is first overwritten with its log exposure and then read through the curves in
    // place. A row depends on no other, so this also holds when both frames are the same storage.
    util::for_rows(exposure.height(), [&](std::size_t y) {
      log_exposure_row(exposure.row(y), into.row(y));
      curve.read_row(into.row(y), into.row(y));
    });
    return std::move(into);
  }
  const DirModel model = dir_model(s, film);
  // The corrected curves derive from the same model that drives the release, so the two passes
  // must share it.
  const DensityCurves corrected(axis, dir_corrected_curves(curves, axis, model));
  // The log exposure, which becomes the result, and two planes that hold the released
  // inhibitor and then its spread.
  std::array<Plane, 2> field{pool.take_plane(), pool.take_plane()};
  // The plain exposure is passed too because the log exposure is filled in during the first pass;
  // until then `into` may hold nothing valid.
  develop_with_couplers(into, field, DensityCurves(axis, curves), corrected, model, s.inhibitor_diffusion(um_per_pixel),
                        !quality, pool, &exposure);
  // The planes go back to the pool so that later work can reuse them.
  for (Plane& p : field) pool.give_temp_2d(std::move(p));
  return std::move(into);
}

}  // namespace

HostFrame density_on_host(const DensitySettings& s, const film_data::Profile& film, const HostFrame& exposure,
                          float um_per_pixel, bool quality, BufferPool& pool) {
  // Uninitialised storage is enough because every row is written before it is read.
  HostFrame out = HostFrame::uninitialised(exposure.width(), exposure.height());
  return develop_exposure(s, film, exposure, out, um_per_pixel, quality, pool);
}

HostFrame density_on_host(const DensitySettings& s, const film_data::Profile& film, HostFrame&& exposure,
                          float um_per_pixel, bool quality, BufferPool& pool) {
  // The same frame is both source and destination, so the caller's exposure is consumed.
  return develop_exposure(s, film, exposure, exposure, um_per_pixel, quality, pool);
}

std::optional<DeviceCurves> device_curves(const DensitySettings& s, const film_data::Profile& film) {
  const auto& axis = film.data.log_exposure;
  const auto& curves = film.data.density_curves;
  DeviceCurves out{sampled_curves(axis, curves, 0, 3), {}};
  // The measured curves are tested first, which spares deriving the corrected set when the device
  // is ruled out anyway.
  if (!all_uniform(out.measured)) return std::nullopt;
  if (s.enable_dir) {
    out.corrected = sampled_curves(axis, dir_corrected_curves(curves, axis, dir_model(s, film)), 0, 3);
    if (!all_uniform(out.corrected)) return std::nullopt;
  }
  return out;
}

std::unique_ptr<Stage> make_density_stage(std::shared_ptr<StageCache> output_cache) {
  return std::make_unique<DensityStage>(std::move(output_cache));
}

}  // namespace talvane::film_simulation::stages
