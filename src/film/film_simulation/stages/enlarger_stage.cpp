#include "film_simulation/stages/enlarger_stage.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <fmt/format.h>

#include "film_data/profile.hpp"
#include "film_simulation/film/diffusion_filter.hpp"
#include "film_simulation/core/buffer_pool.hpp"
#include "film_simulation/core/fingerprint.hpp"
#include "film_simulation/core/stage_base.hpp"
#include "film_simulation/print/enlarger.hpp"
#include "film_simulation/print/filter_spectra.hpp"
#include "film_simulation/stages/density_stage.hpp"
#include "film_simulation/film/spectral_ops.hpp"
#include "film_simulation/tables/lut3d.hpp"
#include "film_simulation/tables/lut_bake.hpp"
#include "util/siphash.hpp"

namespace talvane::film_simulation::stages {

namespace {

float clamp_cc(float v) { return std::clamp(v, 0.0f, 200.0f); }

std::uint64_t nodes_of(LutResolution r) {
  switch (r) {
    case LutResolution::Small: return 16;
    case LutResolution::Medium: return 36;
    case LutResolution::Large: return 64;
    case LutResolution::Huge: return 121;
  }
  return 36;
}

// The filter transmittances a run prints through, as the key of what they change.
void write_filter_set(FingerprintWriter& w, const RunContext& run) {
  const auto set = filter_set_fingerprint(run.filter_spectra.get());
  w.write_bool(set.has_value());
  if (set) w.write_u64(*set);
}

void write_scene_light(FingerprintWriter& w, const RunContext& run) {
  w.write_u64(run.scene_light ? 1 : 0);
  if (run.scene_light) w.write_str(*run.scene_light);
}

class EnlargerStage final : public StageBase<EnlargerSettings> {
 public:
  EnlargerStage(std::shared_ptr<StageCache> output, std::shared_ptr<LutCache> tables, std::size_t capacity)
      : StageBase(std::move(output)), tables_(std::move(tables)), device_tables_(std::make_shared<GpuLutCache>(capacity)) {}

  // The print on the device: the baked table as a table pass, or the exact print pixel
  // by pixel, then print diffusion of the run's form. A film offset on the table (the
  // host shifts the table's print), a film read directly, and the quality form of print
  // diffusion (or a mixture whose channels want different grids) take the host path.
  // Either path's output is stored under the stage's cache key alone: what else the run
  // prints with (the neutral filter values, the filter set, the scene light, the film
  // offset) enters the run's input key, and so the upstream key.
  Result<std::optional<ImagePtr>> process_on_device(const RunContext& run, const ImagePtr& input,
                                                    GpuContext& gpu) override {
    const bool exact = !settings_.lut.enabled;
    if (run.reads_film || (!exact && !(std::fabs(run.film_offset_ev) <= 0.001f)) || !run.film_profile ||
        !run.paper_profile)
      return std::optional<ImagePtr>{};
    if (run.quality && diffusion_psf(settings_.diffusion, true, run.um_per_pixel)) return std::optional<ImagePtr>{};
    const std::optional<Psf> psf = diffusion_psf(settings_.diffusion, run.quality, run.um_per_pixel);
    if (psf)
      for (std::size_t j = 0; j < psf->terms[0].size(); ++j) {
        const float r = psf->terms[0][j].sigma;
        for (const auto& list : psf->terms)
          if (list.size() != psf->terms[0].size() || (list[j].sigma != r && std::fmax(list[j].sigma, r) >= 8.0f))
            return std::optional<ImagePtr>{};
      }
    const EnlargerConfig config = enlarger_config(settings_, run);
    auto printed = exact ? exact_on_device(config, input, gpu, run.precision) : table_print(config, run, input, gpu);
    // A table pass the device refused leaves the whole print, diffusion included, to the host.
    if (!printed || !*printed || !psf) return printed;
    auto image = to_device(**printed, gpu, run.precision);
    if (!image) return fail(image.error());
    auto diffused = gpu.print_diffusion(**image, ChannelMixture{psf->terms, psf->p_s});
    if (!diffused) return fail(diffused.error());
    return std::optional(StageImage::device(std::move(*diffused)));
  }

