#include "film_simulation/stages/optical_stage.hpp"

#include <algorithm>
#include <array>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "film_data/profile.hpp"
#include "film_simulation/film/blur.hpp"
#include "film_simulation/film/diffusion_filter.hpp"
#include "film_simulation/film/halation.hpp"
#include "film_simulation/film/optical.hpp"
#include "film_simulation/core/buffer_pool.hpp"
#include "film_simulation/core/fingerprint.hpp"
#include "film_simulation/core/run_context.hpp"
#include "film_simulation/core/stage_base.hpp"
#include "util/siphash.hpp"

namespace talvane::film_simulation::stages {

namespace {

bool lens_blur_active(const OpticalSettings& s) { return s.enable_lens_blur && s.lens_blur_um > 0.0f; }

// Reach and grid without a film take the widest halation: a still stock without an
// antihalation layer.
HalationBaseline reach_baseline(const ReachContext& frame) {
  if (frame.film_profile) return stock_halation_baseline(*frame.film_profile);
  const float radius = HALATION_RADIUS_UM[static_cast<std::size_t>(film_data::ProfileUse::Still)];
  return {HALATION_STRENGTH[static_cast<std::size_t>(film_data::Antihalation::No)], {radius, radius, radius}};
}

// The scatter's term list of each channel as the host applies it: none without a
// positive amount, and an empty list for a channel without scatter, so that one such
// channel leaves the others' spread in the plan.
std::array<std::vector<GaussianTerm>, 3> scatter_lists(const HalationSettings& h, bool full_quality, float pitch) {
  std::array<std::vector<GaussianTerm>, 3> lists;
  if (!(h.scatter_amount > 0.0f)) return lists;
  for (std::size_t c = 0; c < 3; ++c)
    if (auto terms = scatter_terms(h, c, full_quality, h.scatter_spatial_scale / pitch)) lists[c] = std::move(*terms);
  return lists;
}

// Frames of at most this many pixels (the window's previews) keep their halation spread.
constexpr std::size_t kSpreadPixels = std::size_t{1} << 20;

class OpticalStage final : public StageBase<OpticalSettings> {
 public:
  using StageBase::StageBase;

  // The host body of a run that keeps its outputs reuses the halation spread of the last
  // such run when only halation_amount changed: the key names the input by the upstream
  // key, every other setting, the stock's halation strengths and radii and the pixel pitch.
  Result<ImagePtr> process(const RunContext& run, ImagePtr input, std::uint64_t upstream,
                           std::optional<ReleasedField> released) override {
    spread_key_.reset();
    if (settings_.enable_halation && run.film_profile && run.keep_outputs && spread_enabled_) {
      OpticalSettings others = settings_;
      others.halation.halation_amount = 0.0f;
      SipHasher13 h;
      FingerprintWriter w(h);
      w.write_u64(settings_cache_key(upstream, others));
      const HalationBaseline baseline = stock_halation_baseline(*run.film_profile);
      for (std::size_t c = 0; c < 3; ++c) {
        w.write_f32(baseline.strength[c]);
        w.write_f32(baseline.radius_um[c]);
      }
      w.write_f32(run.um_per_pixel);
      spread_key_ = h.finish();
    }
    return StageBase::process(run, std::move(input), upstream, std::move(released));
  }

  void clear_caches() override {
    StageBase::clear_caches();
    const std::lock_guard lock(spread_mutex_);
    spread_.reset();
  }
  void set_cache_enabled(bool enabled) override {
    StageBase::set_cache_enabled(enabled);
    const std::lock_guard lock(spread_mutex_);
    spread_enabled_ = enabled;
    if (!enabled) spread_.reset();
  }

  // The boost alone runs as a step of the fused chain.
  std::optional<Step> pointwise(const RunContext&, GpuContext*) override {
    if (has_spatial_effects()) return std::nullopt;
    const HalationSettings& h = settings_.halation;
    const auto curve = boost_curve(h.boost_ev, h.boost_range, h.protect_ev, h.boost_ceiling_ev);
    if (!curve) return std::nullopt;
    return Step{BoostStep{*curve}};
  }

