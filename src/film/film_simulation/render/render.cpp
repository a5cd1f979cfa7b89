/*
 * Turns a settings snapshot, an input image and a pair of profiles into a finished render. The
 * render_snapshot functions share render_with, which calls prepare_run to load the snapshot into
 * the pipeline and gather everything the stages need in a RunContext, then hands both to a finish
 * function and cleans up. planned_input_key and caches_hold_run predict, without running, whether
 * the stage caches already hold the result, so they must derive their values the same way as
 * prepare_run. Two process-wide states sit behind mutexes: the remembered scene light names and
 * the GPU context.
 */
#include "film_simulation/render/render.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <tuple>

#include <fmt/format.h>

#include "film_data/profile.hpp"
#include "film_simulation/film/couplers.hpp"
#include "film_simulation/core/buffer_pool.hpp"
#include "film_simulation/core/fingerprint.hpp"
#include "film_simulation/core/stage_cache.hpp"
#include "film_simulation/print/enlarger.hpp"
#include "film_simulation/print/neutral_filters.hpp"
#include "film_simulation/print/print_references.hpp"
#include "film_simulation/render/scene_light.hpp"
#include "film_simulation/scan/autoexposure.hpp"
#include "film_simulation/scan/calibrations.hpp"
#include "film_simulation/scan/negative_inversion.hpp"
#include "film_simulation/stages/density_stage.hpp"
#include "film_simulation/stages/enlarger_stage.hpp"
#include "film_simulation/stages/exposure_stage.hpp"
#include "film_simulation/stages/optical_stage.hpp"
#include "film_simulation/stages/scanner_stage.hpp"
#include "film_simulation/stages/spectral_stage.hpp"
#include "gamut/srgb_transfer.hpp"
#include "spectral/illuminant.hpp"
#include "spectral/white_balance.hpp"
#include "util/assert.hpp"