  // On a device run the baked table joins the fused chain when it is the whole print:
  // the film is printed, at no film offset (the host shifts for one after the table),
  // without print diffusion.
  std::optional<Step> pointwise(const RunContext& run, GpuContext* gpu) override {
    if (!gpu || run.reads_film || !settings_.lut.enabled || !(std::fabs(run.film_offset_ev) <= 0.001f))
      return std::nullopt;
    if (!run.film_profile || !run.paper_profile) return std::nullopt;
    if (diffusion_psf(settings_.diffusion, run.quality, run.um_per_pixel)) return std::nullopt;
    auto step = print_step(enlarger_config(settings_, run), run, *gpu);
    if (!step) return std::nullopt;
    return std::move(*step);
  }

  // The shared host tables go with the output cache; the device tables keep their
  // capacity, stay enabled, and leave only by eviction.
  void clear_caches() override {
    output_->clear();
    tables_->clear();
  }
  void set_cache_capacity(std::size_t capacity) override {
    output_->set_capacity(capacity);
    tables_->set_capacity(capacity);
  }
  void set_cache_enabled(bool enabled) override {
    output_->set_enabled(enabled);
    tables_->set_enabled(enabled);
  }

 protected:
  Result<HostFrame> process_on_host(const RunContext& run, const HostFrame& input) override {
    if (run.reads_film) return input.clone();
    return print(run, input, nullptr);
  }
  // The table is read in place; the exact print needs a frame of its own.
  Result<HostFrame> process_on_host_owned(const RunContext& run, HostFrame&& input) override {
    if (run.reads_film) return std::move(input);
    if (!settings_.lut.enabled) return StageBase::process_on_host_owned(run, std::move(input));
    return print(run, input, &input);
  }

 private:
  // The print of `input`; a table print is written into `into` when given, which may be
  // the input itself.
  Result<HostFrame> print(const RunContext& run, const HostFrame& input, HostFrame* into) {
    if (!run.film_profile || !run.paper_profile)
      return fail(fmt::format("{}: the run carries no film or paper profile", EnlargerSettings::stage_name));
    const EnlargerConfig config = enlarger_config(settings_, run);
    std::shared_ptr<BufferPool> pool = run.buffer_pool;
    if (!pool || pool->height() != input.height() || pool->width() != input.width()) {
      pool = std::make_shared<BufferPool>();
      pool->fit(input.height(), input.width(), false);
    }
    HostFrame printed;
    if (!settings_.lut.enabled) {
      auto exact = project_print(input, config, *pool, settings_.print_exposure);
      if (!exact) return fail(exact.error());
      printed = std::move(*exact);
    } else {
      auto table = print_table(config, run);
      if (!table) return fail(table.error());
      HostFrame fresh;
      printed = lut_apply_rows(**table, input, output_target(run, input, into, fresh),
                               settings_.lut.interpolation == LutInterpolation::Tetrahedral);
      if (std::fabs(run.film_offset_ev) > 0.001f) shift_for_offset(printed, config);
    }
    return apply_print_diffusion(std::move(printed), settings_.diffusion, run.quality, run.um_per_pixel, *pool);
  }

  // The table's key: the film's curves, the paper, the print filters, the scene light,
  // the neutral values (the preflash filters come from them), the filter set, and the
  // settings with the read switches fixed, so that they never re-bake.
  std::uint64_t table_key(const EnlargerConfig& config, const RunContext& run) const {
    SipHasher13 h;
    FingerprintWriter w(h);
    w.write_u64(profile_fingerprint(*config.film));
    w.write_str(config.paper->info.stock);
    w.write(config.filters);
    write_scene_light(w, run);
    w.write(run.filter_values);
    write_filter_set(w, run);
    EnlargerSettings s = settings_;
    s.lut.enabled = true;
    s.lut.interpolation = LutInterpolation::Tetrahedral;
    w.write(s);
    return h.finish();
  }

