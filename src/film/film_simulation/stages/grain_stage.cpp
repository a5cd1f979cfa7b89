/*
 * Lays film grain over a density frame and mixes it with the clean frame. A run is first offered
 * to the device; whatever the device path declines goes to the host, where grain is made at full
 * strength and then blended by grain_mix. Two caches serve this: the output cache holds finished
 * frames and the grain cache holds full-strength grain from host runs. Lengths given in
 * micrometres become pixels in grain_params, which the host path, the device path and reach all go
 * through, so the three agree on sizes.
 */
#include "film_simulation/stages/grain_stage.hpp"

#include <algorithm>
#include <bit>
#include <optional>
#include <utility>

#include <fmt/format.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "film_data/profile.hpp"
#include "film_simulation/film/grain.hpp"
#include "film_simulation/core/buffer_pool.hpp"
#include "film_simulation/core/device.hpp"
#include "film_simulation/core/fingerprint.hpp"
#include "film_simulation/core/run_context.hpp"
#include "film_simulation/core/stage_base.hpp"
#include "film_simulation/stages/density_stage.hpp"
#include "util/siphash.hpp"

namespace talvane::film_simulation::stages {

namespace {

// out = input x (1 - mix) + grained x mix, value by value.
HostFrame blend(const HostFrame& input, const HostFrame& grained, float mix) {
  // The frame starts with undefined contents; the loop below fills all 3 x width values of every
  // row, so none of them may be skipped.
  HostFrame out = HostFrame::uninitialised(input.width(), input.height());
  const float keep = 1.0f - mix;
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, input.height()), [&](const tbb::blocked_range<std::size_t>& r) {
    for (std::size_t y = r.begin(); y != r.end(); ++y) {
      const float* q = input.row(y).data();
      const float* g = grained.row(y).data();
      float* o = out.row(y).data();
      // With mix 0.25, a clean 0.8 and a grained 1.2 give 0.8 x 0.75 + 1.2 x 0.25 = 0.9.
      for (std::size_t i = 0; i < 3 * input.width(); ++i) o[i] = q[i] * keep + g[i] * mix;
    }
  });
  return out;
}

// The run's grain parameters, drawn at the frame's place in the picture.
GrainParams placed_grain_params(const RunContext& run, const GrainSettings& s, const film_data::Profile& film) {
  // The origin is set here and not in grain_params, because reach calls that function without any
  // placement at hand.
  GrainParams p = grain_params(s, stock_grain_params(film), run.um_per_pixel);
  p.origin_x = run.placement.x0;
  p.origin_y = run.placement.y0;
  return p;
}

class GrainStage final : public StageBase<GrainSettings> {
 public:
  GrainStage(std::shared_ptr<StageCache> output, std::size_t capacity)
      : StageBase(std::move(output)), grain_(std::make_shared<StageCache>(capacity)) {}

  // A device run consults the output cache, then grains on the device when the model
  // allows it, else on the host. The grain cache is keyed by the upstream key, which
  // names the whole input.
  Result<ImagePtr> process(const RunContext& run, ImagePtr input, std::uint64_t upstream,
                           std::optional<ReleasedField> released) override {
    // The stage has no use for the released field, so it is let go before the heavy work starts.
    released.reset();
    const std::uint64_t key = cache_key(upstream);
    // Three outcomes: an error ends the run, an image is the result, and an empty optional means
    // that the device declined and the host code below takes over.
    auto device = device_path(run, key, [&](GpuContext& gpu) { return on_device(run, input, gpu); });
    if (!device) return fail(device.error());
    if (*device) return **device;
    auto host = to_host(input);
    if (!host) return fail(host.error());
    // A hit here saves the blend as well as the grain; a hit in the grain cache further down still
    // has to be mixed.
    if (auto hit = output_->get(key)) return *hit;
    auto out = output_on_host(run, **host, upstream);
    if (!out) return fail(out.error());
    if (run.keep_outputs) output_->put(key, *out);
    return *out;
  }

  // clear_output_cache leaves the grain, so that a change of the mix alone reuses it.
  void clear_caches() override {
    grain_->clear();
    output_->clear();
  }
  void set_cache_capacity(std::size_t capacity) override {
    output_->set_capacity(capacity);
    grain_->set_capacity(capacity);
  }
  void set_cache_enabled(bool enabled) override {
    output_->set_enabled(enabled);
    grain_->set_enabled(enabled);
  }

