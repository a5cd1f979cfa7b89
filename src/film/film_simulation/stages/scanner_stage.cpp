/*
 * Converts scanned densities to output colour, either directly or through a baked 3D table, and
 * measures the result when the run asks for a scan analysis. build_scan_params gathers what the
 * run and the settings contribute, a hash of the inputs keys the table, and the table is looked up
 * or baked before it is applied on the device or the host. With a negative inversion the table
 * stops at linear RGB and the remaining steps run on the host. The analysis follows a successful
 * conversion, uses a separate linear table and returns no error to the caller.
 */
#include "film_simulation/stages/scanner_stage.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "film_data/profile.hpp"
#include "film_simulation/core/buffer_pool.hpp"
#include "film_simulation/core/fingerprint.hpp"
#include "film_simulation/core/run_context.hpp"
#include "film_simulation/core/stage_base.hpp"
#include "film_simulation/scan/negative_inversion.hpp"
#include "film_simulation/scan/scan_analysis.hpp"
#include "film_simulation/scan/scanner.hpp"
#include "film_simulation/tables/lut3d.hpp"
#include "film_simulation/tables/lut_bake.hpp"
#include "gamut/srgb_transfer.hpp"
#include "logging/logging.hpp"

namespace talvane::film_simulation::stages {

namespace {

const std::shared_ptr<spdlog::logger>& stage_logger() {
  static const auto logger = logging::logger("talvane::film_simulation::stages::scanner_stage");
  return logger;
}

void write_levels(FingerprintWriter& w, const ScanParams& p) {
  // The presence flag goes first, so missing levels and levels with slope 0 and offset 0 feed the
  // hash differently.
  w.write_u64(p.levels ? 1 : 0);
  if (p.levels) {
    w.write_f32(p.levels->slope);
    w.write_f32(p.levels->offset);
  }
}

void write_gains(FingerprintWriter& w, const ScanParams& p) {
  w.write_u64(p.gains ? 1 : 0);
  if (p.gains)
    for (float g : *p.gains) w.write_f32(g);
}

}  // namespace

// Settings the table does not depend on are written as constants, so changing them reuses a baked
// table. With an inversion the table ends at linear RGB, so the slide exposure, tone and negative
// settings drop out of the key.
std::uint64_t scanner_lut_key_hash(const ScannerSettings& s, const ScanParams& p) {
  const bool inverted = p.inversion != nullptr;
  SipHasher13 h;
  FingerprintWriter w(h);
  w.write_str(p.profile ? std::string_view(p.profile->info.stock) : std::string_view());
  for (float v : {s.slide_exposure_ev, s.tone_pivot_source, s.tone_pivot_offset_ev, s.tone_contrast, s.tone_shoulder,
                  s.tone_toe})
    w.write_f32(inverted ? 0.0f : v);
  w.write_f32(s.reference_black);
  w.write_f32(s.reference_white);
  for (float v : {s.negative_contrast, s.negative_exposure_ev, s.negative_flare}) w.write_f32(inverted ? 0.0f : v);
  // An inverted run keeps just the lowest flag: flags of 7 count as 1 and flags of 6 as 0.
  // convert_on_host passes the full set to compress_gamut after the table.
  w.write_u32(inverted ? (s.gamut.flags() & 1u) : s.gamut.flags());
  // The interpolation is written as a constant because it affects how the table is read, not its
  // nodes, so switching it keeps the key.
  w.write(LutParams{true, s.lut.resolution, LutInterpolation::Tetrahedral});
  w.write_bool(s.correct_black);
  w.write_bool(s.correct_white);
  w.write_bool(inverted ? false : s.negative_shadow_ramp);
  write_levels(w, p);
  // Without this, a plain table whose settings are 0 could share a key with a linear one.
  w.write_bool(inverted);
  write_gains(w, p);
  return h.finish();
}

std::uint64_t linear_scan_lut_key_hash(const ScanParams& p) {
  SipHasher13 h;
  FingerprintWriter w(h);
  w.write_str(p.profile ? std::string_view(p.profile->info.stock) : std::string_view());
  w.write_str(p.illuminant);
  write_levels(w, p);
  write_gains(w, p);
  return h.finish();
}

// A failed bake is not cached, so the next call tries again. The key accepts a null profile but
// the bake dereferences it, so callers check params.profile first.
Result<KeyedTable> get_or_bake_scanner_table(LutCache& tables, const ScannerSettings& settings, const ScanParams& params,
                                             bool keep) {
  const std::uint64_t key = scanner_lut_key_hash(settings, params);
  if (auto hit = tables.get(key)) return KeyedTable{key, *hit};
  const std::uint32_t nodes = lut_nodes(settings.lut.resolution);
  const bool linear = params.inversion != nullptr;
  auto table = stored_or_baked("scanner-table", key, scanner_bake_plan(nodes, linear), [&] {
    stage_logger()->info("baking Stage 10's {}³ table for {}", nodes, params.profile->info.name);
    return bake_scanner_lut(nodes, *params.profile, params, linear);
  }, keep);
  if (!table) return fail(table.error());
  auto shared = std::make_shared<const Lut3D>(std::move(*table));
  tables.put(key, shared);
  return KeyedTable{key, std::move(shared)};
}

// `key` must be linear_scan_lut_key_hash of the same params, since it is not recomputed here. A
// failed bake gives null and a warning instead of an error, which leaves the conversion's own
// result unaffected.
std::shared_ptr<const Lut3D> get_or_bake_linear_scan_table(LutCache& tables, std::uint64_t key,
                                                           const ScanParams& params) {
  if (auto hit = tables.get(key)) return *hit;
  // 36 nodes per axis give 46,656 entries, whatever resolution the settings ask for. The key does
  // not hold this count because it is fixed.
  constexpr std::uint64_t nodes = 36;
  // The key names everything the linear bake reads: the stock, the light, the levels and the gains.
  auto table = stored_or_baked("linear-scan-table", key, scanner_bake_plan(nodes, true), [&] {
    std::fputs(fmt::format("[Scan analysis] Baking {}^3 linear-scan LUT for {}...\n", nodes, params.profile->info.name)
                   .c_str(),
               stdout);
    return bake_scanner_lut(nodes, *params.profile, params, true);
  });
  if (!table) {
    stage_logger()->warn("could not bake the linear-scan table: {}", table.error());
    return nullptr;
  }
  auto shared = std::make_shared<const Lut3D>(std::move(*table));
  tables.put(key, shared);
  return shared;
}

Result<HostFrame> convert_on_host(LutCache& tables, const ScannerSettings& settings, const ScanParams& params,
                                  const HostFrame& densities, BufferPool& pool, HostFrame* into, bool keep) {
  if (!settings.lut.enabled) return scan_convert(densities, *params.profile, params, pool);
  auto baked = get_or_bake_scanner_table(tables, settings, params, keep);
  if (!baked) return fail(baked.error());
  HostFrame out =
      lut_apply_rows(*baked->table, densities, into, settings.lut.interpolation == LutInterpolation::Tetrahedral);
  if (!params.inversion) return out;
  // The table stopped at linear RGB with the gains; the rest runs on its output.
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, out.height()), [&](const tbb::blocked_range<std::size_t>& r) {
    for (std::size_t y = r.begin(); y != r.end(); ++y) params.inversion->apply(out.row(y));
  });
  // The exposure is a factor of two per EV, so 1 gives 2 and -1 gives 0.5. A disabled tone is
  // passed as null.
  if (exposure_tone_applies(params))
    apply_exposure_tone(out, std::exp2(params.exposure_ev), params.tone_enabled ? &params.tone : nullptr);
  compress_gamut(out, settings.gamut.flags());
  return encode_srgb(out);
}