 protected:
  // The boost, and in fast mode the diffusion filter, the lens blur and the halation,
  // on the device; the exact forms, a scatter wider than the device's per-channel grid
  // and a halation without bounces or with uneven radii take the host path.
  Result<std::optional<ImagePtr>> process_on_device(const RunContext& run, const ImagePtr& input,
                                                    GpuContext& gpu) override {
    const HalationSettings& h = settings_.halation;
    const bool boosts = boost_curve(h.boost_ev, h.boost_range, h.protect_ev, h.boost_ceiling_ev).has_value();
    if (!boosts && !has_spatial_effects()) return std::optional<ImagePtr>{};
    const bool fast = settings_.enable_fast_optical;
    const float pitch = run.um_per_pixel;
    std::optional<Psf> psf;
    if (settings_.diffusion.is_active()) {
      psf = diffusion_psf(settings_.diffusion, false, pitch);
      if (!fast || !psf) return std::optional<ImagePtr>{};
    }
    std::optional<ScatterPlan> scatter;
    std::optional<HalationPlan> halo;
    if (settings_.enable_halation) {
      if (!fast || !run.film_profile) return std::optional<ImagePtr>{};
      if (h.scatter_amount > 0.0f) {
        scatter = scatter_plan(h, false, pitch);
        if (!scatter) return std::optional<ImagePtr>{};
        for (const auto& list : scatter->terms)
          for (const GaussianTerm& t : list)
            if (!(t.sigma < 8.0f)) return std::optional<ImagePtr>{};
      }
      halo = halation_plan(h, stock_halation_baseline(*run.film_profile), pitch);
      if (!halo) return std::optional<ImagePtr>{};
    }

    auto image = to_device(input, gpu, run.precision);
    if (!image) return fail(image.error());
    std::shared_ptr<const GpuImage> work = std::move(*image);
    const auto then = [&](Result<std::shared_ptr<const GpuImage>> next) -> Status {
      if (!next) return fail(next.error());
      work = std::move(*next);
      return {};
    };
    // out = (1 - share) x work + share x the blur of work by the mixture.
    const auto mixed = [&](const ChannelMixture& mixture, float share) -> Status {
      auto blurred = gpu.blur_mixture(*work, mixture);
      if (!blurred) return fail(blurred.error());
      return then(gpu.linear_combine(*work, **blurred, {1.0f - share, 1.0f - share, 1.0f - share},
                                     {share, share, share}));
    };
    if (boosts)
      if (auto s = then(gpu.apply_boost(*work, h.boost_ev, h.boost_range, h.protect_ev, h.boost_ceiling_ev)); !s)
        return fail(s.error());
    if (psf)
      if (auto s = mixed(ChannelMixture{psf->terms, psf->p_s}, psf->p_s); !s) return fail(s.error());
    if (lens_blur_active(settings_))
      if (auto s = then(gpu.gpu_gaussian_blur(*work, settings_.lens_blur_um / pitch)); !s) return fail(s.error());
    if (scatter)
      if (auto s = mixed(ChannelMixture{scatter->terms, 0.0f}, h.scatter_amount); !s) return fail(s.error());
    if (halo) {
      auto spread = gpu.blur_mixture_banded(*work, halo->terms, nullptr);
      if (!spread) return fail(spread.error());
      if (auto s = then(gpu.linear_combine(*work, **spread, halo->direct, halo->halo)); !s) return fail(s.error());
    }
    return std::optional(StageImage::device(std::move(work)));
  }

