// The viewport's renders: the sources and extents they start from, the tests that decide
// each frame whether the context render (first worker: the whole picture, draft) or the
// working render (second worker: what the view needs, clean) is due, the requests, and
// what a result puts on screen.
#include "app/viewport_workers.hpp"

#include <bit>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <fmt/format.h>

#include "app/input_queries.hpp"
#include "app/overlay_refresh.hpp"
#include "app/preset_dock_state.hpp"
#include "film_data/profile.hpp"
#include "film_simulation/core/device.hpp"
#include "film_simulation/core/stage_cache.hpp"
#include "film_simulation/render/render.hpp"
#include "film_simulation/stages/colorize_stage.hpp"
#include "film_simulation/stages/hdr_stage.hpp"
#include "film_simulation/stages/selective_stage.hpp"
#include "film_simulation/stages/spectral_stage.hpp"
#include "image_processing/resize.hpp"
#include "logging/logging.hpp"

namespace talvane::app {

namespace {

namespace st = film_simulation::stages;
using settings::ResolutionMode;

// Log lines of finished renders and of the render sources.
const std::shared_ptr<spdlog::logger>& render_log() {
  // A function-local static: the logger is made at the first log line, not during static
  // initialisation.
  static const auto logger = logging::logger("talvane");
  return logger;
}
const std::shared_ptr<spdlog::logger>& app_log() {
  static const auto logger = logging::logger("talvane::app");
  return logger;
}

// 256 MiB for tiles outside the current plan; planned tiles do not count. A 2048 x 2048 tile with
// its mipmaps takes 22369620 bytes, so twelve such tiles fit and a thirteenth pushes the oldest
// out.
constexpr std::uint64_t kTileBudget = 256ull << 20;
// Sizes asked of the band analysis, compared with its longer side. An analysis of 288 satisfies
// the context render, but the working render still asks for 768.
constexpr std::size_t kContextBandSize = 288;
constexpr std::size_t kWorkingBandSize = 768;

// What the process's device pools keep for reuse; 0 without a device.
std::uint64_t gpu_pool_bytes() {
  const auto gpu = fs::filled_gpu_context();
  return gpu ? gpu->pool_held_bytes() : 0;
}

fs::Precision precision_of(settings::Precision p) {
  return p == settings::Precision::Full ? fs::Precision::Full : fs::Precision::Half;
}

// The pages that freed small blocks leave inside the allocator's heaps go back to the
// system; what renders free there otherwise stays resident.
void return_free_heap() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

bool has_bands(const fs::SettingsList& stages) {
  const auto* selective = fs::find_settings<st::SelectiveSettings>(stages);
  const auto* colorize = fs::find_settings<st::ColorizeSettings>(stages);
  return (selective && !selective->bands.empty()) || (colorize && !colorize->bands.empty());
}

const st::HdrSettings* active_hdr(const fs::SettingsList& stages) {
  const auto* hdr = fs::find_settings<st::HdrSettings>(stages);
  // A mix of zero or NaN counts as off. The pointer reaches into `stages` and is good for as long
  // as that list stays unchanged.
  return hdr && hdr->enabled && hdr->mix > 0.0f ? hdr : nullptr;
}

HdrKey hdr_key(const st::HdrSettings& hdr) {
  // Values are brought into range first, so settings that differ beyond a limit share a key: a
  // shadow lift of -0.2 and one of 0 are equal, and a `width_ev` of 0.01 becomes 0.001 instead of
  // 0.000625. Zero levels count as one.
  auto at_least_zero = [](float v) { return v < 0.0f ? 0.0f : v; };  // NaN stays
  return {std::max<std::uint64_t>(hdr.levels, 1),
          {at_least_zero(hdr.shadow_lift), at_least_zero(hdr.highlight_recovery),
           std::max(hdr.width_ev * 0.0625f, 0.001f), std::clamp(hdr.local_contrast, 0.0f, 1.0f)}};
}

// Compares with `==`, so a key holding NaN does not even equal itself and its placement is not
// reused through the key.
bool equal_floats(const HdrKey& a, const HdrKey& b) {
  for (std::size_t i = 0; i < 4; ++i)
    if (!(a.values[i] == b.values[i])) return false;
  return a.levels == b.levels;
}

// The size of `picture` (loaded at `setting`) at `level`, as at_resolution makes it: the
// picture's own, or halved per level.
std::array<std::uint32_t, 2> level_size(const imageload::Develop& picture, ResolutionMode setting,
                                        ResolutionMode level) {
  const std::uint32_t w = picture.width(), h = picture.height();
  if (settings::resolution_factor(level) <= settings::resolution_factor(setting)) return {w, h};
  // The factors must differ by a power of two, whose trailing zeros are the shift. From factor 1
  // to 4 the shift is 2, and 6000 x 4001 becomes 1500 x 1000.
  const auto k = static_cast<unsigned>(
      std::countr_zero(settings::resolution_factor(level) / settings::resolution_factor(setting)));
  return {std::max(w >> k, 1u), std::max(h >> k, 1u)};
}

double milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

timing_overlay::DeviceTiming device_timing_of(fs::RenderResult& result) {
  if (!result.frame_timestamps) return timing_overlay::device_timing::None{};
  // Takes the timestamps out of the result, so a second call on the same result would find none.
  return timing_overlay::device_timing::Pending{
      std::shared_ptr<fs::FrameTimestamps>(std::move(result.frame_timestamps))};
}

}  // namespace

std::array<float, 4> fractions(const settings::CropRect& c) { return {c.x, c.y, c.width, c.height}; }

std::optional<kit::ColorImage> image_of(fs::RenderResult& result) {
  // Moves the pixels out, so this may be called once per result; what is logged about the size
  // afterwards comes from the returned image.
  if (auto* bytes = std::get_if<fs::FrameBytes>(&result.output))
    return kit::ColorImage{static_cast<std::uint32_t>(bytes->width), static_cast<std::uint32_t>(bytes->height),
                           std::move(bytes->rgba)};
  // The window draws through OpenGL: a device texture has nothing to show it.
  app_log()->warn("a render came back as a device texture, which this window cannot draw");
  return std::nullopt;
}

// The picture a worker renders: the source cut to `extent`, kept while both stay.
const RequestSource& request_source(RequestSource& cache, const imageload::DevelopPtr& source, const Extent& extent) {
  // A hit needs the very same source object, not equal pixels. The returned reference is to
  // `cache` itself and changes with the next call that misses.
  if (cache.from == source && cache.extent == extent && cache.input) return cache;
  // Clears the old input first, which lets go of its pixels before a new crop is made. The
  // thumbnail is the uncropped source's, whatever the extent.
  cache = RequestSource{source, extent, nullptr, source->thumbnail(), {}};
  const std::uint32_t w = source->width(), h = source->height();
  cache.placement = {w, h, 0, 0};
  // The pixels are read where they lie, never copied: the source is shared by both
  // workers and the window, and a crop is made once for the extent.
  if (extent == Extent{0, 0, w, h}) {
    cache.input =
        source->device() ? fs::StageImage::device(source->device()) : fs::StageImage::host_shared(source->host());
  } else {
    CropCache crops;
    const auto cropped = crop_develop(source, extent, crops);
    cache.input = fs::StageImage::host_shared(cropped->develop->host());
    // Tells the stages where the cropped pixels lie in the full frame; an uncropped input has
    // offset 0, 0.
    cache.placement = {cropped->frame_width, cropped->frame_height, cropped->x, cropped->y};
  }
  return cache;
}

// --- what is kept

void ViewportWorkers::drop_rendered() {
  // Lets go of the inputs and has the running workers clear their caches. The request hashes stay,
  // so this alone asks for no render; callers that want one reset them as well. Forgetting the
  // round trip makes `context_render_wanted` treat the next render as slow until one has been
  // timed.
  context_input = RequestSource{};
  working_input = RequestSource{};
  last_round_trip.reset();
  for (ViewportWorker* w : {&context_worker, &working_worker})
    if (w->handle) w->handle->sender().send(fs::worker_msg::ClearCaches{});
}

void ViewportWorkers::clear_textures() {
  render_tiles.clear();
  // With tiling off the next plan is a single extent. `plan_working_level` decides afresh once the
  // view has moved far enough.
  tiling.tiled = false;
}

void ViewportWorkers::render_working_again() {
  // Zero stands for "nothing requested": it differs from the look's hash, so `request_working`
  // does not take the look for one already shown. The context's hash is left alone, so no context
  // render follows from this.
  working_request_hash = 0;
  working_due = true;
}

void ViewportWorkers::render_again() {
  context_request_hash = working_request_hash = 0;
  working_due = true;
}

void ViewportWorkers::fresh_render() {
  // Starts over on the same picture: the sources stay, but caches, results, tiles and hashes go.
  // The last tile key must go too, since `next_missing_tile` passes over that key and would hold
  // back the very tile that is needed.
  drop_rendered();
  context_request_hash = working_request_hash = 0;
  context_result.reset();
  working_result.reset();
  clear_textures();
  last_tile_key.reset();
  working_due = true;
}

void ViewportWorkers::new_picture(const RenderScene& s, bool new_file) {
  // `s` must already hold the new picture, because both this decision and `context_source` read
  // it. The decision comes first since `working_shape` and `request_renders` go by `coarse_first`
  // until the first working result clears it.
  coarse_first = new_file && coarse_first_pays(s);
  if (coarse_first) {
    // Made once the first picture is on screen: the first picture does not wait for it.
    context.reset();
    scopes_context.reset();
    context_input = RequestSource{};
    context_result.reset();
  } else {
    context_source(s);
  }
  drop_rendered();
  context_request_hash = working_request_hash = 0;
  context_result.reset();
  working_result.reset();
  analysis_request_hash = 0;
  // Renders asked for before this picture arrived are of another one.
  ++s.look.generation;
  // Replies carry the generation they were requested under, and lower ones are dropped. If renders
  // were sent at generation 7 and the new picture makes it 8, a late reply with id 7 fails the
  // test in `take_context_result` and `take_working_result`.
  picture_generation = s.look.generation;
}

void ViewportWorkers::forget_picture() {
  // Drops the picture completely, including what is on screen. `release_sources` differs in
  // keeping the viewport's texture and the tiles.
  coarse_first = false;
  context.reset();
  scopes_context.reset();
  working = WorkingSource{};
  spare_working = WorkingSource{};
  drop_rendered();
  context_result.reset();
  working_result.reset();
  viewport_picture.reset();
  previous_picture.reset();
  clear_textures();
}

void ViewportWorkers::release_sources() {
  // Frees the pixels that renders start from while the last picture stays on screen. Resetting the
  // pointers does not stop a render that shares them, so the running working render is told to
  // cancel.
  coarse_first = false;
  context.reset();
  scopes_context.reset();
  working = WorkingSource{};
  spare_working = WorkingSource{};
  graded_image.reset();
  hdr_placement.reset();
  if (working_cancel) working_cancel->store(true);
  drop_rendered();
}

bool ViewportWorkers::rendering(const RenderScene& s, std::uint64_t look_hash) const {
  // Also true between renders while the current look still lacks its working render. The graded
  // picture and a hovered preset are left out of that, as `request_working` sends nothing for them
  // and the answer would stay true.
  if (context_worker.in_flight || working_worker.in_flight) return true;
  // The working render of the current look is not on screen yet.
  return s.picture.develop && !graded_active && !s.dock.hovered_preset &&
         (working_request_hash != look_hash || context_shown);
}

// --- render sources and extents

WorkingShape ViewportWorkers::working_shape(const RenderScene& s) const {
  // Chooses the size the view needs, and a coarser one during a drag or for a new file's first
  // picture. For 6000 x 4000 loaded at Full and drawn at 0.35, the view takes Half, 3000 x 2000,
  // and a drag Quarter, 1500 x 1000. The coarse shape must have strictly fewer pixels, because the
  // view's own size can already be the smaller one.
  const imageload::DevelopPtr& picture = s.picture.develop;
  const ResolutionMode setting = s.look.look.params.input.resolution_mode;
  const ResolutionMode view = view_level(s.display_density, setting);
  WorkingShape own{view, level_size(*picture, setting, view)};
  // A picture on the device is made coarser there, by whole levels.
  if (!picture->device()) own.size = view_size(s.display_density, picture->width(), picture->height(), own.size);
  if (drag_preview || coarse_first) {
    const ResolutionMode drag = drag_level(s.display_density, setting);
    const WorkingShape coarse{drag, level_size(*picture, setting, drag)};
    if (std::uint64_t{coarse.size[0]} * coarse.size[1] < std::uint64_t{own.size[0]} * own.size[1]) return coarse;
  }
  return own;
}

bool ViewportWorkers::coarse_first_pays(const RenderScene& s) const {
  // Pays when a drag's level is narrower than the context render and coarser than the view's
  // level. With a width of 6000 at Full, density 0.18 and no coarser preview setting, the drag
  // takes Eighth (750) against a context at Half (3000) and a view at Quarter, so it pays. At
  // density 0.2 drag and view are both Quarter, and the first picture would be no cheaper than the
  // final one.
  if (!s.picture.develop) return false;
  const ResolutionMode setting = s.look.look.params.input.resolution_mode;
  const std::uint32_t w = s.picture.develop->width(), h = s.picture.develop->height();
  const auto factor = [&](ResolutionMode level) {
    return static_cast<double>(settings::resolution_factor(level)) / settings::resolution_factor(setting);
  };
  const ResolutionMode context_at = context_level(std::max(w, h), setting, s.look.look.params.performance.preview_resolution);
  return w / factor(drag_level(s.display_density, setting)) < w / factor(context_at) &&
         drag_level(s.display_density, setting) != view_level(s.display_density, setting);
}

// Keeps two sources, the one in use and a spare, so going back and forth between a drag's shape
// and the view's does not resample the picture each time.
std::optional<imageload::DevelopPtr> ViewportWorkers::working_source(const RenderScene& s) {
  if (!s.picture.develop) return std::nullopt;
  const ResolutionMode setting = s.look.look.params.input.resolution_mode;
  const WorkingShape shape = working_shape(s);
  if (working.from == s.picture.develop && working.shape == shape && working.source) return working.source;
  // The spare becomes the candidate and the source in use becomes the spare. A spare cut from
  // another picture is then dropped, which frees that picture's pixels, and the candidate is
  // tested just as the first one was.
  std::swap(working, spare_working);
  // The prepared input belongs to the source that was just swapped out; without it
  // `working_caches_hold_look` answers no until a request has been made on the new one.
  working_input = RequestSource{};
  if (spare_working.from != s.picture.develop) spare_working = WorkingSource{};
  if (working.from == s.picture.develop && working.shape == shape && working.source) return working.source;
  // The loaded picture itself at its own level; a coarser copy below it, or one of the
  // view's size.
  const imageload::DevelopPtr& picture = s.picture.develop;
  imageload::DevelopPtr source;
  if (shape.size == std::array{picture->width(), picture->height()})
    source = picture;
  else if (shape.level != setting && shape.size == level_size(*picture, setting, shape.level))
    // The context source, when it is of this level, is the very same picture.
    source = context && context_from.lock() == picture && std::array{context->width(), context->height()} == shape.size
                 ? context
                 : imageload::at_resolution(picture, setting, shape.level);
  else
    source = imageload::Develop::with_thumbnail(
        imageload::Develop::from_host(image_processing::resize_lanczos3(*picture->host(), shape.size[0], shape.size[1])),
        picture->thumbnail());
  app_log()->debug("working render at {} of {} (viewport {:.3f} device px a source px), {}x{}", level_name(shape.level),
                   level_name(setting), s.display_density.value_or(1.0f), source->width(), source->height());
  working = WorkingSource{s.picture.develop, source, shape};
  // The record keeps the picture the source was made from, so a newly loaded picture misses even
  // at the same shape.
  return source;
}

// Remakes the context source and forgets what was derived from it: the smaller scopes source, the
// prepared input, the shown result and the request hash. The cleared hash lets `request_context`
// ask again for the same look.
void ViewportWorkers::context_source(const RenderScene& s) {
  if (!s.picture.develop) return;
  const ResolutionMode setting = s.look.look.params.input.resolution_mode;
  const ResolutionMode preview = s.look.look.params.performance.preview_resolution;
  const ResolutionMode level =
      context_level(std::max(s.picture.develop->width(), s.picture.develop->height()), setting, preview);
  // At the loaded level the picture itself is shared instead of copied.
  context = level == setting ? s.picture.develop : imageload::at_resolution(s.picture.develop, setting, level);
  context_from = s.picture.develop;
  scopes_context.reset();
  app_log()->debug("context render at {} of {} (picker {}), {}x{}", level_name(level), level_name(setting),
                   level_name(preview), context->width(), context->height());
  context_input = RequestSource{};
  context_result.reset();
  context_request_hash = 0;
}

ViewExtent ViewportWorkers::view_extent(const RenderScene& s) const {
  // Describes the live look's crop; a hovered preset does not change the extent.
  return {s.look.look.params.crop, s.visible_region, s.picture.film_profile};
}

RenderExtent ViewportWorkers::render_extent_of(const RenderScene& s, std::uint32_t width, std::uint32_t height) const {
  return render_extent(view_extent(s), width, height, s.look.look.settings);
}

// --- predicates and housekeeping

bool ViewportWorkers::pointer_busy(const RenderScene& s, const kit::Context& ctx,
                                   const fs::SettingsList& request_stages) {
  // Besides answering whether a button is held, this notes in `render_after_release` that the
  // render made meanwhile left something out. That is the case with scene light, or with bands
  // while neither picker is in use. The flag is set here and not cleared.
  const bool held = ctx.pointer().any_down();
  const auto* spectral = fs::find_settings<st::SpectralSettings>(request_stages);
  const bool interesting = (spectral && spectral->scene_light) ||
                           (!s.pickers.pick.active() && !s.pickers.wb_eyedropper && has_bands(request_stages));
  if (held && interesting) render_after_release = true;
  return held;
}

// True when the context and working renders would not cover the same pixels, either because their
// sources differ in size or because the working render is a region of the crop. It says nothing
// about the age of the picture on screen. With a context of 3000 x 2000 and a working source of
// 6000 x 4000 it is true; with equal sizes and the whole crop in view it is false.
bool ViewportWorkers::display_is_stale(const RenderScene& s) const {
  if (!context) return false;
  // Before a working source exists, the loaded picture's size stands in for it.
  if (!working.source)
    return s.picture.develop &&
           (context->width() != s.picture.develop->width() || context->height() != s.picture.develop->height());
  if (!render_extent_of(s, working.source->width(), working.source->height()).whole()) return true;
  return context->width() != working.source->width() || context->height() != working.source->height();
}

bool ViewportWorkers::wants_band_analysis(const RenderScene& s, std::size_t size) const {
  // Without a picker or bands there is no use for the analysis.
  if (!s.pickers.pick.active() && !s.pickers.wb_eyedropper && !has_bands(s.look.look.settings)) return false;
  // The key leaves the bands out, so changing a band keeps the analysis, while a change to other
  // settings makes a new one due. A kept analysis also has to reach the size asked for.
  if (band_analysis &&
      band_analysis->key == settings::settings_hash_without_bands(s.look.look.params, s.look.look.settings))
    return std::max(band_analysis->width, band_analysis->height) < size;
  return true;
}

bool ViewportWorkers::working_measures_frame(const RenderScene& s) const {
  // A render of a region would give the scopes the statistics of that region alone.
  return working.source && render_extent_of(s, working.source->width(), working.source->height()).whole();
}

// The scopes' analysis waits while a button is held: a drag asks only for what the
// view shows. A working render of the whole frame measures it itself.
bool ViewportWorkers::context_render_required(const RenderScene& s, bool held) const {
  if (!display_is_stale(s)) return false;
  return (analysis_wanted && !held && !working_measures_frame(s)) || context_render_required_beyond_scopes(s, held);
}

bool ViewportWorkers::context_render_required_beyond_scopes(const RenderScene& s, bool held) const {
  // When both renders cover the same pixels, the working render delivers these measurements
  // itself. Otherwise the context render is needed for the band analysis and for the HDR
  // placement, which a working render of other pixels takes from here. Under a held button the
  // analysis waits, unless a picker needs it.
  if (!display_is_stale(s)) return false;
  if ((!held || s.pickers.wb_eyedropper || s.pickers.pick.active()) && wants_band_analysis(s, kContextBandSize))
    return true;
  if (s.dock.hovered_preset) return false;
  return active_hdr(s.look.look.settings) != nullptr;
}

bool ViewportWorkers::context_render_wanted(const RenderScene& s, bool held) const {
  // Decides whether a context render should be shown ahead of the working one. Lacking a context,
  // or any size to judge by, the answer is yes.
  if (!context || (!working.source && !s.picture.develop)) return true;
  // Before the working source is made (a picture's first frame), its size at the level
  // the view will give it.
  std::uint32_t width = 0, height = 0;
  if (working.source) {
    width = working.source->width();
    height = working.source->height();
  } else {
    const WorkingShape shape = working_shape(s);
    width = shape.size[0];
    height = shape.size[1];
  }
  const RenderExtent e = render_extent_of(s, width, height);
  // A context of 3000 x 2000 has 6 million pixels, so a working extent of 4000 x 2500, 10 million,
  // is below twice that and goes directly. One of 6000 x 4000, 24 million, passes on to the timing
  // test.
  const std::uint64_t area = std::uint64_t{e.context.width} * e.context.height;
  // The scopes read a context render that is not shown, so they alone do not want one.
  if (area < 2 * std::uint64_t{context->width()} * context->height() && !context_render_required_beyond_scopes(s, held))
    return false;
  // Working renders that take 100 ms or more, or that have not been timed, get a context render to
  // bridge the wait. Faster ones need it just for a missing HDR placement.
  if (!last_round_trip || *last_round_trip >= std::chrono::milliseconds(100)) return true;
  if (!display_is_stale(s) || s.dock.hovered_preset) return false;
  if (active_hdr(s.look.look.settings)) return reusable_hdr_placement(s, held) == nullptr;
  return false;
}

const StoredHdrPlacement* ViewportWorkers::reusable_hdr_placement(const RenderScene& s, bool held) const {
  // Finds the placement that a working render can take over from an earlier context render. One of
  // the same generation fits; while a button is held an older one also does if the HDR values are
  // unchanged. After the release the generation has to match again, which brings a new context
  // render. The pointer is into `hdr_placement` and ends when that is replaced.
  const auto* hdr = active_hdr(s.look.look.settings);
  if (!display_is_stale(s) || s.dock.hovered_preset || !hdr || !hdr_placement) return nullptr;
  if (hdr_placement->generation == s.look.generation) return &*hdr_placement;
  if (held && equal_floats(hdr_placement->key, hdr_key(*hdr))) return &*hdr_placement;
  return nullptr;
}

void ViewportWorkers::ensure_workers(const RenderScene& s, kit::Context& ctx) {
  // Runs on each call, even when both workers exist, so the profiles follow the current
  // parameters.
  s.picture.sync_profiles(s.look.look.params, s.err);
  for (ViewportWorker* w : {&context_worker, &working_worker}) {
    // A running worker is kept. Callers test `handle` afterwards and go no further without one.
    if (w->handle) continue;
    auto [sender, receiver] = channel<fs::WorkerReply>();
    w->results = std::move(receiver);
    SpawnedWorker spawned =
        s.spawn_worker(cache_entries, std::move(sender), [waker = ctx.waker()] { waker.wake(); });
    w->handle = std::move(spawned.handle);
    // The window keeps hold of the worker's stage caches, to ask whether they cover a look and to
    // empty them before a render for the scopes.
    w->stage_caches = std::move(spawned.stage_caches);
  }
}

fs::RenderRequest ViewportWorkers::request_input(const RenderScene& s) const {
  fs::RenderRequest request;
  // Builds the parts both workers share; input, placement, precision and sinks are the caller's to
  // fill in. A hovered preset is worked into a copy, so the live look is untouched, and a name
  // with no entry renders the live look.
  const presets::PresetEntry* previewed =
      s.dock.hovered_preset ? presets::find_by_name(s.dock.presets.entries(), *s.dock.hovered_preset) : nullptr;
  settings::RenderDefaults copy =
      look_with_preset(s.look.look, s.picture.as_shot, previewed ? &previewed->preset : nullptr);
  if (s.picture.film_profile || s.picture.paper_profile) {
    request.film_profile = presets::profile_for_stock(copy.params.film_stock, s.picture.film_profile);
    request.paper_profile = presets::profile_for_stock(copy.params.paper_stock, s.picture.paper_profile);
  }
  request.snapshot = fs::SettingsSnapshot::take(copy.settings);
  // Moved after the profile lookups above, which read the stocks from these parameters.
  request.params = std::move(copy.params);
  // A flag of its own per request, so cancelling one render leaves the others running.
  request.cancel = std::make_shared<fs::CancelFlag>(false);
  request.id = s.look.generation;
  return request;
}

// --- what is on screen

void ViewportWorkers::display_image(const RenderScene& s, kit::Context& ctx, const kit::ColorImage& image,
                                    std::uint64_t result_generation, bool from_context) {
  // The caller must have stored the new result in `context_result` or `working_result` before
  // this, since the generations are compared from there. A tie goes to the working render: a
  // context of generation 12 replaces a working picture of 11, and the working render of 12 then
  // replaces the context.
  const std::uint64_t context_gen = context_result ? context_result->generation : 0;
  const std::uint64_t working_gen = working_result ? working_result->generation : 0;
  const bool context_wins = context_gen > working_gen;
  if (!context_wins && working_gen == 0) return;
  // The newer of the two is on screen already when it is not this one.
  if (context_wins != from_context || result_generation != (context_wins ? context_gen : working_gen)) return;

  const auto now = Clock::now();
  // Fades when a working picture replaces a context picture that was up for at least 150 ms; a
  // quicker change swaps directly. A context picture without a start time counts as shown long
  // enough.
  if (s.look.look.further.viewing.fade != settings::FadeMode::Instant && !from_context && context_shown) {
    const auto since =
        context_shown_since ? std::max(now - *context_shown_since, Clock::duration::zero()) : Clock::duration::max();
    if (since >= std::chrono::milliseconds(150)) {
      previous_picture = viewport_picture;
      fade_started = now;
    }
  }
  // The clock restarts with each context picture, so during a quick run of them the 150 ms count
  // from the last.
  context_shown_since = from_context ? std::optional(now) : std::nullopt;
  kit::TextureOptions options;
  options.magnification =
      s.look.look.further.viewing.zoom_nearest ? kit::TextureFilter::Nearest : kit::TextureFilter::Linear;
  auto uploaded = PreviewImage::from_rgba(ctx, "display_image", image, options, s.err);
  if (!uploaded) {
    // What was on screen stays there.
    app_log()->warn("the render could not be shown: {}", uploaded.error());
    return;
  }
  viewport_picture = std::move(*uploaded);
  // Set after the upload has succeeded, so these fields describe what is really on screen.
  shown_generation = result_generation;
  context_shown = from_context;
  took_render(from_context ? ShownSource::Context : ShownSource::Working, result_generation, image);
}

void ViewportWorkers::took_render(ShownSource source, std::uint64_t generation, const kit::ColorImage& image) {
  // Counts whole pictures and tiles alike. `frame_drawn` hands the serial and the fields below to
  // the frame record at each drawn frame.
  ++shown_serial;
  shown_source = source;
  shown_serial_generation = generation;
  shown_size = {image.width, image.height};
}

void ViewportWorkers::frame_drawn(Clock::time_point now) {
  frame_record.drawn(now, shown_serial, shown_serial_generation, shown_source, shown_size[0], shown_size[1]);
}

void ViewportWorkers::graded_display(const RenderScene& s, kit::Context& ctx) {
  // Worked out anew on each call; while it is true, no new renders are requested and results that
  // still arrive are not shown.
  graded_active = false;
  if (s.look.look.params.input.display_mode == settings::DisplayMode::Graded) {
    // Decoded once and kept, as is the texture made from it below. A failed upload leaves the
    // texture empty, so the next call tries again.
    if (!graded_image && s.picture.decode) graded_image = imageload::decode_graded_jpeg(*s.picture.decode);
    if (graded_image) {
      if (!graded_texture) {
        clear_textures();
        const kit::ColorImage rgba{graded_image->width, graded_image->height, rgb_to_rgba(graded_image->bytes)};
        kit::TextureOptions options;
        options.magnification =
            s.look.look.further.viewing.zoom_nearest ? kit::TextureFilter::Nearest : kit::TextureFilter::Linear;
        auto uploaded = PreviewImage::from_rgba(ctx, "graded_image", rgba, options, s.err);
        if (!uploaded) {
          app_log()->warn("the camera's rendition could not be shown: {}", uploaded.error());
          return;
        }
        graded_texture = std::move(*uploaded);
      }
      viewport_picture = graded_texture;
      graded_active = true;
      return;
    }
  }
  // Reached when the graded picture is no longer wanted or available. The texture still being set
  // marks the change, so this runs once. The viewport then holds the camera's picture, so results
  // and hashes are cleared to have both renders made again.
  if (graded_texture) {
    graded_texture.reset();
    context_result.reset();
    working_result.reset();
    clear_textures();
    context_request_hash = working_request_hash = 0;
    working_due = true;
  }
}

// --- results

void ViewportWorkers::install_band_analysis(std::optional<BandAnalysisHolder> holder) {
  if (!holder) return;
  auto statistics = holder->sink->get();
  if (!statistics) return;
  // The dimensions are read here, before the next line moves the statistics away. The sample
  // number goes up even when the analysis is dropped below.
  BandAnalysis fresh{holder->key, ++band_samples_made, nullptr, statistics->columns, statistics->rows};
  fresh.statistics = std::make_shared<const fs::MaskStatistics>(std::move(*statistics));
  // A larger analysis of the same key is kept: a late 288 from the context render does not replace
  // the working render's 768. Under another key the new one wins whatever its size.
  if (band_analysis && band_analysis->key == fresh.key &&
      std::max(band_analysis->width, band_analysis->height) > std::max(fresh.width, fresh.height))
    return;
  band_analysis = std::move(fresh);
}

void ViewportWorkers::drain_results(const RenderScene& s, kit::Context& ctx) {
  // Once the picture a settled render brought has been drawn and no render runs.
  if (heap_return_due && !context_worker.in_flight && !working_worker.in_flight) {
    heap_return_due = false;
    return_free_heap();
  }
  // Takes at most one reply per worker and call; a further one stays in its channel for the next.
  if (auto [state, reply] = context_worker.results.try_recv(); state == TryRecv::Value)
    take_context_result(s, ctx, std::move(*reply));
  if (auto [state, reply] = working_worker.results.try_recv(); state == TryRecv::Value)
    take_working_result(s, ctx, std::move(*reply));
}

void ViewportWorkers::take_context_result(const RenderScene& s, kit::Context& ctx, fs::WorkerReply reply) {
  // The flag and the holders are cleared before the early return, so a failed or outdated reply
  // neither blocks the next request nor leaves its sinks to be matched with a later result.
  context_worker.in_flight = false;
  auto holder = std::exchange(context_band_holder, std::nullopt);
  const auto key = std::exchange(hdr_reply_key, std::nullopt);
  const auto slot = std::exchange(hdr_reply, nullptr);
  auto* result = std::get_if<fs::RenderResult>(&reply);
  // A failed render was reported by its worker; a render of an earlier picture is dropped.
  if (!result || result->id < picture_generation) return;
  install_band_analysis(std::move(holder));
  take_scan_analysis(result->scan_analysis, histogram_readback, histogram);
  cache_bytes = result->cache_bytes;
  s.meter.push(result->elapsed, device_timing_of(*result));
  // Stored with the id and HDR key of the request, which are what `reusable_hdr_placement` checks.
  if (result->hdr_grid && slot && key) hdr_placement = StoredHdrPlacement{result->id, *key, result->hdr_grid};
  auto image = image_of(*result);
  const double mpx = image ? static_cast<double>(image->width) * image->height / 1e6 : 0.0;
  render_log()->info("context {:>4} ms   {:.1f} Mpx   {}   holding {} detail",
                     std::chrono::duration_cast<std::chrono::milliseconds>(result->elapsed).count(), mpx,
                     show_context ? "SHOWN" : "unseen", render_tiles.size());
  if (context_for_scopes) {
    heap_return_due = true;
    ctx.request_repaint();
  }
  // A context render made for its measurements ends here, after the analysis and the placement
  // have been taken from it.
  if (!show_context || graded_active || !image) return;
  context_result = ShownResult{result->id};
  display_image(s, ctx, *image, result->id, true);
}

void ViewportWorkers::take_working_result(const RenderScene& s, kit::Context& ctx, fs::WorkerReply reply) {
  // After a drag's preview was given up, two replies may be on their way, and the size tells them
  // apart. If 1500 x 1000 was abandoned and 3000 x 2000 is awaited, a reply of 1500 x 1000 is
  // dropped. That return leaves `in_flight` set, because the awaited render is still running. The
  // note is spent on the first reply, whichever it is.
  if (const auto abandoned = std::exchange(abandoned_size, std::nullopt)) {
    const auto* bytes = std::get_if<fs::RenderResult>(&reply) ? std::get_if<fs::FrameBytes>(
                                                                    &std::get<fs::RenderResult>(reply).output)
                                                              : nullptr;
    const bool current = working_extents && bytes && bytes->width == working_extents->context.width &&
                         bytes->height == working_extents->context.height;
    if (bytes && !current && bytes->width == (*abandoned)[0] && bytes->height == (*abandoned)[1]) {
      app_log()->debug("a drag's preview given up at the release came back: dropped");
      return;
    }
  }
  working_worker.in_flight = false;
  auto holder = std::exchange(working_band_holder, std::nullopt);
  auto* result = std::get_if<fs::RenderResult>(&reply);
  const auto sent = std::exchange(working_request_time, std::nullopt);
  auto extents = std::exchange(working_extents, std::nullopt);
  if (!result || result->id < picture_generation) return;
  const auto now = Clock::now();
  // The time from request to receipt, which `context_render_wanted` compares with its 100 ms.
  if (sent) last_round_trip = now - *sent;
  s.meter.push(result->elapsed, device_timing_of(*result));
  cache_bytes = result->cache_bytes;
  if (!s.picture.load_in_flight()) s.toast.finish(now);
  auto image = image_of(*result);
  if (graded_active || !image || !working.source) return;

  // Without a recorded extent the render is taken to cover the whole crop.
  if (!extents) {
    const Extent crop = s.look.look.params.crop ? Extent::from_crop(fractions(*s.look.look.params.crop),
                                                                    working.source->width(), working.source->height())
                                                : Extent{0, 0, working.source->width(), working.source->height()};
    extents = RenderExtent{crop, crop, crop, working.source->width(), working.source->height()};
  }
  install_band_analysis(std::move(holder));
  // A piece of the frame measures the scopes of that piece alone.
  if (extents->whole()) take_scan_analysis(result->scan_analysis, histogram_readback, histogram);
  // The first working result of a new file ends the coarse phase. `request_renders` then lets one
  // frame pass, so the picture is drawn before the context source is made.
  draw_first_picture = std::exchange(coarse_first, false);
  if (extents->whole()) {
    // A whole picture makes the tiles obsolete, while a piece is added to them below and leaves
    // the picture underneath in place.
    clear_textures();
    working_result = ShownResult{result->id};
    display_image(s, ctx, *image, result->id, false);
  } else {
    const TileKey key = extents->key();
    // Removing the tile of the same key first keeps keys unique, and appending the new one keeps
    // the list ordered from oldest to newest, which `apply_tile_budget` relies on.
    std::erase_if(render_tiles, [&](const RenderTile& t) { return t.key == key; });
    auto uploaded = PreviewImage::from_rgba(ctx, "detail_image", *image, {}, s.err);
    if (uploaded) {
      render_tiles.push_back(RenderTile{std::move(*uploaded), key, result->id});
      took_render(ShownSource::Tile, result->id, *image);
    } else
      app_log()->warn("a detail of the render could not be shown: {}", uploaded.error());
    apply_tile_budget(s);
    ctx.request_repaint();
  }
  if (released_at && !drag_preview && working.shape == working_shape(s)) {
    render_log()->info("release: full-quality picture shown {} ms after the release ({} frames)",
                       static_cast<long long>(milliseconds(now - *std::exchange(released_at, std::nullopt))),
                       frames_since_release);
  }
  if (sent) {
    const auto delivery = std::max(now - result->finished_at, Clock::duration::zero());
    render_log()->info(
        "frame {:>4} ms   {:.1f} Mpx   worker {} + delivery {}   {} tiles   held {} MB   cache {} MB",
        static_cast<long long>(milliseconds(now - *sent)), static_cast<double>(image->width) * image->height / 1e6,
        static_cast<long long>(milliseconds(result->elapsed)), static_cast<long long>(milliseconds(delivery)),
        render_tiles.size(), gpu_pool_bytes() / 1000000, result->cache_bytes / 1000000);
  }
  // The view's own render is in: what the renders before it freed goes back.
  if (!drag_preview) {
    heap_return_due = true;
    ctx.request_repaint();
  }
}

void ViewportWorkers::apply_tile_budget(const RenderScene& s) {
  // The plan is made as if no button were held, so a drag does not expose the view's tiles to
  // removal.
  std::vector<TileKey> planned;
  if (working.source)
    for (const RenderExtent& e : plan_render_pieces(view_extent(s), working.source->width(), working.source->height(),
                                                    s.look.look.settings, false, tiling))
      planned.push_back(e.key());
  auto cost_of_others = [&] {
    std::uint64_t bytes = 0;
    for (const RenderTile& t : render_tiles)
      if (!texture_key_in_use(t.key, planned)) bytes += mipmapped_texture_bytes(t.picture.width, t.picture.height);
    return bytes;
  };
  // The cost is summed again after each removal, and the loop ends as soon as the rest fits or
  // just planned tiles remain.
  while (cost_of_others() > kTileBudget) {
    const auto oldest = std::find_if(render_tiles.begin(), render_tiles.end(),
                                     [&](const RenderTile& t) { return !texture_key_in_use(t.key, planned); });
    if (oldest == render_tiles.end()) return;
    render_tiles.erase(oldest);
  }
}

// --- requests

std::optional<TileKey> ViewportWorkers::next_missing_tile(const RenderScene& s,
                                                          const std::vector<RenderExtent>& pieces) const {
  for (const RenderExtent& piece : pieces) {
    const TileKey key = piece.key();
    // A tile of an older generation may still be on screen but counts as missing, as its look has
    // changed.
    const bool shown = std::any_of(render_tiles.begin(), render_tiles.end(), [&](const RenderTile& t) {
      return t.key == key && t.generation == s.look.generation;
    });
    // The last key asked for is passed over even if it has no tile yet: it is still rendering, or
    // its render brought nothing. With A, B and C planned and A just requested, the answer is B.
    if (shown || key == last_tile_key) continue;
    return key;
  }
  return std::nullopt;
}

void ViewportWorkers::plan_working_level(const RenderScene& s, bool active) {
  if (!working.source) return;
  // The view now calls for another size. While a button is held or the wheel turns this waits, so
  // a zoom under way does not ask for each size it passes through.
  if (working.shape != working_shape(s) && !active) {
    working_request_hash = 0;
    working_due = true;
  }
  if (!last_tile_key) return;
  const std::uint32_t w = working.source->width(), h = working.source->height();
  const auto pieces = plan_render_pieces(view_extent(s), w, h, s.look.look.settings, false, tiling);
  if (!next_missing_tile(s, pieces) || active) return;
  if (!tiling.tiled) {
    const RenderExtent now = render_extent_of(s, w, h);
    // The positions follow `RenderExtent::key`: context, region, crop, then the full size.
    const TileKey& k = *last_tile_key;
    const Extent stored_context{k[0], k[1], k[2], k[3]}, stored_region{k[4], k[5], k[6], k[7]},
        stored_crop{k[8], k[9], k[10], k[11]};
    const bool other_frame = now.crop != stored_crop || now.full_width != k[12] || now.full_height != k[13];
    const bool whole_in_view = now.context == stored_crop && now.region == stored_crop;
    const bool stored_whole = stored_context == stored_region && stored_region == stored_crop;
    // Near means less than a quarter of the stored region's side: for a width of 2000, a shift of
    // 400 is near and one of 600 is not. Both axes must be near for the view to count as barely
    // moved.
    const auto near = [](std::uint32_t a, std::uint32_t b, std::uint32_t span) {
      return static_cast<double>(a > b ? a - b : b - a) < span / 4.0;
    };
    const bool barely_moved = near(now.region.x, stored_region.x, stored_region.width) &&
                              near(now.region.y, stored_region.y, stored_region.height);
    // Tiling is decided on a real pan within one frame. Another crop or source size, the whole
    // crop in view, or a stored render that was whole says nothing about how the view pans.
    if (!other_frame && !whole_in_view && !stored_whole && !barely_moved) {
      // The margin is half of what the context adds to the width, so a context of 2200 around a
      // region of 2000 gives 100. At a border of the picture the context may be cut, and the
      // estimate is then lower.
      const std::uint32_t margin =
          now.context.width > now.region.width ? (now.context.width - now.region.width) / 2 : 0;
      tiling = tiling_pays(now.region.width, now.region.height, margin);
    }
  }
  working_request_hash = 0;
  working_due = true;
}

void ViewportWorkers::request_renders(const RenderScene& s, kit::Context& ctx) {
  // Makes a context source that was put off for a new file, once its first picture has been drawn.
  if (!context && s.picture.develop && !coarse_first && !draw_first_picture) context_source(s);
  const bool held = ctx.pointer().any_down();
  if (released_at) ++frames_since_release;
  if (!held) {
    // The exchange catches the one frame in which a drag ends, and the time until the full-quality
    // picture is measured from there.
    if (std::exchange(drag_preview, false)) {
      released_at = Clock::now();
      frames_since_release = 0;
    }
  } else if (working.source && working_request_hash != 0 &&
             s.look.look_hash(s.dock.hovered_preset) != working_request_hash) {
    // A drag is a change of look under a held button after a render has been requested. Holding
    // the button to pan leaves the hash alone and so keeps the full quality.
    drag_preview = true;
    released_at.reset();
  }
  // Asked before either request goes out, because sending one changes the hashes and inputs the
  // answer depends on.
  const bool held_by_caches = working_caches_hold_look(s, held);
  // A level change and missing tiles wait while a button is held or the wheel turns.
  // Planned first: a context render for the scopes alone waits for the view's render.
  plan_working_level(s, pointer_active(ctx));
  request_context(s, ctx, held, held_by_caches);
  if (std::exchange(draw_first_picture, false)) {
    ctx.request_repaint();
    return;
  }
  // A look the view's render drew unmeasured (under a held button, or with the scopes
  // folded) is rendered once more for the scopes once the button is up.
  const std::uint64_t h = s.look.look_hash(s.dock.hovered_preset);
  // `analysis_request_hash` is set when a request carries the analysis, so this fires once for a
  // look and does not loop.
  if (!held && analysis_wanted && !working_worker.in_flight && working_request_hash == h &&
      analysis_request_hash != h && working_measures_frame(s))
    render_working_again();
  request_working(s, ctx, held, held_by_caches);
}

bool ViewportWorkers::working_caches_hold_look(const RenderScene& s, bool held) const {
  // Builds the request that would be sent and asks whether the working worker's caches already
  // hold its run. If so, the context render that would bridge the wait is left out and the working
  // render is made due at once. A look already asked of the context worker is not checked.
  if (s.look.look_hash(s.dock.hovered_preset) == context_request_hash || working_worker.stage_caches.empty())
    return false;
  // The caches belong to the input rendered last, so they tell nothing about another source.
  if (!working_input.input || !working.source || working_input.from != working.source) return false;
  const auto filters = fs::worker_filter_spectra();
  if (!filters) return false;
  // The request that would go now, on the input the worker rendered last.
  fs::RenderRequest request = request_input(s);
  request.metering = working_input.metering;
  request.placement = working_input.placement;
  if (const auto* placement = reusable_hdr_placement(s, held)) request.hdr_grid = placement->placement;
  return fs::caches_hold_run(request, *working_input.input, *filters, working_worker.stage_caches);
}

void ViewportWorkers::request_context(const RenderScene& s, kit::Context& ctx, bool held, bool held_by_caches) {
  const std::uint64_t h = s.look.look_hash(s.dock.hovered_preset);
  const bool required = context_render_required(s, held);
  bool wanted = false;
  // Suppresses a single context render. Unless the render is required for its measurements, the
  // look is marked as requested, so the following frames do not send it either.
  if (std::exchange(suppress_next_context, false)) {
    if (h != context_request_hash && !required) context_request_hash = h;
    wanted = s.dock.hovered_preset.has_value();
  } else {
    // A look the working worker still holds comes from there at once.
    wanted = s.dock.hovered_preset.has_value() || (!held_by_caches && context_render_wanted(s, held));
  }
  if (graded_active) return;
  const auto* hdr = active_hdr(s.look.look.settings);
  // The same look is not sent twice, except when the working render is still waiting for an HDR
  // placement that a context render has to supply.
  if (h == context_request_hash &&
      !(display_is_stale(s) && !s.dock.hovered_preset && hdr && !reusable_hdr_placement(s, held)))
    return;
  if (context_worker.in_flight || !context || !(required || wanted)) return;
  // A context render that only the scopes ask for follows the view's own render of the
  // look instead of sharing the cores with it while the picture settles, and the heap's
  // free pages that render left go back first.
  if (!wanted && !context_render_required_beyond_scopes(s, held) &&
      (working_worker.in_flight || working_request_hash != h || heap_return_due))
    return;

  // From here on the look counts as requested, and the measurements asked for below come back with
  // this reply.
  context_request_hash = h;
  ensure_workers(s, ctx);
  if (!context_worker.handle) return;
  context_worker.in_flight = true;
  show_context = wanted;
  // A render that only the scopes read, never shown, measures a smaller picture.
  const bool scopes_only = !wanted && !context_render_required_beyond_scopes(s, held);
  context_for_scopes = scopes_only;
  // What the worker holds would serve no render for the scopes, and such a render leaves
  // nothing for a later one: the worker's results go before it, and it keeps none of its own.
  if (scopes_only)
    for (const auto& cache : context_worker.stage_caches)
      if (cache) cache->clear();
  if (scopes_only && !scopes_context) {
    const std::uint32_t w = context->width(), hgt = context->height();
    // Halved if the half still has a long side of 768 or more: 3000 x 2000 is measured at 1500 x
    // 1000, while a long side of 1500 would give 750 and stays whole. A picture on the device is
    // used as it is. The copy is kept until the context source changes.
    scopes_context = std::max(w, hgt) / 2 >= 768 && !context->device()
                         ? imageload::Develop::with_thumbnail(imageload::Develop::from_host(image_processing::resize_lanczos3(
                                                                  *context->host(), std::max(w / 2, 1u),
                                                                  std::max(hgt / 2, 1u))),
                                                              context->thumbnail())
                         : context;
    app_log()->debug("scopes render at {}x{}", scopes_context->width(), scopes_context->height());
  }
  const imageload::DevelopPtr& from = scopes_only ? scopes_context : context;
  // The crop is stored in fractions and is worked out in pixels of the source in use, which may be
  // the smaller scopes copy.
  const Extent extent = s.look.look.params.crop ? Extent::from_crop(fractions(*s.look.look.params.crop),
                                                                    from->width(), from->height())
                                                : Extent{0, 0, from->width(), from->height()};
  const RequestSource& source = request_source(context_input, from, extent);
  fs::RenderRequest request = request_input(s);
  request.input = source.input;
  request.metering = source.metering;
  request.placement = source.placement;
  request.precision = precision_of(s.look.look.params.performance.draft_precision);
  request.keep_outputs = !scopes_only;
  const bool busy = pointer_busy(s, ctx, request.snapshot.records());
  // The same answer governs scene light here and the band analysis below, which waits for the
  // release unless the mask view or a pick needs it.
  request.hold_scene_light = busy;
  context_band_holder.reset();
  if ((!busy || s.pickers.mask_view || s.pickers.pick.active()) && wants_band_analysis(s, kContextBandSize)) {
    // The holder keeps the key the statistics will belong to, since the look may have changed by
    // the time the reply arrives.
    context_band_holder =
        BandAnalysisHolder{settings::settings_hash_without_bands(s.look.look.params, s.look.look.settings),
                           std::make_shared<fs::MaskSink>(kContextBandSize)};
    request.mask = context_band_holder->sink;
  }
  if (display_is_stale(s) && !s.dock.hovered_preset && hdr) {
    // The key is stored with the sink because the placement answers the HDR values of this
    // request, not those in force at the reply.
    hdr_reply = std::make_shared<fs::FusionModelSink>();
    hdr_reply_key = hdr_key(*hdr);
    request.hdr_grid_sink = hdr_reply;
  } else {
    hdr_reply.reset();
    hdr_reply_key.reset();
  }
  if (analysis_wanted && !working_measures_frame(s)) request.scan_analysis = std::make_shared<fs::ScanAnalysisRequest>();
  if (s.look.look.params.performance.frame_meter) request.frame_timestamps = std::make_shared<fs::FrameTimestampSlot>();
  // No frame follows for it: the worker wakes the window with its result.
  context_worker.handle->submit(std::move(request));
}

void ViewportWorkers::request_working(const RenderScene& s, kit::Context& ctx, bool held, bool held_by_caches) {
  const std::uint64_t h = s.look.look_hash(s.dock.hovered_preset);
  // Two ways for a new look to go straight to the working render: its run is in the caches, or no
  // context render is wanted ahead of it. Otherwise `working_due` has to be set elsewhere, as
  // `render_working_again` and `plan_working_level` do.
  if (held_by_caches && h != working_request_hash) working_due = true;
  if (!context_render_wanted(s, held) && h != working_request_hash) working_due = true;
  if (graded_active || s.picture.load_in_flight() || s.dock.hovered_preset || !working_due) return;
  const auto* hdr = active_hdr(s.look.look.settings);
  const bool stale = display_is_stale(s);
  // A region or another size cannot work out the placement for the whole picture, so the render
  // waits for the context render to bring it. `working_due` stays set, and a later frame goes on
  // from here.
  if (stale && hdr && !reusable_hdr_placement(s, held)) return;
  // This look has been requested and no context picture covers it. A repeat of the same look
  // therefore needs the hash cleared first.
  if (h == working_request_hash && !context_shown) return;
  // A drag's preview still on its way when the button is let go gives way to the
  // full-quality render of the release, which goes at once.
  if (working_worker.in_flight && working_for_drag && !drag_preview && working_extents && working_cancel &&
      s.picture.develop && working.shape != working_shape(s)) {
    // Cancelling is a request to the worker and its reply may still come, so the size is kept for
    // `take_working_result` to recognise it. Clearing `in_flight` lets the new request go out in
    // this same frame.
    working_cancel->store(true);
    abandoned_size = std::array{working_extents->context.width, working_extents->context.height};
    working_worker.in_flight = false;
  }
  if (working_worker.in_flight || !s.picture.develop) return;

  working_due = false;
  working_request_hash = h;
  const auto source = working_source(s);
  if (!source) {
    s.err << "[Background] No image data available\n";
    return;
  }
  // Still the flag of the previous request; the new request's flag replaces it further down.
  if (working_cancel) working_cancel->store(true);
  ensure_workers(s, ctx);
  if (!working_worker.handle) return;
  working_worker.in_flight = true;
  working_request_time = Clock::now();

  fs::RenderRequest request = request_input(s);
  const bool busy = pointer_busy(s, ctx, request.snapshot.records());
  request.hold_scene_light = busy;
  const std::uint32_t w = (*source)->width(), hgt = (*source)->height();
  // While a button is held the plan is the single extent, so a drag renders the view in one piece.
  const auto pieces = plan_render_pieces(view_extent(s), w, hgt, s.look.look.settings, busy, tiling);
  // The view's extent is rendered unless the plan has a missing tile, which then takes its place.
  // One piece goes out per request; `plan_working_level` makes the next one due.
  RenderExtent piece = render_extent_of(s, w, hgt);
  if (const auto missing = next_missing_tile(s, pieces))
    piece = *std::find_if(pieces.begin(), pieces.end(), [&](const RenderExtent& e) { return e.key() == *missing; });
  // `take_working_result` reads this to tell a whole picture from a tile and to form the tile's
  // key, so it must describe exactly what is sent.
  working_extents = piece;
  working_for_drag = drag_preview;
  last_tile_key = piece.key();
  const RequestSource& input = request_source(working_input, *source, piece.context);
  request.input = input.input;
  request.metering = input.metering;
  request.placement = input.placement;
  working_cancel = request.cancel;

  auto [progress, progress_receiver] = channel<fs::StageProgress>();
  // A new channel for each request: replacing the receiver cuts off progress still reported by an
  // earlier render.
  render_progress = std::move(progress_receiver);
  request.progress = std::make_shared<const fs::ProgressCallback>(
      [progress = std::move(progress)](const fs::StageProgress& p) { progress.send(p); });

  working_band_holder.reset();
  // When the renders cover different pixels the context render makes the analysis, and this one
  // adds its larger one for the mask view or a pick.
  const bool band_wanted = stale ? (s.pickers.mask_view || s.pickers.pick.active())
                                 : (s.pickers.mask_view || !busy || s.pickers.pick.active());
  if (band_wanted && wants_band_analysis(s, kWorkingBandSize)) {
    working_band_holder =
        BandAnalysisHolder{settings::settings_hash_without_bands(s.look.look.params, s.look.look.settings),
                           std::make_shared<fs::MaskSink>(kWorkingBandSize)};
    request.mask = working_band_holder->sink;
  }
  if (s.pickers.pick.request && !s.pickers.pick.request->sink) {
    // The click in fractions of the frame, the circle in fractions of its height, both
    // taken into the rendered extent.
    const Extent& frame = piece.crop;
    const Extent& rendered = piece.context;
    // For a frame of 4000 x 3000 at 0, 0 and a rendered extent of 2000 x 1500 at 1000, 500, a
    // click at 0.5, 0.5 is pixel 2000, 1500 and becomes 0.5, 0.667. A radius of 0.02 covers 60
    // pixels and becomes 0.04.
    const float px = static_cast<float>(frame.x) + s.pickers.pick.request->point[0] * static_cast<float>(frame.width);
    const float py = static_cast<float>(frame.y) + s.pickers.pick.request->point[1] * static_cast<float>(frame.height);
    const fs::PickRequest at{
        (px - static_cast<float>(rendered.x)) / static_cast<float>(rendered.width),
        (py - static_cast<float>(rendered.y)) / static_cast<float>(rendered.height),
        s.pickers.pick.radius * static_cast<float>(frame.height) / static_cast<float>(rendered.height)};
    // The sink also marks the click as sent, so later requests do not carry it again.
    s.pickers.pick.request->sink = std::make_shared<fs::PickSink>(at);
    request.pick = s.pickers.pick.request->sink;
  }
  request.precision = precision_of(s.look.look.params.performance.clean_precision);
  // Under a held button the scopes wait: a drag's renders measure nothing.
  if (analysis_wanted && (!stale || (piece.whole() && !held))) {
    request.scan_analysis = std::make_shared<fs::ScanAnalysisRequest>();
    // Tells `request_renders` that this look's scopes are taken care of.
    analysis_request_hash = h;
  }
  // Passes on the placement that the check above waited for.
  if (const auto* placement = reusable_hdr_placement(s, held)) request.hdr_grid = placement->placement;
  if (s.look.look.params.performance.frame_meter) request.frame_timestamps = std::make_shared<fs::FrameTimestampSlot>();
  if (released_at)
    app_log()->debug("release: the view's level asked for {} ms after the release ({} frames, {}x{})",
                     static_cast<long long>(milliseconds(Clock::now() - *released_at)), frames_since_release, w, hgt);
  working_worker.handle->submit(std::move(request));
  // The toast runs from here: no frame reads the stages' progress until it may show.
  s.toast.enter_step(3, Clock::now());
}

}  // namespace talvane::app