namespace talvane::film_simulation {

namespace {

using stages::DensitySettings;
using stages::EnlargerSettings;
using stages::ExposureSettings;
using stages::NegativeOutput;
using stages::OpticalSettings;
using stages::ScannerSettings;
using stages::SpectralSettings;

// A copy of the record of type R among the pipeline's stages.
template <class R>
R applied(const Pipeline& pipeline) {
  // The record is returned by value, so a caller's copy does not follow later changes to the
  // stage. prepare_run relies on this when it alters the print exposure after taking its copies.
  const Stage* stage = pipeline.stage_with<R>();
  TALVANE_ASSERT(stage != nullptr, "the pipeline is built by `create_pipeline` and holds one of each");
  return *stage->settings().template get<R>();
}

bool is_positive(const film_data::Profile& profile) { return profile.info.type == film_data::ProfileType::Positive; }

// The neutral development of a paper: every factor 1, no exhaustion.
constexpr stages::Chemistry NEUTRAL_CHEMISTRY{};

// The DIR couplers of the density settings, with the key of the whole record.
struct Couplers {
  DirModel model;
  // Taken over the whole density record, so a change to any setting that the fingerprint covers
  // gives a new key, even one the coupler model does not use.
  std::uint64_t key;
};

// An empty result means the couplers are switched off, and the calibrations then run without them.
std::optional<Couplers> calibration_couplers(const DensitySettings& s, const film_data::Profile& film) {
  if (!s.enable_dir) return std::nullopt;
  return Couplers{stages::dir_model(s, film), fingerprint(s)};
}

float clamp_filter(float v) { return std::clamp(v, 0.0f, 200.0f); }

// The last scene light name given out for each film, paper and enlarger illuminant. Entries are
// replaced but not removed, so the map grows by one per combination used.
struct SceneLightMap {
  std::mutex mutex;
  std::map<std::tuple<std::string, std::string, std::string>, std::string, std::less<>> names;
};

SceneLightMap& scene_lights() {
  static SceneLightMap map;
  return map;
}

// `filled` is separate from `gpu` because a null context is a valid final answer: it records that
// the question was settled, so the factory is not tried again.
struct GpuSlot {
  std::mutex mutex;
  bool filled = false;
  std::shared_ptr<GpuContext> gpu;
  std::function<std::shared_ptr<GpuContext>()> factory;
};

GpuSlot& gpu_slot() {
  static GpuSlot slot;
  return slot;
}

// The frame size behind a host, device or deferred input.
std::pair<std::size_t, std::size_t> input_size(const StageImage& input) { return {input.height(), input.width()}; }

}  // namespace

// Returns the label for this temperature, or, while `hold` is set, the label last given out for
// the same film, paper and enlarger illuminant. If 5000 K was stored and the temperature moves to
// 5600 K, a held call still answers with the 5000 K label; the first call without hold replaces
// it. A held call with nothing stored falls through and stores its own label.
std::string scene_light_name(bool hold, std::string_view film, std::string_view paper, float temperature_k,
                             std::string_view enlarger_illuminant) {
  std::string label = spectral::temperature_label(temperature_k);
  SceneLightMap& map = scene_lights();
  std::lock_guard lock(map.mutex);
  auto key = std::make_tuple(std::string(film), std::string(paper), std::string(enlarger_illuminant));
  auto it = map.names.find(key);
  if (hold && it != map.names.end()) return it->second;
  map.names.insert_or_assign(std::move(key), label);
  return label;
}

// A profile whose viewing illuminant cannot be parsed falls back to D50, so callers get a name in
// either case.
std::string viewing_illuminant_name(const film_data::Profile& profile) {
  if (spectral::Illuminant::parse(profile.info.viewing_illuminant)) return profile.info.viewing_illuminant;
  return "D50";
}

// The first settled context wins. A later call is ignored, also when process_gpu_context has
// already filled the slot or when the first context was null.
void install_gpu_context(std::shared_ptr<GpuContext> gpu) {
  GpuSlot& slot = gpu_slot();
  std::lock_guard lock(slot.mutex);
  if (slot.filled) return;
  slot.gpu = std::move(gpu);
  slot.filled = true;
}

// Takes effect only if process_gpu_context has not yet filled the slot; after that the new factory
// is stored but not called.
void set_headless_gpu_factory(std::function<std::shared_ptr<GpuContext>()> factory) {
  GpuSlot& slot = gpu_slot();
  std::lock_guard lock(slot.mutex);
  slot.factory = std::move(factory);
}

// Reads the slot without filling it, so null can mean either that nothing has been settled yet or
// that there is no GPU.
std::shared_ptr<GpuContext> filled_gpu_context() {
  GpuSlot& slot = gpu_slot();
  std::lock_guard lock(slot.mutex);
  return slot.gpu;
}

// The factory runs under the slot's lock, at most once. Other threads wait for its result, and the
// factory must not call back into the functions that use this slot, since the mutex is not
// recursive.
std::shared_ptr<GpuContext> process_gpu_context() {
  GpuSlot& slot = gpu_slot();
  std::lock_guard lock(slot.mutex);
  if (!slot.filled) {
    if (slot.factory) slot.gpu = slot.factory();
    slot.filled = true;
  }
  return slot.gpu;
}

namespace {

// A request that names no picture size renders its input as the whole picture.
Placement run_placement(const RenderRequest& request, std::uint64_t width, std::uint64_t height) {
  // Both dimensions must be set; if either is zero the whole placement is dropped, offsets
  // included.
  if (request.placement.full_width != 0 && request.placement.full_height != 0) return request.placement;
  return {static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), 0, 0};
}

// The gains of the temperature and tint are multiplied by the manual channel factors. A gain of
// 1.25 with a factor of 0.8 leaves the channel at 1.
std::array<float, 3> run_channel_gains(const settings::RenderParams& params) {
  const auto& wb = params.white_balance;
  const spectral::Vec3 gains = spectral::gains_from_temperature_tint(wb.temperature_k, wb.tint);
  return {gains[0] * wb.red, gains[1] * wb.green, gains[2] * wb.blue};
}

// Exposure is measured on the request's metering frame, not on the input being rendered, so a part
// of a picture can be exposed like the whole. Without that frame, or with automatic exposure off,
// the correction is 0 EV.
float run_auto_exposure(const ExposureSettings& exposure, const RenderRequest& request,
                        const std::array<float, 3>& gains) {
  return exposure.enable_auto && request.metering ? compute_autoexposure(*request.metering, exposure.auto_method, gains)
                                                  : 0.0f;
}

}  // namespace