 protected:
  // The host body without the grain cache (process above holds the upstream key).
  Result<HostFrame> process_on_host(const RunContext& run, const HostFrame& input) override {
    auto out = output_on_host(run, input, std::nullopt);
    if (!out) return fail(out.error());
    return (*out)->host_frame().clone();
  }

 private:
  Result<ImagePtr> output_on_host(const RunContext& run, const HostFrame& input, std::optional<std::uint64_t> upstream) {
    const GrainSettings& s = settings_;
    // This test comes before the profile check, so a run with the grain switched off succeeds
    // without a film profile, while an active grain without one is an error.
    if (s.is_identity()) return finish(input.clone());
    if (!run.film_profile) return fail(fmt::format("{}: the run carries no film profile", GrainSettings::stage_name));
    const film_data::Profile& film = *run.film_profile;
    auto grained = full_strength_grain(run, input, film, upstream);
    if (!grained) return fail(grained.error());
    if (s.grain_mix >= 1.0f) {
      // At full mix the grain is the output, so the same image is returned without a copy and may
      // sit in both caches.
      if (!half_probe_enabled()) return *grained;
      // finish rounds its frame in place. The grained image may be held by the grain cache, so a
      // clone is rounded and the cached grain stays as it was.
      return finish((*grained)->host_frame().clone());
    }
    return finish(blend(input, (*grained)->host_frame(), s.grain_mix));
  }

  Result<ImagePtr> full_strength_grain(const RunContext& run, const HostFrame& input, const film_data::Profile& film,
                                       std::optional<std::uint64_t> upstream) {
    // Stays empty when the caller has no upstream key; the grain is then neither looked up nor
    // stored, since nothing would tell one input from another.
    std::optional<std::uint64_t> key;
    if (upstream) {
      key = grain_key(*upstream, film, settings_, run.um_per_pixel);
      if (auto hit = grain_->get(*key)) return *hit;
    }
    fmt::print("[Stage 7] Applying grain (Poisson-Binomial model)\n");
    std::shared_ptr<BufferPool> pool = run.buffer_pool;
    // The run's buffer pool is used only when it fits this frame exactly. Otherwise a private pool
    // of the right size is made for this call, and the run's own pool is left alone.
    if (!pool || pool->height() != input.height() || pool->width() != input.width()) {
      pool = std::make_shared<BufferPool>();
      pool->fit(input.height(), input.width(), false);
    }
    auto frame = apply_grain(input, film, placed_grain_params(run, settings_, film), *pool);
    if (!frame) return fail(frame.error());
    ImagePtr grained = StageImage::host(std::move(*frame));
    // A run that keeps no outputs can still read grain from the cache above, but adds none to it.
    if (key && run.keep_outputs) grain_->put(*key, grained);
    return grained;
  }

  // The Gaussian statistics on the device, when the particle model has device tables
  // and its spread is narrow or even; none sends the frame to the host.
  Result<std::optional<ImagePtr>> on_device(const RunContext& run, const ImagePtr& input, GpuContext& gpu) {
    const GrainSettings& s = settings_;
    // Each early return of an empty optional hands the frame to the host. All of them come before
    // to_device, so a declined frame costs no upload on this path.
    if (s.is_identity() || s.grain_statistics != Statistics::Gaussian || !run.film_profile)
      return std::optional<ImagePtr>{};
    const film_data::Profile& film = *run.film_profile;
    const GrainParams params = placed_grain_params(run, s, film);
    auto model = fit_particle_model(film.data.density_curves_layers, params);
    if (!model) return std::optional<ImagePtr>{};
    const auto tables = grain_tables(film, params, *model);
    if (!tables) return std::optional<ImagePtr>{};
    const auto& r = tables->blur_radius;
    // A spread of 8 pixels or more is accepted only when the three channels share one radius: {9,
    // 9, 9} stays on the device, {9, 4, 4} goes to the host, and {7, 4, 4} stays because its
    // widest is below 8.
    if (std::max({r[0], r[1], r[2]}) >= 8.0f && !(r[0] == r[1] && r[1] == r[2])) return std::optional<ImagePtr>{};
    auto clean = to_device(input, gpu, run.precision);
    if (!clean) return fail(clean.error());
    const GrainPassOptions options{.acutance_on = params.acutance_on,
                                   .acutance_radius = params.acutance_px,
                                   .acutance_amount = params.acutance,
                                   .blur_radius = params.blur_px,
                                   .luma_mix = params.luma,
                                   .grain_only = params.texture == Texture::GrainOnly,
                                   .origin = {params.origin_x, params.origin_y}};
    auto grained = gpu.apply_grain_on_device(**clean, *tables, options);
    if (!grained) return fail(grained.error());
    if (s.grain_mix >= 1.0f) return std::optional(StageImage::device(std::move(*grained)));
    const float mix = s.grain_mix;
    // The same mix as blend on the host, with the weights given per channel; mix 0.25 weighs the
    // clean image by 0.75 and the grained one by 0.25. The clean image must therefore still be
    // intact after the grain pass.
    auto blended = gpu.linear_combine(**clean, **grained, {1.0f - mix, 1.0f - mix, 1.0f - mix}, {mix, mix, mix});
    if (!blended) return fail(blended.error());
    return std::optional(StageImage::device(std::move(*blended)));
  }