  // The print table on the device, by the table key: baked there from the enlarger's
  // spectral model, or, when the device bake fails, the host's table uploaded.
  Result<Step> print_step(const EnlargerConfig& config, const RunContext& run, GpuContext& gpu) {
    const std::uint64_t key = table_key(config, run);
    if (auto hit = device_tables_->get(key)) return Step{TableStep{*hit, key, settings_.lut.interpolation}};
    if (auto baked = bake_on_device(config, gpu)) {
      device_tables_->put(key, *baked);
      return Step{TableStep{std::move(*baked), key, settings_.lut.interpolation}};
    }
    auto table = print_table(config, run);
    if (!table) return fail(table.error());
    return table_step(*device_tables_, key, **table, gpu, settings_.lut.interpolation);
  }

  // What the device integrates: the film's dyes, the filtered lamp, the paper and the
  // mid-grey scale.
  static SpectralBakeInputs spectral_inputs(const film_data::Profile& film, const Enlarger& enlarger) {
    return SpectralBakeInputs{
        .channel_density = film.data.channel_density.values,
        .base_density = std::vector<float>(film.data.base_density.begin(), film.data.base_density.end()),
        .illuminant = std::vector<float>(enlarger.light.begin(), enlarger.light.end()),
        .response = enlarger.sensitivity,
        .base_factor = base_factor(film),
        .scale = enlarger.midgray_factor};
  }

  // The table bake_enlarger_lut makes, made on the device: the same axis and warp, the
  // spectral inputs, preflash and exposure, at a film offset of 0.
  Result<std::shared_ptr<const DeviceLut>> bake_on_device(const EnlargerConfig& config, GpuContext& gpu) const {
    EnlargerConfig at_zero = config;
    at_zero.film_offset_ev = 0.0f;
    auto enlarger = Enlarger::make(at_zero, settings_.print_exposure);
    if (!enlarger) return fail(enlarger.error());
    const std::uint64_t nodes = nodes_of(settings_.lut.resolution);
    const Lut3D header = Lut3D::new_pq(nodes, {0.0f, 0.0f, 0.0f}, {LUT_MAX_DENSITY, LUT_MAX_DENSITY, LUT_MAX_DENSITY});
    return gpu.gpu_bake_spectral_lut(header, lut_axis_pq(nodes, LUT_MAX_DENSITY),
                                     spectral_inputs(*config.film, *enlarger), enlarger->preflash, enlarger->exposure);
  }

  Result<std::optional<ImagePtr>> table_print(const EnlargerConfig& config, const RunContext& run,
                                              const ImagePtr& input, GpuContext& gpu) {
    auto step = print_step(config, run, gpu);
    if (!step) return fail(step.error());
    return table_on_device(*step, input, gpu, run.precision);
  }

  // project_print on the device, at the run's film offset: every pixel's spectral
  // integral, the preflash, the exposure, log10.
  Result<std::optional<ImagePtr>> exact_on_device(const EnlargerConfig& config, const ImagePtr& input,
                                                  GpuContext& gpu, Precision precision) const {
    auto enlarger = Enlarger::make(config, settings_.print_exposure);
    if (!enlarger) return fail(enlarger.error());
    auto dyes = to_device(input, gpu, precision);
    if (!dyes) return fail(dyes.error());
    auto printed =
        gpu.project_print(**dyes, spectral_inputs(*config.film, *enlarger), enlarger->preflash, enlarger->exposure);
    if (!printed) return fail(printed.error());
    return std::optional(StageImage::device(std::move(*printed)));
  }