// Prepares the pipeline as well as the returned context: it overwrites the stage settings, may
// scale the enlarger's exposure, and sets up the caches and the pool. The order matters. The
// settings go in first, since everything after reads them back from the stages, and the neutral
// filters must be known before the print's reference levels can be measured. An error return
// leaves the pipeline with the settings already changed.
Result<RunContext> prepare_run(Pipeline& pipeline, const RenderRequest& request, const StageImage& input,
                               const ProfilePtr& film_in, const ProfilePtr& paper_in,
                               const std::shared_ptr<const FilterSpectra>& filters,
                               const std::shared_ptr<BufferPool>& pool) {
  const auto& params = request.params;
  // input_size gives the height first, so the names here must stay in that order.
  const auto [height, width] = input_size(input);

  const SettingsList& snapshot = request.snapshot.records();
  // Records and stages are matched by index, so the snapshot needs one record per stage in the
  // pipeline's own order.
  TALVANE_ASSERT(pipeline.stages.size() == snapshot.size(), "settings snapshot does not cover this pipeline");
  for (std::size_t i = 0; i < snapshot.size(); ++i) pipeline.stages[i]->set_settings(*snapshot[i]);

  const auto exposure = applied<ExposureSettings>(pipeline);
  const auto optical = applied<OpticalSettings>(pipeline);
  const auto enlarger = applied<EnlargerSettings>(pipeline);
  const auto spectral = applied<SpectralSettings>(pipeline);
  const auto scanner = applied<ScannerSettings>(pipeline);
  const auto density = applied<DensitySettings>(pipeline);

  const float temperature_k = params.white_balance.temperature_k;
  std::optional<std::string> scene_light;
  // The name stays empty without a scene light, and the branches below use that as their test.
  // Asking for it also updates the remembered name, so it is done once per run.
  if (spectral.scene_light)
    scene_light = scene_light_name(request.hold_scene_light, film_in->info.stock, paper_in->info.stock, temperature_k,
                                   enlarger.enlarger_illuminant);

  // Chemistry applies to the film alone; the paper is developed with neutral factors. From here on
  // the developed profiles are used, not the ones passed in.
  auto film = std::make_shared<const film_data::Profile>(developed_profile(*film_in, density.chemistry));
  auto paper = std::make_shared<const film_data::Profile>(developed_profile(*paper_in, NEUTRAL_CHEMISTRY));
  const bool film_positive = is_positive(*film);

  const Placement placement = run_placement(request, width, height);
  const std::uint32_t longer = std::max(placement.full_width, placement.full_height);

  RunContext run;
  const bool printed = enlarger.route == NegativeOutput::Print;
  // Only a negative printed under a scene light needs filters worked out for that light. In the
  // other cases the stored table supplies them, and slide film or a scanned negative is marked as
  // being read directly.
  if (film_positive || !printed || !scene_light) {
    run.filter_values = lookup_neutral_filters(paper->info.stock, enlarger.enlarger_illuminant, film->info.stock);
    run.reads_film = film_positive || !printed;
  } else {
    run.filter_values =
        scene_light_filters(*film, *paper, temperature_k, enlarger.enlarger_illuminant, *scene_light);
    run.reads_film = false;
  }

  TALVANE_ASSERT(film->info.stock == params.film_stock, "this render's film profile is not the film its parameters name");
  TALVANE_ASSERT(paper->info.stock == params.paper_stock,
                 "this render's paper profile is not the paper its parameters name");

  // Slide film is already positive, so it gets no inversion even when the route asks for one.
  // `dir` points into the local `couplers`, which therefore has to outlive the calibration call.
  if (enlarger.route == NegativeOutput::ScanInverted && !film_positive) {
    const std::string illuminant = viewing_illuminant_name(*film);
    const auto couplers = calibration_couplers(density, *film);
    std::optional<CalibrationCouplers> dir;
    if (couplers) dir = CalibrationCouplers{&couplers->model, couplers->key};
    auto inversion = calibrate_negative_inversion(
        *film, illuminant, scene_light, spectral.adaptation_surface, spectral.input_compression, dir,
        NegativeInversionSettings{scanner.negative_contrast, scanner.negative_exposure_ev,
                                  scanner.negative_shadow_ramp, scanner.negative_flare});
    if (!inversion) return fail(inversion.error());
    run.negative_inversion = std::make_shared<const NegativeInversion>(std::move(*inversion));
  }

  // Slide film has no enlarger filters to absorb the colour of the light, so it gets a gain per
  // channel: the mid-grey scan under its reference light divided by the scan under the scene
  // light. Scans of (0.18, 0.18, 0.18) and (0.20, 0.18, 0.12) give (0.9, 1.0, 1.5). When the scene
  // light is the reference illuminant there is nothing to balance.
  if (scene_light && film_positive && *scene_light != film->info.reference_illuminant) {
    const std::string illuminant = viewing_illuminant_name(*film);
    const auto couplers = calibration_couplers(density, *film);
    const DirModel* dir = couplers ? &couplers->model : nullptr;
    auto lit =
        midgray_scan(*film, illuminant, *scene_light, spectral.adaptation_surface, spectral.input_compression, dir);
    if (!lit) return fail(lit.error());
    auto reference = midgray_scan(*film, illuminant, std::nullopt, spectral.adaptation_surface,
                                  spectral.input_compression, dir);
    if (!reference) return fail(reference.error());
    run.scene_light_balance = std::array<float, 3>{(*reference)[0] / (*lit)[0], (*reference)[1] / (*lit)[1],
                                                   (*reference)[2] / (*lit)[2]};
  }

  // The reference levels are measured on the same projection as the print, so filters, film
  // offset, preflash and exposure normalisation are all copied from the settings of this run.
  if (printed && (scanner.correct_black || scanner.correct_white)) {
    EnlargerConfig projection;
    projection.scene_light = scene_light;
    projection.enlarger_illuminant = enlarger.enlarger_illuminant;
    projection.filter_spectra = filters;
    projection.film = film;
    projection.paper = paper;
    // The user's setting is an offset from the neutral filter, and the sum is held to the range:
    // 180 neutral plus 30 gives 200.
    projection.filters = {clamp_filter(enlarger.dichroic_y + run.filter_values[0]),
                          clamp_filter(enlarger.dichroic_m + run.filter_values[1]),
                          clamp_filter(enlarger.dichroic_c + run.filter_values[2])};
    projection.film_offset_ev = exposure.film_offset_ev;
    projection.preflash = enlarger.preflash_exposure > 0.0f;
    projection.preflash_exposure = enlarger.preflash_exposure;
    // The preflash has its own yellow and magenta offsets but none for cyan, which stays at the
    // neutral value.
    if (projection.preflash)
      projection.preflash_filters = {clamp_filter(enlarger.preflash_dichroic_y + run.filter_values[0]),
                                     clamp_filter(enlarger.preflash_dichroic_m + run.filter_values[1]),
                                     clamp_filter(run.filter_values[2])};
    projection.normalize = enlarger.print_exposure_factor.normalize;
    projection.compensate = enlarger.print_exposure_factor.compensate;
    const film_data::Profile& medium = film_positive ? *film : *paper;
    auto levels = print_reference_levels(projection, medium.info.viewing_illuminant);
    if (!levels) return fail(levels.error());
    const float yb = levels->black;
    const float yw = levels->white;
    // An end that is not corrected takes its measured luminance as its target, so the line leaves
    // that end where it is while moving the other.
    const float black = scanner.correct_black ? gamut::srgb_decode(scanner.reference_black) : yb;
    const float white = scanner.correct_white ? gamut::srgb_decode(scanner.reference_white) : yw;
    // The line maps measured black and white to their targets. Measured levels of 0.02 and 0.82
    // with targets 0 and 1 give a slope of 1.25 and an offset of -0.025. The small term keeps the
    // division finite when both levels are equal.
    const float slope = (white - black) / ((yw - yb) + 1e-10f);
    const float offset = black - yb * slope;
    run.print_levels = PrintLevels{slope, offset};
    const float f = midgray_exposure_factor(*paper, slope, offset);
    Stage* enlarger_stage = pipeline.stage_with<EnlargerSettings>();
    TALVANE_ASSERT(enlarger_stage != nullptr, "the pipeline holds one enlarger");
    // Changes the stage's own record, after the copies above were taken. The factor does not build
    // up over several runs because the next one starts by loading its snapshot into the stages
    // again.
    enlarger_stage->settings_mut().get<EnlargerSettings>()->print_exposure *= f;
  }

  const bool caching = params.performance.enable_cache;
  const bool pooling = params.performance.enable_buffer_pooling;
  pool->fit(height, width, pooling);
  for (auto& s : pipeline.stages) s->set_cache_enabled(caching);
  // Drops what earlier runs with caching left behind, before this run starts.
  if (!caching) pipeline.clear_caches();

  run.channel_gains = run_channel_gains(params);
  run.auto_exposure_ev = run_auto_exposure(exposure, request, run.channel_gains);

  run.film_stock = params.film_stock;
  run.paper_stock = params.paper_stock;
  run.film_profile = film;
  run.paper_profile = paper;
  run.scene_light = scene_light;
  run.filter_spectra = filters;
  run.buffer_pool = pool;
  run.buffer_pooling = pooling;
  run.cache_enabled = caching;
  run.keep_outputs = request.keep_outputs;
  // The context is requested only when the GPU is enabled, so a run on the CPU does not trigger
  // the factory.
  run.gpu = params.performance.gpu ? process_gpu_context() : nullptr;
  run.precision = request.precision;
  run.placement = placement;
  run.film_offset_ev = exposure.film_offset_ev;
  // Uses the longer side of the full picture, not of the input, so a tile has the same scale as
  // the whole: 35 mm over 7000 pixels is 5 µm per pixel.
  run.um_per_pixel = optical.film_format_mm * 1000.0f / static_cast<float>(longer);
  run.quality = !optical.enable_fast_optical;
  run.film_is_positive = film_positive;
  run.scan_analysis = request.scan_analysis;
  run.hdr_grid = request.hdr_grid;
  run.hdr_grid_sink = request.hdr_grid_sink;
  run.pick = request.pick;
  run.mask = request.mask;
  run.frame_timestamps = request.frame_timestamps;
  run.cancel = request.cancel;
  run.progress = request.progress;
  return run;
}