namespace {

// The host paths, and on a device run the baked table as a step of the fused chain, or
// as a table pass when the stage runs alone. A run with a scan-analysis slot is measured
// on the device when both frames are there, else by the host variant of the analysis.
class ScannerStage final : public StageBase<ScannerSettings> {
 public:
  // `capacity` sizes the four caches made here, while the two table caches arrive already built.
  // None of them may be null, because for_each_cache dereferences each one unchecked.
  ScannerStage(std::shared_ptr<StageCache> output, std::shared_ptr<LutCache> tables,
               std::shared_ptr<LutCache> linear_scan_tables, std::size_t capacity)
      : StageBase(std::move(output)),
        tables_(std::move(tables)),
        linear_scan_tables_(std::move(linear_scan_tables)),
        device_tables_(std::make_shared<GpuLutCache>(capacity)),
        device_linear_scan_tables_(std::make_shared<GpuLutCache>(capacity)),
        scan_(std::make_shared<ScanCache>(capacity)),
        scan_luts_(std::make_shared<OutputBlockCache>(capacity)) {}

  bool meters_input() const override { return true; }

  // The table holds the whole conversion only without a negative-inversion calibration.
  std::optional<Step> pointwise(const RunContext& run, GpuContext* gpu) override {
    if (!gpu || !settings_.lut.enabled) return std::nullopt;
    const ScanParams params = build_scan_params(run, settings_);
    if (!params.profile || params.inversion) return std::nullopt;
    auto baked = get_or_bake_scanner_table(*tables_, settings_, params, !run.keep_outputs);
    // A failed bake only declines the step; the host path reports the error if it fails there
    // again.
    if (!baked) return std::nullopt;
    auto step = table_step(*device_tables_, baked->key, *baked->table, *gpu, settings_.lut.interpolation);
    if (!step) return std::nullopt;
    return std::move(*step);
  }

