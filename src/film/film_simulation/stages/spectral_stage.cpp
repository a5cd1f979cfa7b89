/*
 * Turns linear scene values into film exposures, by the exact spectral computation or by a table
 * baked from it. One request, built from the film profile, the settings and the scene light,
 * drives both: its contents enter the table's key, and the bake runs the same computation on the
 * table's nodes. A table is sought in the shared memory cache, then in the table store, and baked
 * last. Host reads, chain steps and single device passes all obtain it that way, the device ones
 * through a further cache of device tables.
 */
#include "film_simulation/stages/spectral_stage.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "film_data/profile.hpp"
#include "film_simulation/core/fingerprint.hpp"
#include "film_simulation/core/run_context.hpp"
#include "film_simulation/core/stage_base.hpp"
#include "film_simulation/tables/lut3d.hpp"
#include "film_simulation/tables/lut_bake.hpp"
#include "logging/logging.hpp"
#include "spectral/quorvel2025.hpp"
#include "util/table_store.hpp"

namespace talvane::film_simulation::stages {

// Both the key and the computation work from this request, so a new input of the spectral model
// that is added here must also be written in spectral_lut_key, or tables baked with different
// values of it would share a key.
spectral::SpectralRequest spectral_request(const film_data::Profile& film, const SpectralSettings& settings,
                                           const std::optional<std::string>& scene_light) {
  const auto& data = film.data;
  spectral::SpectralRequest request;
  request.log_sensitivity = {data.log_sensitivity.values, data.log_sensitivity.rows, data.log_sensitivity.cols};
  request.wavelengths = data.wavelengths;
  request.working_space = std::string(SpectralSettings::cache_key_space);
  // The film's own reference illuminant stands in when the run names no scene light.
  request.illuminant = scene_light.value_or(film.info.reference_illuminant);
  // A profile without adaptation data leaves both the window and the surface unset, and the
  // adaptation_surface setting then changes nothing in the request.
  if (data.quorvel2025_adaptation) {
    request.window = data.quorvel2025_adaptation->window_params;
    if (settings.adaptation_surface) request.surface = data.quorvel2025_adaptation->surface_params;
  }
  request.input_compression = settings.input_compression == InputCompression::TowardLocus
                                  ? spectral::INPUT_COMPRESSION_TOWARD_LOCUS
                                  : spectral::INPUT_COMPRESSION_OFF;
  return request;
}

namespace {

// Exact exposure, or the baked table read row by row. On a device run the table joins
// the fused chain as a step, or runs as a table pass when the stage runs alone.
class SpectralStage final : public StageBase<SpectralSettings> {
 public:
  SpectralStage(std::shared_ptr<StageCache> output, std::shared_ptr<LutCache> tables, std::size_t capacity)
      : StageBase(std::move(output)), tables_(std::move(tables)), device_tables_(std::make_shared<GpuLutCache>(capacity)) {}

  // No step is given without a device, with the table off, without a film profile or after a
  // failed bake. The error text is dropped here; process_on_host goes through the same checks and
  // the same bake and is the place that reports it.
  std::optional<Step> pointwise(const RunContext& run, GpuContext* gpu) override {
    if (!gpu || !settings_.lut.enabled || !run.film_profile) return std::nullopt;
    const film_data::Profile& film = *run.film_profile;
    auto baked = bake_spectral_lut(*tables_, film, settings_, spectral_request(film, settings_, run.scene_light));
    if (!baked) return std::nullopt;
    // The device cache goes by the same key as the host table. The interpolation is passed beside
    // the key because it belongs to the read and not to the table's contents.
    auto step = table_step(*device_tables_, baked->key, *baked->table, *gpu, settings_.lut.interpolation);
    if (!step) return std::nullopt;
    return std::move(*step);
  }