// Computes the key a run would start its caches with, or nothing when that cannot be known without
// running. It goes through the same helpers as prepare_run for placement, gains and exposure; a
// change to how the run derives one of these must reach both, or the predicted key stops matching.
std::optional<std::uint64_t> planned_input_key(const RenderRequest& request, const StageImage& input,
                                               const std::shared_ptr<const FilterSpectra>& filters) {
  const SettingsList& records = request.snapshot.records();
  const auto* exposure = find_settings<ExposureSettings>(records);
  const auto* enlarger = find_settings<EnlargerSettings>(records);
  const auto* spectral = find_settings<SpectralSettings>(records);
  const auto* scanner = find_settings<ScannerSettings>(records);
  if (!exposure || !enlarger || !spectral || !scanner || !request.film_profile || !request.paper_profile)
    return std::nullopt;
  // The run names and balances the scene light, and measures the print's black and white
  // levels (which change the enlarger's print exposure), remembering what it found.
  if (spectral->scene_light) return std::nullopt;
  if (enlarger->route == NegativeOutput::Print && (scanner->correct_black || scanner->correct_white))
    return std::nullopt;

  const auto& params = request.params;
  const auto [height, width] = input_size(input);
  RunContext run;
  run.placement = run_placement(request, width, height);
  run.channel_gains = run_channel_gains(params);
  run.auto_exposure_ev = run_auto_exposure(*exposure, request, run.channel_gains);
  run.film_stock = params.film_stock;
  run.paper_stock = params.paper_stock;
  // Looks up by the stock names in the parameters, whereas the run uses those of the profiles.
  // prepare_run asserts that they are equal, so both find the same filters.
  run.filter_values = lookup_neutral_filters(params.paper_stock, enlarger->enlarger_illuminant, params.film_stock);
  run.filter_spectra = filters;
  run.hdr_grid = request.hdr_grid;
  return run_input_key(run, input);
}