  // The output is cached before the analysis measures it, on every path.
  Result<ImagePtr> process(const RunContext& run, ImagePtr input, std::uint64_t upstream,
                           std::optional<ReleasedField> released) override {
    if (!run.scan_analysis) return StageBase::process(run, std::move(input), upstream, std::move(released));
    // `input` is copied here, not moved as above, because analyse_scan still needs it after the
    // base has run.
    auto out = StageBase::process(run, input, upstream, std::move(released));
    if (out) analyse_scan(run, input, *out, upstream);
    return out;
  }

  // Every cache of the stage goes with the output cache; the two table caches are shared
  // by every pipeline.
  void clear_caches() override {
    output_->clear();
    for_each_cache([](auto& c) { c.clear(); });
  }
  void set_cache_capacity(std::size_t capacity) override {
    output_->set_capacity(capacity);
    // This also resizes the shared table caches, so the capacity set by one pipeline holds for the
    // others too.
    for_each_cache([&](auto& c) { c.set_capacity(capacity); });
  }
  void set_cache_enabled(bool enabled) override {
    output_->set_enabled(enabled);
    for_each_cache([&](auto& c) { c.set_enabled(enabled); });
  }

 protected:
  Result<std::optional<ImagePtr>> process_on_device(const RunContext& run, const ImagePtr& input,
                                                    GpuContext& gpu) override {
    return table_on_device(pointwise(run, &gpu), input, gpu, run.precision);
  }

  Result<HostFrame> process_on_host(const RunContext& run, const HostFrame& input) override {
    return convert(run, input, nullptr);
  }
  Result<HostFrame> process_on_host_owned(const RunContext& run, HostFrame&& input) override {
    // Only the table path can reuse the owned frame as its target, since the direct conversion
    // takes none.
    if (!settings_.lut.enabled) return StageBase::process_on_host_owned(run, std::move(input));
    return convert(run, input, &input);
  }

 private:
  Result<HostFrame> convert(const RunContext& run, const HostFrame& input, HostFrame* into) {
    const ScanParams params = build_scan_params(run, settings_);
    if (!params.profile)
      return fail(fmt::format("{}: the run carries no scanned profile", ScannerSettings::stage_name));
    std::shared_ptr<BufferPool> pool = run.buffer_pool;
    if (!pool) pool = reference_pool(0);
    HostFrame fresh;
    if (settings_.lut.enabled) into = output_target(run, input, into, fresh);
    return convert_on_host(*tables_, settings_, params, input, *pool, into, !run.keep_outputs);
  }

  // The analysis key takes the slide exposure setting; the linear pass scales by the
  // exposure the conversion applies.
  void analyse_scan(const RunContext& run, const ImagePtr& input, const ImagePtr& output, std::uint64_t upstream) {
    const ScanParams params = build_scan_params(run, settings_);
    if (!params.profile) return;
    const std::uint64_t table_key = linear_scan_lut_key_hash(params);
    if (analyse_on_device(run, params, input, output, table_key)) return;
    // The table is wrapped in a callback so that it is looked up or baked only if the host
    // analysis asks for it.
    const ScanAnalysisSources sources{*scan_, *scan_luts_, table_key, [&] {
                                        return get_or_bake_linear_scan_table(*linear_scan_tables_, table_key, params);
                                      }};
    analyse_scan_on_host(*run.scan_analysis, params.inversion.get(), params.exposure_ev, settings_.slide_exposure_ev,
                         input, output, upstream, cache_key(upstream), sources);
  }