  // The table caches go with the output cache; the shared one serves every pipeline.
  void clear_caches() override {
    output_->clear();
    tables_->clear();
    device_tables_->clear();
  }
  // The three caches are kept to one capacity. As the host tables are shared, the change also
  // reaches the other holders of that cache.
  void set_cache_capacity(std::size_t capacity) override {
    output_->set_capacity(capacity);
    tables_->set_capacity(capacity);
    device_tables_->set_capacity(capacity);
  }
  void set_cache_enabled(bool enabled) override {
    output_->set_enabled(enabled);
    tables_->set_enabled(enabled);
    device_tables_->set_enabled(enabled);
  }

 protected:
  Result<std::optional<ImagePtr>> process_on_device(const RunContext& run, const ImagePtr& input,
                                                    GpuContext& gpu) override {
    // Building on pointwise makes the stage read the same table whether it runs alone or inside a
    // chain.
    return table_on_device(pointwise(run, &gpu), input, gpu, run.precision);
  }

  Result<HostFrame> process_on_host(const RunContext& run, const HostFrame& input) override {
    return expose(run, input, nullptr);
  }
  // The table is read in place; the exact exposure needs a frame of its own.
  Result<HostFrame> process_on_host_owned(const RunContext& run, HostFrame&& input) override {
    // With the table off, expose would ignore the target it is given and make a new frame, so the
    // base class handles that case.
    if (!settings_.lut.enabled) return StageBase::process_on_host_owned(run, std::move(input));
    return expose(run, input, &input);
  }

 private:
  // A table read goes into `into` when given, which may be the input itself.
  Result<HostFrame> expose(const RunContext& run, const HostFrame& input, HostFrame* into) {
    // pointwise treats a missing profile as no step; on the host it is an error, since neither the
    // exact route nor the bake can work without the film's data.
    if (!run.film_profile) return fail(fmt::format("{}: the run carries no film profile", SpectralSettings::stage_name));
    const film_data::Profile& film = *run.film_profile;
    const spectral::SpectralRequest request = spectral_request(film, settings_, run.scene_light);
    if (!settings_.lut.enabled) {
      HostFrame exposures = HostFrame::uninitialised(input.width(), input.height());
      if (auto done = spectral::spectral_exposure(input.values(), exposures.values(), request); !done)
        return fail(done.error());
      return exposures;
    }
    auto baked = bake_spectral_lut(*tables_, film, settings_, request);
    if (!baked) return fail(baked.error());
    HostFrame fresh;
    return lut_apply_rows(*baked->table, input, output_target(run, input, into, fresh),
                          settings_.lut.interpolation == LutInterpolation::Tetrahedral);
  }

  std::shared_ptr<LutCache> tables_;
  std::shared_ptr<GpuLutCache> device_tables_;
};

}  // namespace

std::unique_ptr<Stage> make_spectral_stage(std::shared_ptr<StageCache> output_cache, std::shared_ptr<LutCache> tables,
                                           std::size_t capacity) {
  return std::make_unique<SpectralStage>(std::move(output_cache), std::move(tables), capacity);
}

}  // namespace talvane::film_simulation::stages