  Result<HostFrame> process_on_host(const RunContext& run, const HostFrame& input) override {
    // Scratch planes come from the run's pool when it is fitted to this frame.
    std::shared_ptr<BufferPool> pool = run.buffer_pool;
    if (!pool || pool->height() != input.height() || pool->width() != input.width()) {
      pool = std::make_shared<BufferPool>();
      pool->fit(input.height(), input.width(), false);
    }
    if (!spread_key_ || input.width() * input.height() > kSpreadPixels)
      return optical_on_host(settings_, run.film_profile.get(), input, run.um_per_pixel, *pool);
    {
      const std::lock_guard lock(spread_mutex_);
      if (spread_ && spread_->key == *spread_key_ && spread_->kept.scattered.width() == input.width() &&
          spread_->kept.scattered.height() == input.height())
        if (auto out = halation_from_spread(spread_->kept, settings_.halation,
                                            stock_halation_baseline(*run.film_profile)))
          return std::move(*out);
    }
    auto fresh = std::make_shared<KeptSpread>();
    fresh->key = *spread_key_;
    auto out = optical_on_host(settings_, run.film_profile.get(), input, run.um_per_pixel, *pool, &fresh->kept);
    if (out) {
      const std::lock_guard lock(spread_mutex_);
      spread_ = std::move(fresh);
    }
    return out;
  }

 private:
  struct KeptSpread {
    std::uint64_t key = 0;
    HalationSpread kept;
  };

  bool has_spatial_effects() const {
    return settings_.diffusion.is_active() || lens_blur_active(settings_) || settings_.enable_halation;
  }

  std::optional<std::uint64_t> spread_key_;  // this run's, when it may keep or reuse a spread
  std::mutex spread_mutex_;
  std::shared_ptr<const KeptSpread> spread_;
  bool spread_enabled_ = true;
};

}  // namespace

float OpticalSettings::reach(const ReachContext& frame) const {
  if (is_identity()) return 0.0f;
  const bool full_quality = !enable_fast_optical;
  const float pitch = frame.um_per_pixel;
  float sum = 0.0f;
  if (const auto psf = diffusion_psf(diffusion, full_quality, pitch)) sum += psf_reach(*psf);
  if (lens_blur_active(*this)) sum += 3.0f * lens_blur_um / pitch;
  if (enable_halation) {
    float widest = 0.0f;
    for (const auto& terms : scatter_lists(halation, full_quality, pitch)) widest = std::max(widest, mixture_reach(terms));
    sum += widest;
    if (const auto plan = halation_plan(halation, reach_baseline(frame), pitch)) sum += mixture_reach(plan->terms);
  }
  return sum;
}

std::uint32_t OpticalSettings::decimation_grid(const ReachContext& frame) const {
  if (is_identity()) return 1;
  const bool full_quality = !enable_fast_optical;
  const float pitch = frame.um_per_pixel;
  std::uint32_t grid = 1;
  if (const auto psf = diffusion_psf(diffusion, full_quality, pitch)) grid = std::max(grid, psf_grid(*psf));
  if (enable_halation) {
    for (const auto& terms : scatter_lists(halation, full_quality, pitch)) grid = std::max(grid, rung_grid(terms));
    if (const auto plan = halation_plan(halation, reach_baseline(frame), pitch))
      grid = std::max(grid, rung_grid(plan->terms));
  }
  return grid;
}

Result<HostFrame> optical_on_host(const OpticalSettings& s, const film_data::Profile* film, const HostFrame& exposure,
                                  float um_per_pixel, BufferPool& pool, HalationSpread* keep) {
  if (s.enable_halation && film == nullptr)
    return fail(fmt::format("{}: the run carries no film profile", OpticalSettings::stage_name));
  const bool fast = s.enable_fast_optical;
  const HalationSettings& h = s.halation;

  HostFrame work = exposure.clone();
  apply_highlight_boost(work, h.boost_ev, h.boost_range, h.protect_ev, h.boost_ceiling_ev);
  if (const auto psf = diffusion_psf(s.diffusion, !fast, um_per_pixel)) {
    ScratchPlanes scratch(pool, fast);
    work = apply_psf(*psf, work, scratch);
  }
  if (lens_blur_active(s)) work = apply_lens_blur(work, pool, s.lens_blur_um, um_per_pixel);
  if (s.enable_halation) {
    ScratchPlanes scratch(pool, fast);
    work = apply_halation(work, h, stock_halation_baseline(*film), !fast, scratch, um_per_pixel, keep);
  }
  return work;
}

std::unique_ptr<Stage> make_optical_stage(std::shared_ptr<StageCache> output_cache) {
  return std::make_unique<OpticalStage>(std::move(output_cache));
}

}  // namespace talvane::film_simulation::stages