  // Counting where the frames are, when both are device images and no inversion runs on
  // the host after the table; any failure leaves the analysis to the host.
  bool analyse_on_device(const RunContext& run, const ScanParams& params, const ImagePtr& input,
                         const ImagePtr& output, std::uint64_t table_key) {
    using Kind = StageImage::Kind;
    if (!run.gpu || params.inversion || input->kind() != Kind::Device || output->kind() != Kind::Device) return false;
    auto* counting = dynamic_cast<DeviceCounting*>(run.gpu.get());
    if (!counting) return false;
    auto table = uploaded_table(
        *device_linear_scan_tables_, table_key,
        [&] { return get_or_bake_linear_scan_table(*linear_scan_tables_, table_key, params); }, *run.gpu);
    if (!table) return false;
    return analyse_scan_on_device(*run.scan_analysis, *run.gpu, *counting, *input->device_image(),
                                  *output->device_image(), **table, params.exposure_ev);
  }

  // The caches have different types, so `f` must be generic. output_ is not visited here, which is
  // why the three callers handle it themselves. A cache added to the class must be added here to
  // be cleared, resized and switched with the rest.
  template <class F>
  void for_each_cache(F&& f) {
    f(*tables_);
    f(*linear_scan_tables_);
    f(*device_tables_);
    f(*device_linear_scan_tables_);
    f(*scan_);
    f(*scan_luts_);
  }

  std::shared_ptr<LutCache> tables_;
  std::shared_ptr<LutCache> linear_scan_tables_;
  std::shared_ptr<GpuLutCache> device_tables_;
  std::shared_ptr<GpuLutCache> device_linear_scan_tables_;
  std::shared_ptr<ScanCache> scan_;
  // The output blocks, luminance then red, green, blue, by the stage's output key.
  using OutputBlockCache = LruCache<std::uint64_t, OutputBlock>;
  std::shared_ptr<OutputBlockCache> scan_luts_;
};

}  // namespace

std::unique_ptr<Stage> make_scanner_stage(std::shared_ptr<StageCache> output_cache, std::shared_ptr<LutCache> tables,
                                          std::shared_ptr<LutCache> linear_scan_tables, std::size_t capacity) {
  return std::make_unique<ScannerStage>(std::move(output_cache), std::move(tables), std::move(linear_scan_tables),
                                        capacity);
}

}  // namespace talvane::film_simulation::stages

namespace talvane::film_simulation {

ToneCurve tone_curve_of(const stages::ScannerSettings& s) {
  ToneCurve tone;
  tone.pivot_x = gamut::srgb_decode(s.tone_pivot_source);
  // The offset scales the pivot by a power of two, held within 0.002 to 0.9: a pivot_x of 0.18
  // becomes 0.36 at 1 EV, while 3 EV would give 1.44 and is held at 0.9.
  tone.pivot_y = std::min(std::max(tone.pivot_x * std::exp2(s.tone_pivot_offset_ev), 0.002f), 0.9f);
  tone.slope = s.tone_contrast;
  tone.shoulder = s.tone_shoulder;
  tone.toe = s.tone_toe;
  return tone;
}

ScanParams build_scan_params(const RunContext& run, const stages::ScannerSettings& s) {
  ScanParams p;
  p.tone = tone_curve_of(s);
  // Shoulder and toe alone do not switch the tone on. With no offset and a slope of 1 it stays off
  // unless the limits move the pivot: a pivot_x of 0.95 gives a pivot_y of 0.9 and turns it on.
  p.tone_enabled = p.tone.pivot_y != p.tone.pivot_x || p.tone.slope != 1.0f;
  // The slide exposure counts only when the run reads a positive film; in other runs a setting of
  // 1 EV still gives 0 here.
  p.exposure_ev = run.reads_film && run.film_is_positive ? s.slide_exposure_ev : 0.0f;
  p.profile = scanned_profile(run);
  p.illuminant = scan_illuminant_name(run);
  p.inversion = run.negative_inversion;
  p.gains = run.scene_light_balance;
  p.levels = run.print_levels;
  p.gamut = s.gamut.flags();
  return p;
}

}  // namespace talvane::film_simulation