  // Takes the frame by value because the rounding writes into it; callers pass a frame of their
  // own, never one that a cache holds.
  static ImagePtr finish(HostFrame frame) {
    if (half_probe_enabled()) round_frame_through_half(frame);
    return StageImage::host(std::move(frame));
  }

  // Full-strength grain under grain_key, apart from the output cache, whose entries already have
  // the mix applied.
  std::shared_ptr<StageCache> grain_;
};

}  // namespace

GrainParams grain_params(const GrainSettings& s, const StockGrainParams& stock, float um_per_pixel) {
  GrainParams p;
  p.seed = 0;
  // Micrometres over micrometres a pixel gives pixels: at 2 um a pixel the default acutance size
  // of 4.2 becomes 2.1 pixels and the default blur of 5.34 becomes 2.67. The pitch must be above
  // zero for these lengths to mean anything.
  p.acutance_px = s.grain_acutance_size / um_per_pixel;
  // Needs both a positive strength and a positive radius; with either at zero the pass is off and
  // reach leaves its radius out.
  p.acutance_on = s.grain_acutance > 0.0f && p.acutance_px > 0.0f;
  p.acutance = s.grain_acutance;
  p.pixel_pitch_um = um_per_pixel;
  p.rms_granularity = stock.rms_granularity;
  p.amount = s.grain_amount;
  p.density_min = stock.density_min;
  p.uniformity = stock.uniformity;
  p.sublayer_area = stock.sublayer_area;
  p.particle_size_um = s.grain_particle_size;
  p.blur_px = s.grain_blur / um_per_pixel;
  p.luma = s.grain_luma;
  p.texture = s.grain_texture;
  p.statistics = s.grain_statistics;
  return p;
}

std::optional<DeviceGrainModel> grain_tables(const film_data::Profile& film, const GrainParams& params,
                                             const ParticleModel& model) {
  const auto& curves = film.data.density_curves;
  const auto& layers = film.data.density_curves_layers;
  const std::size_t points = curves.rows, sublayers = layers.dim1;
  // The loops below index both curve tables without further checks, so the shapes are settled
  // here: three channels, one to three sub-layers, and as many samples in the layer table as in
  // the density curves.
  if (points == 0 || curves.cols != 3 || sublayers == 0 || sublayers > 3 || layers.dim0 != points || layers.dim2 != 3)
    return std::nullopt;
  DeviceGrainModel m;
  m.points = points;
  m.sublayers = sublayers;
  // Negating a curve turns its direction round: samples 2.0, 1.0, 0.5 become -2.0, -1.0, -0.5,
  // which rise. The sign is stored with the tables, as a density has to be multiplied by it too
  // before it is compared with xs.
  m.sign = film.info.type == film_data::ProfileType::Positive ? -1.0f : 1.0f;
  m.xs.reserve(3 * points);
  m.ys.reserve(3 * sublayers * points);
  for (std::size_t c = 0; c < 3; ++c) {
    for (std::size_t i = 0; i < points; ++i) m.xs.push_back(m.sign * curves(i, c));
    // Sample i of sub-layer sl in channel c lands at (c x sublayers + sl) x points + i. With 256
    // points and 3 sub-layers, sample 10 of sub-layer 2 in channel 1 is at (3 + 2) x 256 + 10 =
    // 1290.
    for (std::size_t sl = 0; sl < sublayers; ++sl)
      for (std::size_t i = 0; i < points; ++i) m.ys.push_back(layers(i, sl, c));
    for (std::size_t sl = 0; sl < sublayers; ++sl) {
      // The fitted model is indexed by sub-layer first and the device tables by channel first, so
      // the indices swap over in these three lines.
      m.floor[c][sl] = model.floor[sl][c];
      m.ceiling[c][sl] = model.ceiling[sl][c];
      m.inv_particles[c][sl] = 1.0f / model.particles[sl][c];
    }
    m.uniformity[c] = params.uniformity[c];
    m.stream[c] = params.seed + static_cast<std::uint32_t>(c);
    const float radius = params.particle_size_um > 0.0f ? channel_radius_px(model, params, c, sublayers) : 0.0f;
    // Written as a greater-than test, so a NaN radius also ends up as 0, meaning no spread.
    m.blur_radius[c] = radius > 0.1f ? radius : 0.0f;
    m.density_min[c] = params.density_min[c];
  }
  return m;
}