// True only if the cache of every stage that does work already holds its output for this request.
// The caches must be in the same order as the snapshot's records. A false answer is the cautious
// one: it is also given when no key can be planned.
bool caches_hold_run(const RenderRequest& request, const StageImage& input,
                     const std::shared_ptr<const FilterSpectra>& filters,
                     std::span<const std::shared_ptr<StageCache>> caches) {
  const SettingsList& records = request.snapshot.records();
  if (caches.size() != records.size() || !request.params.performance.enable_cache || !request.keep_outputs)
    return false;
  const auto key = planned_input_key(request, input, filters);
  if (!key) return false;
  std::uint64_t k = *key;
  for (std::size_t i = 0; i < records.size(); ++i) {
    // Each key is built from the one before, so a changed setting alters the keys of its own stage
    // and those after it. Identity stages still pass the key on but need no cached output, and a
    // null cache counts as a miss.
    k = records[i]->cache_key(k);
    if (!records[i]->is_identity() && !(caches[i] && caches[i]->contains(k))) return false;
  }
  return true;
}

namespace {

// The finish, then the clean-up that a successful run gets when caching or pooling is
// off.
template <class Finish>
auto render_with(Pipeline& pipeline, const RenderRequest& request, ImagePtr input, const ProfilePtr& film,
                 const ProfilePtr& paper, const std::shared_ptr<const FilterSpectra>& filters,
                 const std::shared_ptr<BufferPool>& pool, Finish finish)
    -> decltype(finish(pipeline, std::declval<const RunContext&>(), std::move(input))) {
  // The input is passed beside the request because the caller may have moved it out of there.
  // prepare_run only looks at it; `finish` then takes over the reference.
  auto run = prepare_run(pipeline, request, *input, film, paper, filters, pool);
  if (!run) return fail(run.error());
  auto output = finish(pipeline, *run, std::move(input));
  // After a failure the caches and the pool keep their contents; the clean-up below is skipped.
  if (!output) return output;
  if (!request.params.performance.enable_cache) pipeline.clear_caches();
  if (!request.params.performance.enable_buffer_pooling) pool->clear();
  return output;
}

}  // namespace