  Result<std::shared_ptr<const Lut3D>> print_table(const EnlargerConfig& config, const RunContext& run) {
    const std::uint64_t key = table_key(config, run);
    if (auto hit = tables_->get(key)) return *hit;
    const std::uint64_t nodes = nodes_of(settings_.lut.resolution);
    auto baked = stored_or_baked("print-table", key, enlarger_bake_plan(nodes, 4.0f), [&] {
      std::fputs(fmt::format("[Stage 8 LUT] Generating {}³ LUT for {}/{} (one-time)...\n", nodes,
                             config.film->info.name, config.paper->info.name)
                     .c_str(),
                 stdout);
      // Tables are baked at a film offset of 0 and shifted afterwards.
      EnlargerConfig at_zero = config;
      at_zero.film_offset_ev = 0.0f;
      return bake_enlarger_lut(nodes, at_zero, 4.0f, settings_.print_exposure);
    }, !run.keep_outputs);  // a window's renders would write one at every step of a filter
    if (!baked) return fail(baked.error());
    auto table = std::make_shared<const Lut3D>(std::move(*baked));
    tables_->put(key, table);
    return table;
  }

  // log10(a / b): the mid-grey factor at the run's offset over that at offset 0; a factor
  // that cannot be had counts as 1.
  static void shift_for_offset(HostFrame& frame, const EnlargerConfig& config) {
    EnlargerConfig at_zero = config;
    at_zero.film_offset_ev = 0.0f;
    const auto a = midgray_factor(config);
    const auto b = midgray_factor(at_zero);
    const float shift = std::log10(a.value_or(1.0f) / b.value_or(1.0f));
    for (float& v : frame.values()) v += shift;
  }

  std::shared_ptr<LutCache> tables_;
  std::shared_ptr<GpuLutCache> device_tables_;
};

}  // namespace

float EnlargerSettings::reach(const ReachContext& frame) const {
  if (is_identity()) return 0.0f;
  const std::optional<Psf> psf = diffusion_psf(diffusion, frame.quality, frame.um_per_pixel);
  return psf ? psf_reach(*psf) : 0.0f;
}

std::uint32_t EnlargerSettings::decimation_grid(const ReachContext& frame) const {
  if (is_identity()) return 1;
  const std::optional<Psf> psf = diffusion_psf(diffusion, frame.quality, frame.um_per_pixel);
  return psf ? psf_grid(*psf) : 1;
}

EnlargerConfig enlarger_config(const EnlargerSettings& s, const RunContext& run) {
  const auto& neutral = run.filter_values;
  EnlargerConfig c;
  c.scene_light = run.scene_light;
  c.enlarger_illuminant = s.enlarger_illuminant;
  c.filter_spectra = run.filter_spectra;
  c.film = run.film_profile;
  c.paper = run.paper_profile;
  c.filters = {clamp_cc(s.dichroic_y + neutral[0]), clamp_cc(s.dichroic_m + neutral[1]),
               clamp_cc(s.dichroic_c + neutral[2])};
  c.film_offset_ev = run.film_offset_ev;
  c.preflash = s.preflash_exposure > 0.0f;
  c.preflash_exposure = s.preflash_exposure;
  if (c.preflash)
    c.preflash_filters = {clamp_cc(s.preflash_dichroic_y + neutral[0]), clamp_cc(s.preflash_dichroic_m + neutral[1]),
                          clamp_cc(neutral[2])};
  c.normalize = s.print_exposure_factor.normalize;
  c.compensate = s.print_exposure_factor.compensate;
  return c;
}

std::unique_ptr<Stage> make_enlarger_stage(std::shared_ptr<StageCache> output_cache, std::shared_ptr<LutCache> tables,
                                           std::size_t capacity) {
  return std::make_unique<EnlargerStage>(std::move(output_cache), std::move(tables), capacity);
}

}  // namespace talvane::film_simulation::stages