std::uint64_t stock_grain_fingerprint(const StockGrainParams& stock) {
  SipHasher13 h;
  for (const Triple* t : {&stock.rms_granularity, &stock.density_min, &stock.uniformity, &stock.sublayer_area})
    for (float v : *t) {
      const auto bits = std::bit_cast<std::uint32_t>(v);
      // The lowest byte goes first whatever the machine's own byte order, so the fingerprint is
      // the same everywhere: 1.0f, with bits 0x3F800000, is hashed as 00 00 80 3F.
      const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
                                     static_cast<std::uint8_t>(bits >> 16), static_cast<std::uint8_t>(bits >> 24)};
      h.write(bytes, 4);
    }
  return h.finish();
}

std::uint64_t grain_key(std::uint64_t upstream, const film_data::Profile& film, const GrainSettings& s,
                        float um_per_pixel) {
  // The values are hashed as one sequence, so their order is part of the key. A new setting that
  // alters full-strength grain has to be written here as well, or the cache would return grain
  // made under its old value.
  SipHasher13 h;
  FingerprintWriter w(h);
  w.write_u64(upstream);
  w.write_u64(profile_fingerprint(film));
  w.write_u64(stock_grain_fingerprint(stock_grain_params(film)));
  // A constant that tells no two keys apart, though removing it would change the keys.
  w.write_bool(true);
  w.write_f32(s.grain_amount);
  w.write_f32(s.grain_blur);
  w.write_f32(s.grain_acutance_size);
  w.write_f32(s.grain_acutance);
  w.write_f32(s.grain_particle_size);
  w.write(s.grain_statistics);
  w.write(s.grain_texture);
  w.write_f32(s.grain_luma);
  w.write_f32(um_per_pixel);
  return h.finish();
}

float GrainSettings::reach(const ReachContext& frame) const {
  if (is_identity()) return 0.0f;
  // Without a film profile the default stock figures stand in, and the particle spread below
  // counts as 0; the acutance and blur terms need no profile.
  const StockGrainParams stock = frame.film_profile ? stock_grain_params(*frame.film_profile) : StockGrainParams{};
  const GrainParams p = grain_params(*this, stock, frame.um_per_pixel);
  float widest_particle = 0.0f;
  if (frame.film_profile) {
    if (auto model = fit_particle_model(frame.film_profile->data.density_curves_layers, p))
      widest_particle = particle_radius(*model, p, 3).value_or(0.0f);
  }
  const float acutance = p.acutance_on ? 3.0f * p.acutance_px : 0.0f;
  // With the acutance on at 2.1 pixels, a blur of 2.67 and a widest particle radius of 4, the
  // reach is (6.3 + 8.01) + 12 = 26.31 pixels.
  return (acutance + 3.0f * p.blur_px) + 3.0f * widest_particle;
}

// The capacity sizes the stage's own grain cache; the output cache arrives already made.
std::unique_ptr<Stage> make_grain_stage(std::shared_ptr<StageCache> output_cache, std::size_t capacity) {
  return std::make_unique<GrainStage>(std::move(output_cache), capacity);
}

}  // namespace talvane::film_simulation::stages