Result<HostFrame> render_snapshot_float(Pipeline& pipeline, const RenderRequest& request, const ProfilePtr& film,
                                        const ProfilePtr& paper, const std::shared_ptr<const FilterSpectra>& filters,
                                        const std::shared_ptr<BufferPool>& pool) {
  return render_with(pipeline, request, request.input, film, paper, filters, pool, finish_float);
}

Result<FrameBytes> render_snapshot_bytes(Pipeline& pipeline, const RenderRequest& request, const ProfilePtr& film,
                                         const ProfilePtr& paper, const std::shared_ptr<const FilterSpectra>& filters,
                                         const std::shared_ptr<BufferPool>& pool) {
  return render_with(pipeline, request, request.input, film, paper, filters, pool, finish_bytes);
}

Result<FrameBytes> render_snapshot_bytes(Pipeline& pipeline, RenderRequest&& request, const ProfilePtr& film,
                                         const ProfilePtr& paper, const std::shared_ptr<const FilterSpectra>& filters,
                                         const std::shared_ptr<BufferPool>& pool) {
  // Moving the input out leaves the request without a reference, so the image can be freed during
  // the run if no one else holds it. The rest of the request is still read afterwards.
  ImagePtr input = std::move(request.input);
  return render_with(pipeline, request, std::move(input), film, paper, filters, pool, finish_bytes);
}

Result<TextureOutput> render_snapshot_texture(Pipeline& pipeline, const RenderRequest& request,
                                              const ProfilePtr& film, const ProfilePtr& paper,
                                              const std::shared_ptr<const FilterSpectra>& filters,
                                              const std::shared_ptr<BufferPool>& pool) {
  return render_with(pipeline, request, request.input, film, paper, filters, pool, finish_texture);
}

}  // namespace talvane::film_simulation