namespace talvane::film_simulation {

namespace {

// The static local is made at the first call and lives until the program ends, so the returned
// reference stays valid and no other static object has to exist before it.
const std::shared_ptr<spdlog::logger>& lut_logger() {
  static const auto logger = logging::logger("talvane::film_simulation::lut");
  return logger;
}

}  // namespace

// The upper end of the spectral table's inputs, linear scene values.
constexpr float SPECTRAL_LUT_MAX = 1000.0f;

// The key also names tables in the store, so the order and width of these writes are part of it: a
// change makes tables stored earlier unreachable. The input bound SPECTRAL_LUT_MAX is not hashed;
// whoever changes it must change the key or the stored kind too, or a table baked for the old
// range could be read with the new one.
std::uint64_t spectral_lut_key(const film_data::Profile& film, const stages::SpectralSettings& settings,
                               const spectral::SpectralRequest& request) {
  SipHasher13 h;
  FingerprintWriter w(h);
  w.write_str(film.info.stock);
  w.write_str(request.working_space);
  w.write_str(request.illuminant);
  h.write_u8(static_cast<std::uint8_t>(settings.input_compression) & 1);
  h.write_u8(static_cast<std::uint8_t>(settings.adaptation_surface) & 1);
  h.write_u8(static_cast<std::uint8_t>(settings.scene_light) & 1);
  h.write_u8(1);  // the table on
  h.write_u8(1);  // tetrahedral: one table serves both reads
  h.write_u8(static_cast<std::uint8_t>(settings.lut.resolution));
  h.write_u8(request.input_compression);
  // Sizes go in ahead of the values so that differently shaped data cannot hash alike: a 2 x 3 and
  // a 3 x 2 matrix holding the same six numbers get different keys.
  w.write_u64(request.log_sensitivity.rows);
  w.write_u64(request.log_sensitivity.columns);
  for (float v : request.log_sensitivity.values) w.write_f32(v);
  w.write_u64(request.wavelengths.size());
  for (float v : request.wavelengths) w.write_f32(v);
  // The presence flag separates an absent window from one whose values happen to match what is
  // written next; the surface below is treated the same way.
  w.write_u64(request.window ? 1 : 0);
  if (request.window)
    for (float v : *request.window) w.write_f32(v);
  w.write_u64(request.surface ? 1 : 0);
  if (request.surface)
    for (const auto& row : *request.surface)
      for (float v : row) w.write_f32(v);
  return h.finish();
}

Result<KeyedTable> bake_spectral_lut(LruCache<std::uint64_t, Lut3D>& cache, const film_data::Profile& film,
                                     const stages::SpectralSettings& settings,
                                     const spectral::SpectralRequest& request) {
  const std::uint64_t key = spectral_lut_key(film, settings, request);
  if (auto hit = cache.get(key)) return KeyedTable{key, *hit};
  const std::uint64_t nodes = stages::lut_nodes(settings.lut.resolution);
  constexpr std::string_view kStoredKind = "spectral-stage";
  // The expected count is three values per node: at Medium, 36 x 36 x 36 x 3 = 139968.
  if (auto stored = load_table(kStoredKind, key, nodes * nodes * nodes * 3)) {
    // Just the values come from the store, so the axis and range are set up again here and must
    // agree with the bake plan below; otherwise the same numbers would be read at the wrong
    // inputs.
    Lut3D table = Lut3D::new_pq(nodes, {0.0f, 0.0f, 0.0f}, {SPECTRAL_LUT_MAX, SPECTRAL_LUT_MAX, SPECTRAL_LUT_MAX});
    table.data = std::move(stored->values);
    lut_logger()->debug("[Stage2 LUT] {}³ LUT read from the table store", nodes);
    auto shared = std::make_shared<const Lut3D>(std::move(table));
    cache.put(key, shared);
    return KeyedTable{key, std::move(shared)};
  }
  const BakePlan plan{.prefix = "[Stage2 LUT]",
                      .bound_name = "max_value",
                      .image_name = "reference image",
                      .computation = "spectral upsampling",
                      .nodes = nodes,
                      .max_input = SPECTRAL_LUT_MAX,
                      .linear_axis = false,
                      .parallel = true};
  // The callback is the same exact computation that the host runs with the table off, so the table
  // samples that route and is no second model to keep in step.
  auto table = bake_lut(plan, [&](const HostFrame& reference) -> Result<HostFrame> {
    HostFrame exposures = HostFrame::uninitialised(reference.width(), reference.height());
    if (auto done = spectral::spectral_exposure(reference.values(), exposures.values(), request); !done)
      return fail(done.error());
    return exposures;
  });
  if (!table) return fail(table.error());
  // A failure to store is logged and no more, because the table in hand still serves this run. The
  // write has to come before the move below, which empties table->data.
  if (auto stored = store_table(kStoredKind, key, 0, table->data); !stored)
    lut_logger()->debug("[Stage2 LUT] the table is not kept: {}", stored.error());
  auto shared = std::make_shared<const Lut3D>(std::move(*table));
  cache.put(key, shared);
  return KeyedTable{key, std::move(shared)};
}

}  // namespace talvane::film_simulation
