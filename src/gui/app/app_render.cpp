// The viewport's renders: the sources and extents they start from, the tests that decide
// each frame whether the context render (first worker: the whole picture, draft) or the
// working render (second worker: what the view needs, clean) is due, the requests, and
// what a result puts on screen.
#include <fmt/format.h>

#include "app/app.hpp"
#include "app/input_queries.hpp"
#include "film_data/profile.hpp"
#include "film_data/profile_loader.hpp"
#include "film_simulation/stages/colorize_stage.hpp"
#include "film_simulation/stages/hdr_stage.hpp"
#include "film_simulation/stages/selective_stage.hpp"
#include "film_simulation/stages/spectral_stage.hpp"
#include "logging/logging.hpp"

namespace talvane::app {

namespace {

namespace st = film_simulation::stages;
using settings::ResolutionMode;

// Log lines of finished renders and of the render sources.
const std::shared_ptr<spdlog::logger>& render_log() {
  // A function-local static: the logger is looked up on the first call and kept from then on.
  static const auto logger = logging::logger("talvane");
  return logger;
}
const std::shared_ptr<spdlog::logger>& app_log() {
  static const auto logger = logging::logger("talvane::app");
  return logger;
}

// 256 shifted left by 20 bits is 268,435,456 bytes, or 256 MiB. apply_tile_budget holds it against
// the pieces the current view does not use.
constexpr std::uint64_t kTileBudget = 256ull << 20;
// The two sizes are compared with the longer side of a band analysis. After a context analysis of
// 288 the working render still wants its own at 768, while the reverse does not hold.
constexpr std::size_t kContextBandSize = 288;
constexpr std::size_t kWorkingBandSize = 768;

fs::Precision precision_of(settings::Precision p) {
  return p == settings::Precision::Full ? fs::Precision::Full : fs::Precision::Half;
}

// Looks just at whether a band list has entries; a stage's other settings play no part.
bool has_bands(const fs::SettingsList& stages) {
  const auto* selective = fs::find_settings<st::SelectiveSettings>(stages);
  const auto* colorize = fs::find_settings<st::ColorizeSettings>(stages);
  return (selective && !selective->bands.empty()) || (colorize && !colorize->bands.empty());
}

// The pointer leads into the given list and is good for as long as the list is. A mix of zero,
// below zero or NaN counts as inactive, because the comparison is then false.
const st::HdrSettings* active_hdr(const fs::SettingsList& stages) {
  const auto* hdr = fs::find_settings<st::HdrSettings>(stages);
  return hdr && hdr->enabled && hdr->mix > 0.0f ? hdr : nullptr;
}

// Brings the settings into a comparable form, so that values which end up the same give the same
// key. Levels of 0 become 1; a width_ev of 2 gives 0.125, and one of 0.01 gives 0.000625, which is
// raised to 0.001.
HdrKey hdr_key(const st::HdrSettings& hdr) {
  auto at_least_zero = [](float v) { return v < 0.0f ? 0.0f : v; };  // NaN stays
  return {std::max<std::uint64_t>(hdr.levels, 1),
          {at_least_zero(hdr.shadow_lift), at_least_zero(hdr.highlight_recovery),
           std::max(hdr.width_ev * 0.0625f, 0.001f), std::clamp(hdr.local_contrast, 0.0f, 1.0f)}};
}

bool equal_floats(const HdrKey& a, const HdrKey& b) {
  // Compared with == on purpose of the result: a NaN is unequal even to itself, so a key that
  // contains one matches nothing and its stored placement is not reused through this test.
  for (std::size_t i = 0; i < 4; ++i)
    if (!(a.values[i] == b.values[i])) return false;
  return a.levels == b.levels;
}

double milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Moves the timestamps out of the result, so it can be asked once per result. A render that was
// not asked for timestamps yields None.
timing_overlay::DeviceTiming device_timing_of(fs::RenderResult& result) {
  if (!result.frame_timestamps) return timing_overlay::device_timing::None{};
  return timing_overlay::device_timing::Pending{std::shared_ptr<fs::FrameTimestamps>(std::move(result.frame_timestamps))};
}

}  // namespace

std::array<float, 4> fractions(const settings::CropRect& c) { return {c.x, c.y, c.width, c.height}; }

// Moves the pixels out of the result, so a second call on the same result would find them gone.
// Callers read sizes from the returned image instead.
std::optional<kit::ColorImage> image_of(fs::RenderResult& result) {
  if (auto* bytes = std::get_if<fs::FrameBytes>(&result.output))
    return kit::ColorImage{static_cast<std::uint32_t>(bytes->width), static_cast<std::uint32_t>(bytes->height),
                           std::move(bytes->rgba)};
  // The window draws through OpenGL: a device texture has nothing to show it.
  app_log()->warn("a render came back as a device texture, which this window cannot draw");
  return std::nullopt;
}

// The picture a worker renders: the source cut to `extent`, kept while both stay.
const RequestSource& request_source(RequestSource& cache, const imageload::DevelopPtr& source, const Extent& extent) {
  // The answer is the cache itself, so the reference follows whatever is put there later. Callers
  // force a rebuild by assigning an empty RequestSource, whose missing input fails this test.
  if (cache.from == source && cache.extent == extent && cache.input) return cache;
  // The thumbnail is that of the uncut source, whatever the extent, so metering does not shift
  // when the view moves to another part of the picture.
  cache = RequestSource{source, extent, nullptr, source->thumbnail(), {}};
  const std::uint32_t w = source->width(), h = source->height();
  cache.placement = {w, h, 0, 0};
  // The pixels are read where they lie, never copied: the source is shared by both
  // workers and the window, and a crop is made once for the extent.
  if (extent == Extent{0, 0, w, h}) {
    // A picture that is already on the device is used from there; the pixels in host memory are
    // the fallback.
    cache.input = source->device() ? fs::StageImage::device(source->device()) : fs::StageImage::host_shared(source->host());
  } else {
    CropCache crops;
    const auto cropped = crop_develop(source, extent, crops);
    cache.input = fs::StageImage::host_shared(cropped->develop->host());
    // The placement keeps the full frame's size and the cut's offset in it, so a stage can tell
    // where in the picture its pixels lie.
    cache.placement = {cropped->frame_width, cropped->frame_height, cropped->x, cropped->y};
  }
  return cache;
}

// --- render sources and extents

std::optional<imageload::DevelopPtr> App::working_source() {
  // Empty just when no picture is loaded. Otherwise it returns the copy at the level the current
  // zoom calls for, made when the picture or that level changes.
  if (!loaded_picture.develop) return std::nullopt;
  const ResolutionMode setting = look_state.look.params.input.resolution_mode;
  const ResolutionMode level = view_level(display_density, setting);
  // The copy is kept while both the loaded picture and the level stay the same. The level alone
  // would not do, since a newly opened picture often needs the same one.
  if (viewport_workers.working.from == loaded_picture.develop && viewport_workers.working.level == level &&
      viewport_workers.working.source)
    return viewport_workers.working.source;
  // The loaded picture itself at its own level; a coarser copy below it.
  auto source =
      level == setting ? loaded_picture.develop : imageload::at_resolution(loaded_picture.develop, setting, level);
  app_log()->debug("working render at {} of {} (viewport {:.3f} device px a source px), {}x{}", level_name(level),
                   level_name(setting), display_density.value_or(1.0f), source->width(), source->height());
  // Source and prepared input belong together: the input was cut from the previous source, so it
  // is emptied in the same step.
  viewport_workers.working = WorkingSource{loaded_picture.develop, source, level};
  viewport_workers.working_input = RequestSource{};
  return source;
}

void App::context_source() {
  if (!loaded_picture.develop) return;
  const ResolutionMode setting = look_state.look.params.input.resolution_mode;
  const ResolutionMode preview = look_state.look.params.performance.preview_resolution;
  // The level follows the longer side of the picture, its own resolution setting and the preview
  // setting, but not the zoom. That is why zooming does not remake this source as it does the
  // working one.
  const ResolutionMode level =
      context_level(std::max(loaded_picture.develop->width(), loaded_picture.develop->height()), setting, preview);
  viewport_workers.context =
      level == setting ? loaded_picture.develop : imageload::at_resolution(loaded_picture.develop, setting, level);
  app_log()->debug("context render at {} of {} (picker {}), {}x{}", level_name(level), level_name(setting),
                   level_name(preview), viewport_workers.context->width(), viewport_workers.context->height());
  // A new source outdates the prepared input and the result on record. The request hash goes back
  // to 0 so that request_context does not take an unchanged look for one already rendered.
  viewport_workers.context_input = RequestSource{};
  viewport_workers.context_result.reset();
  look_state.context_request_hash = 0;
}

ViewExtent App::view_extent() const {
  return {look_state.look.params.crop, visible_region, loaded_picture.film_profile};
}

RenderExtent App::render_extent_of(std::uint32_t width, std::uint32_t height) const {
  return render_extent(view_extent(), width, height, look_state.look.settings);
}

// --- predicates and housekeeping

void App::sync_profiles() {
  // Outside Film mode both profiles are dropped, and request_input then leaves the profile fields
  // of its requests unset.
  if (look_state.look.params.input.display_mode != settings::DisplayMode::Film) {
    loaded_picture.film_profile.reset();
    loaded_picture.paper_profile.reset();
    return;
  }
  auto sync = [&](fs::ProfilePtr& held, const std::string& stock, const char* kind) {
    // Loads from disk only when the stock's name differs from the held one. After a failed load
    // nothing is held, so the next call tries again.
    if (held && held->info.stock == stock) return;
    auto loaded = film_data::load_profile(stock);
    if (loaded) {
      held = std::make_shared<const film_data::Profile>(std::move(*loaded));
    } else {
      held.reset();
      error_stream() << fmt::format("Failed to load {} profile: {}\n", kind, loaded.error());
    }
  };
  sync(loaded_picture.film_profile, look_state.look.params.film_stock, "film");
  sync(loaded_picture.paper_profile, look_state.look.params.paper_stock, "paper");
}

// Answers whether a button is down, and as a side effect notes that a render must follow the
// release. The stages come from the request, so the settings of a hovered preset count.
bool App::pointer_busy(const kit::Context& ctx, const fs::SettingsList& request_stages) {
  const bool held = ctx.pointer().any_down();
  const auto* spectral = fs::find_settings<st::SpectralSettings>(request_stages);
  // These are the cases where a render made during a drag leaves work undone: it holds the scene
  // light, and it may go without the band analysis. A pick or the eyedropper takes its analysis
  // even with a button down, so bands do not count then.
  const bool interesting =
      (spectral && spectral->scene_light) || (!pick.active() && !wb_eyedropper && has_bands(request_stages));
  if (held && interesting) viewport_workers.render_after_release = true;
  return held;
}

// Compares sizes and coverage, not age: true when the working render does not cover the same whole
// picture at the context render's size. A context of 1500x1000 beside a working source of
// 3000x2000 gives true. In that state the whole-picture data, such as the histogram and the HDR
// grid, has to come from the context render.
bool App::display_is_stale() const {
  if (!viewport_workers.context) return false;
  // Before the first working render there is no working source, so the loaded picture's size
  // stands in for it.
  if (!viewport_workers.working.source)
    return loaded_picture.develop && (viewport_workers.context->width() != loaded_picture.develop->width() ||
                                      viewport_workers.context->height() != loaded_picture.develop->height());
  // When the view needs just a part, the working render lacks the rest of the picture, even if
  // both sources have the same size.
  if (!render_extent_of(viewport_workers.working.source->width(), viewport_workers.working.source->height()).whole())
    return true;
  return viewport_workers.context->width() != viewport_workers.working.source->width() ||
         viewport_workers.context->height() != viewport_workers.working.source->height();
}

bool App::wants_band_analysis(std::size_t size) const {
  // Without a pick, the eyedropper or any band, nothing would read the samples.
  if (!pick.active() && !wb_eyedropper && !has_bands(look_state.look.settings)) return false;
  // The key leaves the bands out, so editing a band keeps the samples valid. With a matching key
  // the size still decides: samples 288 long satisfy a wish for 288 but not one for 768.
  if (viewport_workers.band_analysis &&
      viewport_workers.band_analysis->key ==
          settings::settings_hash_without_bands(look_state.look.params, look_state.look.settings))
    return std::max(viewport_workers.band_analysis->width, viewport_workers.band_analysis->height) < size;
  return true;
}

// The scopes' analysis waits while a button is held: a drag asks only for what the
// view shows.
bool App::context_render_required(bool held) const {
  // If the context render shows nothing beyond the working render, the scopes are served by the
  // working one, and no context render is required on their behalf.
  if (!display_is_stale()) return false;
  return (viewport_workers.analysis_wanted && !held) || context_render_required_beyond_scopes(held);
}

bool App::context_render_required_beyond_scopes(bool held) const {
  if (!display_is_stale()) return false;
  // Picking needs its samples during a press, so the eyedropper and an active pick override the
  // held button. This stands ahead of the hovered-preset test, so a preview does not hold back the
  // band analysis.
  if ((!held || wb_eyedropper || pick.active()) && wants_band_analysis(kContextBandSize)) return true;
  if (preset_dock.hovered_preset) return false;
  // An HDR stage in use needs its grid from a render of the whole picture, which the working
  // render of a part cannot give.
  return active_hdr(look_state.look.settings) != nullptr;
}

// Decides whether a draft is worth showing ahead of the working render, whereas
// context_render_required asks whether other parts need its data. Its answer becomes show_context
// in request_context.
bool App::context_render_wanted(bool held) const {
  // Until there is a context source and something to compare it with, the answer is yes; this also
  // protects the dereferences below.
  if (!viewport_workers.context || (!viewport_workers.working.source && !loaded_picture.develop)) return true;
  const imageload::DevelopPtr& base =
      viewport_workers.working.source ? viewport_workers.working.source : loaded_picture.develop;
  const RenderExtent e = render_extent_of(base->width(), base->height());
  // Widened to 64 bits before multiplying. With a context of 1500x1000 the draft pays from 3.0 Mpx
  // of working render on; at 2.9 Mpx the working render is nearly as quick and the draft is
  // skipped unless something beyond the scopes requires it.
  const std::uint64_t area = std::uint64_t{e.context.width} * e.context.height;
  // The scopes read a context render that is not shown, so they alone do not want one.
  if (area < 2 * std::uint64_t{viewport_workers.context->width()} * viewport_workers.context->height() &&
      !context_render_required_beyond_scopes(held))
    return false;
  // With no measurement yet, or a last working render that took 100 ms or more to come back, a
  // draft bridges the wait.
  if (!viewport_workers.last_round_trip || *viewport_workers.last_round_trip >= std::chrono::milliseconds(100))
    return true;
  if (!display_is_stale() || preset_dock.hovered_preset) return false;
  // On a quick machine the one reason left is a missing HDR grid, without which request_working
  // holds the working render back.
  if (active_hdr(look_state.look.settings)) return reusable_hdr_placement(held) == nullptr;
  return false;
}

// Gives the HDR grid of an earlier context render if the working render may use it. Null has two
// meanings: no grid is needed, or one is needed and not there yet. Callers tell them apart with
// display_is_stale and active_hdr.
const StoredHdrPlacement* App::reusable_hdr_placement(bool held) const {
  const auto* hdr = active_hdr(look_state.look.settings);
  if (!display_is_stale() || preset_dock.hovered_preset || !hdr || !viewport_workers.hdr_placement) return nullptr;
  // A grid of the current generation fits exactly. While a button is held an older one will do if
  // the HDR settings are unchanged, so dragging another slider does not wait for a context render
  // at each step; after the release the current one is needed.
  if (viewport_workers.hdr_placement->generation == look_state.generation) return &*viewport_workers.hdr_placement;
  if (held && equal_floats(viewport_workers.hdr_placement->key, hdr_key(*hdr))) return &*viewport_workers.hdr_placement;
  return nullptr;
}

void App::ensure_viewport_workers(kit::Context& ctx) {
  // The profiles are settled first because the requests built after this call read them.
  sync_profiles();
  for (ViewportWorker* w : {&viewport_workers.context_worker, &viewport_workers.working_worker}) {
    // A worker that is running is left alone, so this can be called before each request. Callers
    // still test the handle afterwards, since a worker may fail to start.
    if (w->handle) continue;
    auto [sender, receiver] = channel<fs::WorkerReply>();
    w->results = std::move(receiver);
    w->handle = services.spawn_worker(viewport_workers.cache_entries, std::move(sender),
                                      [waker = ctx.waker()] { waker.wake(); });
  }
}

// Builds the part both workers' requests share: the look, the profiles, a cancel flag and the id.
// The caller adds the input, its placement, the precision and the sinks.
fs::RenderRequest App::request_input() const {
  fs::RenderRequest request;
  // A hovered name that is no longer in the list gives a null entry, and the plain look is
  // rendered.
  const presets::PresetEntry* previewed =
      preset_dock.hovered_preset ? presets::find_by_name(preset_dock.presets.entries(), *preset_dock.hovered_preset)
                                 : nullptr;
  settings::RenderDefaults copy = look_with_preset(previewed ? &previewed->preset : nullptr);
  // The stocks are read from copy.params before it is moved into the request below.
  if (loaded_picture.film_profile || loaded_picture.paper_profile) {
    request.film_profile = presets::profile_for_stock(copy.params.film_stock, loaded_picture.film_profile);
    request.paper_profile = presets::profile_for_stock(copy.params.paper_stock, loaded_picture.paper_profile);
  }
  request.snapshot = fs::SettingsSnapshot::take(copy.settings);
  request.params = std::move(copy.params);
  request.cancel = std::make_shared<fs::CancelFlag>(false);
  // The generation travels as the id. On return it tells results of an earlier picture from
  // current ones and decides whether a tile or a stored HDR grid is up to date.
  request.id = look_state.generation;
  return request;
}

// --- what is on screen

void App::display_image(kit::Context& ctx, const kit::ColorImage& image, std::uint64_t result_generation,
                        bool from_context) {
  // Generation 0 stands for no result. A tie goes to the working render, since it is the clean
  // one: with both at 7 a context image is turned away, while a context at 8 beats a working
  // result at 7.
  const std::uint64_t context_gen = viewport_workers.context_result ? viewport_workers.context_result->generation : 0;
  const std::uint64_t working_gen = viewport_workers.working_result ? viewport_workers.working_result->generation : 0;
  const bool context_wins = context_gen > working_gen;
  if (!context_wins && working_gen == 0) return;
  // The newer of the two is on screen already when it is not this one.
  if (context_wins != from_context || result_generation != (context_wins ? context_gen : working_gen)) return;

  const auto now = Clock::now();
  // A fade runs only from a draft to the working picture, and only if fading is not set to
  // instant.
  if (look_state.look.further.viewing.fade != settings::FadeMode::Instant && !from_context &&
      viewport_workers.context_shown) {
    const auto since = viewport_workers.context_shown_since
                           ? std::max(now - *viewport_workers.context_shown_since, Clock::duration::zero())
                           : Clock::duration::max();
    // A draft that was up for less than 150 ms is replaced at once: after 90 ms there is no fade,
    // after 200 ms there is. An unknown start counts as the longest time and fades.
    if (since >= std::chrono::milliseconds(150)) {
      viewport_workers.previous_picture = viewport_workers.viewport_picture;
      viewport_workers.fade_started = now;
    }
  }
  viewport_workers.context_shown_since = from_context ? std::optional(now) : std::nullopt;
  kit::TextureOptions options;
  options.magnification =
      look_state.look.further.viewing.zoom_nearest ? kit::TextureFilter::Nearest : kit::TextureFilter::Linear;
  auto uploaded = PreviewImage::from_rgba(ctx, "display_image", image, options, error_stream());
  if (!uploaded) {
    // What was on screen stays there.
    app_log()->warn("the render could not be shown: {}", uploaded.error());
    return;
  }
  // Picture, generation and origin change together and only after the upload succeeded, so they
  // describe the same image on screen.
  viewport_workers.viewport_picture = std::move(*uploaded);
  viewport_workers.shown_generation = result_generation;
  viewport_workers.context_shown = from_context;
}

void App::graded_display(kit::Context& ctx) {
  // Cleared on each call and set again only once the camera's rendition is in place. Both request
  // functions and both result functions stop at this flag, so a late render cannot paint over the
  // rendition.
  viewport_workers.graded_active = false;
  if (look_state.look.params.input.display_mode == settings::DisplayMode::Graded) {
    // The embedded JPEG is decoded once and kept, so returning to this mode does not decode it
    // again.
    if (!viewport_workers.graded_image && loaded_picture.decode)
      viewport_workers.graded_image = imageload::decode_graded_jpeg(*loaded_picture.decode);
    if (viewport_workers.graded_image) {
      if (!viewport_workers.graded_texture) {
        viewport_workers.clear_textures();
        const kit::ColorImage rgba{viewport_workers.graded_image->width, viewport_workers.graded_image->height,
                                   rgb_to_rgba(viewport_workers.graded_image->bytes)};
        kit::TextureOptions options;
        options.magnification =
            look_state.look.further.viewing.zoom_nearest ? kit::TextureFilter::Nearest : kit::TextureFilter::Linear;
        auto uploaded = PreviewImage::from_rgba(ctx, "graded_image", rgba, options, error_stream());
        if (!uploaded) {
          app_log()->warn("the camera's rendition could not be shown: {}", uploaded.error());
          return;
        }
        viewport_workers.graded_texture = std::move(*uploaded);
      }
      viewport_workers.viewport_picture = viewport_workers.graded_texture;
      viewport_workers.graded_active = true;
      return;
    }
  }
  // A texture still held here means the rendition was on screen and is now to go. The old results
  // and both request hashes are cleared with it; otherwise an unchanged look would count as
  // rendered and nothing would replace the rendition.
  if (viewport_workers.graded_texture) {
    viewport_workers.graded_texture.reset();
    viewport_workers.context_result.reset();
    viewport_workers.working_result.reset();
    viewport_workers.clear_textures();
    look_state.context_request_hash = look_state.working_request_hash = 0;
    viewport_workers.working_due = true;
  }
}

// --- results

void App::install_band_analysis(std::optional<BandAnalysisHolder> holder, const fs::RenderResult& result,
                                bool partial) {
  // A partial render has seen one piece of the picture, so its scan analysis must not replace the
  // histogram of the whole.
  if (!partial)
    take_scan_analysis(result.scan_analysis, viewport_workers.histogram_readback, viewport_workers.histogram);
  if (!holder) return;
  auto statistics = holder->sink->get();
  if (!statistics) return;
  // The key is the one stored when the request was sent, because the look may have changed since.
  // Columns and rows are read before the statistics are moved into shared ownership on the next
  // line.
  BandAnalysis fresh{holder->key, ++band_samples_made, nullptr, statistics->columns, statistics->rows};
  fresh.statistics = std::make_shared<const fs::MaskStatistics>(std::move(*statistics));
  // For the same key the finer samples stay: a context analysis of 288 arriving after a working
  // one of 768 is dropped. Equal sizes let the new one in.
  if (viewport_workers.band_analysis && viewport_workers.band_analysis->key == fresh.key &&
      std::max(viewport_workers.band_analysis->width, viewport_workers.band_analysis->height) >
          std::max(fresh.width, fresh.height))
    return;
  viewport_workers.band_analysis = std::move(fresh);
}

// Takes at most one reply from each worker per call. That is enough, because in_flight lets a
// worker have one request out at a time.
void App::drain_results(kit::Context& ctx) {
  if (auto [state, reply] = viewport_workers.context_worker.results.try_recv(); state == TryRecv::Value)
    take_context_result(ctx, std::move(*reply));
  if (auto [state, reply] = viewport_workers.working_worker.results.try_recv(); state == TryRecv::Value)
    take_working_result(ctx, std::move(*reply));
}

void App::take_context_result(kit::Context& ctx, fs::WorkerReply reply) {
  // The flag, the holder and the HDR slots are cleared before the reply is judged. A failed or
  // outdated render then does not block the next request or leave its sinks to be paired with a
  // later reply.
  viewport_workers.context_worker.in_flight = false;
  auto holder = std::exchange(viewport_workers.context_band_holder, std::nullopt);
  const auto key = std::exchange(viewport_workers.hdr_reply_key, std::nullopt);
  const auto slot = std::exchange(viewport_workers.hdr_reply, nullptr);
  auto* result = std::get_if<fs::RenderResult>(&reply);
  // A failed render was reported by its worker; a render of an earlier picture is dropped.
  if (!result || result->id < look_state.picture_generation) return;
  install_band_analysis(std::move(holder), *result, false);
  viewport_workers.cache_bytes = result->cache_bytes;
  meter.push(result->elapsed, device_timing_of(*result));
  // The grid is stored with the render's id and the key taken at the request, the two things
  // reusable_hdr_placement tests. This comes before the show_context test, so an unseen context
  // render delivers its grid too.
  if (result->hdr_grid && slot && key)
    viewport_workers.hdr_placement = StoredHdrPlacement{result->id, *key, result->hdr_grid};
  auto image = image_of(*result);
  const double mpx = image ? static_cast<double>(image->width) * image->height / 1e6 : 0.0;
  render_log()->info("context {:>4} ms   {:.1f} Mpx   {}   holding {} detail",
                     std::chrono::duration_cast<std::chrono::milliseconds>(result->elapsed).count(), mpx,
                     viewport_workers.show_context ? "SHOWN" : "unseen", viewport_workers.render_tiles.size());
  // A context render made just for its data ends here, after the analysis, the timing and the HDR
  // grid were taken over.
  if (!viewport_workers.show_context || viewport_workers.graded_active || !image) return;
  // The result has to be on record first: display_image compares this id with the recorded
  // generations and would otherwise turn the image away.
  viewport_workers.context_result = ShownResult{result->id};
  display_image(ctx, *image, result->id, true);
}

// Mirrors take_context_result, but the image may be a piece of the picture. A whole one replaces
// what is on screen; a piece joins the tiles over it.
void App::take_working_result(kit::Context& ctx, fs::WorkerReply reply) {
  viewport_workers.working_worker.in_flight = false;
  auto holder = std::exchange(viewport_workers.working_band_holder, std::nullopt);
  auto* result = std::get_if<fs::RenderResult>(&reply);
  const auto sent = std::exchange(viewport_workers.working_request_time, std::nullopt);
  auto extents = std::exchange(viewport_workers.working_extents, std::nullopt);
  if (!result || result->id < look_state.picture_generation) return;
  const auto now = Clock::now();
  // Runs from just before the request was built until the reply was taken here, waiting included.
  // context_render_wanted holds it against its 100 ms.
  if (sent) viewport_workers.last_round_trip = now - *sent;
  meter.push(result->elapsed, device_timing_of(*result));
  viewport_workers.cache_bytes = result->cache_bytes;
  if (!loaded_picture.load_in_flight()) toast.finish(now);
  auto image = image_of(*result);
  if (viewport_workers.graded_active || !image || !viewport_workers.working.source) return;

  // Without recorded extents the image is taken to be the whole crop: context, region and crop are
  // set alike.
  if (!extents) {
    const Extent crop =
        look_state.look.params.crop
            ? Extent::from_crop(fractions(*look_state.look.params.crop), viewport_workers.working.source->width(),
                                viewport_workers.working.source->height())
            : Extent{0, 0, viewport_workers.working.source->width(), viewport_workers.working.source->height()};
    extents = RenderExtent{crop, crop, crop, viewport_workers.working.source->width(),
                           viewport_workers.working.source->height()};
  }
  install_band_analysis(std::move(holder), *result, !extents->whole());
  if (extents->whole()) {
    // A whole picture makes the detail tiles superfluous, so they go before it is shown.
    viewport_workers.clear_textures();
    viewport_workers.working_result = ShownResult{result->id};
    display_image(ctx, *image, result->id, false);
  } else {
    const TileKey key = extents->key();
    // An older tile with the same key is removed and the new one appended, so the list stays in
    // order of arrival. apply_tile_budget relies on that when it drops from the front.
    std::erase_if(viewport_workers.render_tiles, [&](const RenderTile& t) { return t.key == key; });
    auto uploaded = PreviewImage::from_rgba(ctx, "detail_image", *image, {}, error_stream());
    if (uploaded)
      viewport_workers.render_tiles.push_back(RenderTile{std::move(*uploaded), key, result->id});
    else
      app_log()->warn("a detail of the render could not be shown: {}", uploaded.error());
    apply_tile_budget();
    ctx.request_repaint();
  }
  if (sent) {
    // The part of the round trip between the worker's end and this call. It is kept from falling
    // below zero.
    const auto delivery = std::max(now - result->finished_at, Clock::duration::zero());
    render_log()->info(
        "frame {:>4} ms   {:.1f} Mpx   worker {} + delivery {}   {} tiles   held {} MB   cache {} MB",
        static_cast<long long>(milliseconds(now - *sent)), static_cast<double>(image->width) * image->height / 1e6,
        static_cast<long long>(milliseconds(result->elapsed)), static_cast<long long>(milliseconds(delivery)),
        viewport_workers.render_tiles.size(), 0, result->cache_bytes / 1000000);
  }
}

void App::apply_tile_budget() {
  // The pieces the current view would ask for. Tiles among them are neither counted nor removed,
  // so a large view may hold more than the budget by itself.
  std::vector<TileKey> planned;
  if (viewport_workers.working.source)
    for (const RenderExtent& e : plan_render_pieces(view_extent(), viewport_workers.working.source->width(),
                                                    viewport_workers.working.source->height(), look_state.look.settings,
                                                    false, viewport_workers.tiling))
      planned.push_back(e.key());
  // Summed afresh for each pass, since every removal changes it. With unplanned tiles of 100, 120
  // and 90 MiB the sum is 310; dropping the oldest leaves 210, which is under the 256, and the
  // loop ends.
  auto cost_of_others = [&] {
    std::uint64_t bytes = 0;
    for (const RenderTile& t : viewport_workers.render_tiles)
      if (!texture_key_in_use(t.key, planned)) bytes += mipmapped_texture_bytes(t.picture.width, t.picture.height);
    return bytes;
  };
  while (cost_of_others() > kTileBudget) {
    const auto oldest = std::find_if(viewport_workers.render_tiles.begin(), viewport_workers.render_tiles.end(),
                                     [&](const RenderTile& t) { return !texture_key_in_use(t.key, planned); });
    if (oldest == viewport_workers.render_tiles.end()) return;
    viewport_workers.render_tiles.erase(oldest);
  }
}

// --- requests

std::optional<TileKey> App::next_missing_tile(const std::vector<RenderExtent>& pieces) const {
  for (const RenderExtent& piece : pieces) {
    const TileKey key = piece.key();
    // A tile of an earlier look still counts as missing, even though it may remain on screen until
    // its replacement arrives.
    const bool shown =
        std::any_of(viewport_workers.render_tiles.begin(), viewport_workers.render_tiles.end(),
                    [&](const RenderTile& t) { return t.key == key && t.generation == look_state.generation; });
    // The piece asked for last is passed over, because its render may still be under way or may
    // have failed; asking again at once could go on without end.
    if (shown || key == viewport_workers.last_tile_key) continue;
    return key;
  }
  return std::nullopt;
}

// Keeps the working render going when the look has not changed but the view has: after a zoom to
// another level, or while planned pieces are missing. It sends nothing itself; it clears the hash
// and sets working_due for request_working, which runs next.
void App::plan_working_level(bool active) {
  if (!viewport_workers.working.source) return;
  const ResolutionMode wanted = view_level(display_density, look_state.look.params.input.resolution_mode);
  if (viewport_workers.working.level != wanted && !active) {
    // The look's hash is unchanged by a zoom, so it has to be forgotten for request_working to let
    // the render through.
    look_state.working_request_hash = 0;
    viewport_workers.working_due = true;
  }
  if (!viewport_workers.last_tile_key) return;
  const std::uint32_t w = viewport_workers.working.source->width(), h = viewport_workers.working.source->height();
  const auto pieces = plan_render_pieces(view_extent(), w, h, look_state.look.settings, false, viewport_workers.tiling);
  if (!next_missing_tile(pieces) || active) return;
  if (!viewport_workers.tiling.tiled) {
    const RenderExtent now = render_extent_of(w, h);
    const TileKey& k = *viewport_workers.last_tile_key;
    // The key is read by position: context in 0 to 3, region in 4 to 7, crop in 8 to 11, full size
    // in 12 and 13. RenderExtent::key must keep this order.
    const Extent stored_context{k[0], k[1], k[2], k[3]}, stored_region{k[4], k[5], k[6], k[7]},
        stored_crop{k[8], k[9], k[10], k[11]};
    // A different crop or full size means another frame and not a move within one, so it says
    // nothing about whether tiles would help.
    const bool other_frame = now.crop != stored_crop || now.full_width != k[12] || now.full_height != k[13];
    const bool whole_in_view = now.context == stored_crop && now.region == stored_crop;
    const bool stored_whole = stored_context == stored_region && stored_region == stored_crop;
    // Near means less than a quarter of the span: with a region 800 wide, a move from 100 to 290
    // is 190 and below 200, while one to 310 is 210 and counts as moved.
    const auto near = [](std::uint32_t a, std::uint32_t b, std::uint32_t span) {
      return static_cast<double>(a > b ? a - b : b - a) < span / 4.0;
    };
    const bool barely_moved = near(now.region.x, stored_region.x, stored_region.width) &&
                              near(now.region.y, stored_region.y, stored_region.height);
    // Tiling is weighed only after a real pan within one frame: not when the whole crop is or was
    // rendered, and not for a small shift.
    if (!other_frame && !whole_in_view && !stored_whole && !barely_moved) {
      // Half the width the context has beyond the region: 1200 against 1000 gives 100. The
      // comparison keeps the unsigned subtraction from wrapping around.
      const std::uint32_t margin = now.context.width > now.region.width ? (now.context.width - now.region.width) / 2 : 0;
      viewport_workers.tiling = tiling_pays(now.region.width, now.region.height, margin);
    }
  }
  look_state.working_request_hash = 0;
  viewport_workers.working_due = true;
}

void App::request_renders(kit::Context& ctx) {
  const bool held = ctx.pointer().any_down();
  // The order matters: the context request goes first, then the plan may mark the working render
  // due, and request_working acts on that mark in the same frame.
  request_context(ctx, held);
  // A level change and missing tiles wait while a button is held or the wheel turns.
  plan_working_level(pointer_active(ctx));
  request_working(ctx, held);
}

void App::request_context(kit::Context& ctx, bool held) {
  const std::uint64_t h = look_hash();
  const bool required = context_render_required(held);
  bool wanted = false;
  // The flag holds for one call. Unless the render is required, the look's hash is recorded as if
  // it had been sent, so later frames do not ask for this look either; a hovered preset is still
  // drawn.
  if (std::exchange(viewport_workers.suppress_next_context, false)) {
    if (h != look_state.context_request_hash && !required) look_state.context_request_hash = h;
    wanted = preset_dock.hovered_preset.has_value();
  } else {
    wanted = preset_dock.hovered_preset.has_value() || context_render_wanted(held);
  }
  if (viewport_workers.graded_active) return;
  const auto* hdr = active_hdr(look_state.look.settings);
  // The same look is not rendered twice, with one exception: when the view needs an HDR grid and
  // no stored one fits, the context render has to run again.
  if (h == look_state.context_request_hash &&
      !(display_is_stale() && !preset_dock.hovered_preset && hdr && !reusable_hdr_placement(held)))
    return;
  if (viewport_workers.context_worker.in_flight || !viewport_workers.context || !(required || wanted)) return;
  // A context render that only the scopes ask for follows the view's own render of the
  // look instead of sharing the cores with it while the picture settles.
  if (!wanted && !context_render_required_beyond_scopes(held) &&
      (viewport_workers.working_worker.in_flight || look_state.working_request_hash != h))
    return;

  // Recorded when the request is made, not when it returns, so the following frames do not send
  // the same look again.
  look_state.context_request_hash = h;
  ensure_viewport_workers(ctx);
  if (!viewport_workers.context_worker.handle) return;
  viewport_workers.context_worker.in_flight = true;
  // Fixed at the request and read when the reply arrives. A render that is merely required gives
  // its data without being shown.
  viewport_workers.show_context = wanted;
  // The extent is the whole crop, whatever part is in view, because the scopes, the band samples
  // and the HDR grid need all of it.
  const Extent extent = look_state.look.params.crop
                            ? Extent::from_crop(fractions(*look_state.look.params.crop),
                                                viewport_workers.context->width(), viewport_workers.context->height())
                            : Extent{0, 0, viewport_workers.context->width(), viewport_workers.context->height()};
  const RequestSource& source = request_source(viewport_workers.context_input, viewport_workers.context, extent);
  fs::RenderRequest request = request_input();
  request.input = source.input;
  request.metering = source.metering;
  request.placement = source.placement;
  request.precision = precision_of(look_state.look.params.performance.draft_precision);
  const bool busy = pointer_busy(ctx, request.snapshot.records());
  request.hold_scene_light = busy;
  // An earlier holder is dropped even if no analysis is asked for now, so that the coming reply is
  // not matched with it.
  viewport_workers.context_band_holder.reset();
  if ((!busy || mask_view || pick.active()) && wants_band_analysis(kContextBandSize)) {
    viewport_workers.context_band_holder =
        BandAnalysisHolder{settings::settings_hash_without_bands(look_state.look.params, look_state.look.settings),
                           std::make_shared<fs::MaskSink>(kContextBandSize)};
    request.mask = viewport_workers.context_band_holder->sink;
  }
  // The sink and the key are set together, so that the grid coming back is stored under the
  // settings that made it and not under those in force on arrival.
  if (display_is_stale() && !preset_dock.hovered_preset && hdr) {
    viewport_workers.hdr_reply = std::make_shared<fs::FusionModelSink>();
    viewport_workers.hdr_reply_key = hdr_key(*hdr);
    request.hdr_grid_sink = viewport_workers.hdr_reply;
  } else {
    viewport_workers.hdr_reply.reset();
    viewport_workers.hdr_reply_key.reset();
  }
  if (viewport_workers.analysis_wanted) request.scan_analysis = std::make_shared<fs::ScanAnalysisRequest>();
  if (look_state.look.params.performance.frame_meter)
    request.frame_timestamps = std::make_shared<fs::FrameTimestampSlot>();
  viewport_workers.context_worker.handle->submit(std::move(request));
  ctx.request_repaint();
}

void App::request_working(kit::Context& ctx, bool held) {
  const std::uint64_t h = look_hash();
  // When no draft is wanted, a changed look makes the working render due at once. Otherwise the
  // change alone does not, and the mark has to be set elsewhere.
  if (!context_render_wanted(held) && h != look_state.working_request_hash) viewport_workers.working_due = true;
  if (viewport_workers.graded_active || loaded_picture.load_in_flight() || preset_dock.hovered_preset ||
      !viewport_workers.working_due)
    return;
  const auto* hdr = active_hdr(look_state.look.settings);
  const bool stale = display_is_stale();
  // A partial view with HDR waits for the whole picture's grid. working_due stays set on this
  // return, so the render starts on the first frame that has one.
  if (stale && hdr && !reusable_hdr_placement(held)) return;
  // An unchanged look is rendered again only while the context picture is on screen, which the
  // clean one has still to replace.
  if (h == look_state.working_request_hash && !viewport_workers.context_shown) return;
  if (viewport_workers.working_worker.in_flight || !loaded_picture.develop) return;

  viewport_workers.working_due = false;
  look_state.working_request_hash = h;
  const auto source = working_source();
  if (!source) {
    error_stream() << "[Background] No image data available\n";
    return;
  }
  if (viewport_workers.working_cancel) viewport_workers.working_cancel->store(true);
  ensure_viewport_workers(ctx);
  if (!viewport_workers.working_worker.handle) return;
  viewport_workers.working_worker.in_flight = true;
  viewport_workers.working_request_time = Clock::now();

  fs::RenderRequest request = request_input();
  const bool busy = pointer_busy(ctx, request.snapshot.records());
  request.hold_scene_light = busy;
  const std::uint32_t w = (*source)->width(), hgt = (*source)->height();
  const auto pieces =
      plan_render_pieces(view_extent(), w, hgt, look_state.look.settings, busy, viewport_workers.tiling);
  // Starts from the extent of the view itself; the first missing planned piece takes its place.
  // With nothing missing the view's own extent is rendered.
  RenderExtent piece = render_extent_of(w, hgt);
  if (const auto missing = next_missing_tile(pieces))
    piece = *std::find_if(pieces.begin(), pieces.end(), [&](const RenderExtent& e) { return e.key() == *missing; });
  // Kept for the reply: take_working_result reads from it whether the image is whole and under
  // which key a tile goes. The key on the next line lets next_missing_tile pass over this piece.
  viewport_workers.working_extents = piece;
  viewport_workers.last_tile_key = piece.key();
  // The input is cut to the context, which can be larger than the region, so that stages reading
  // neighbouring pixels have them at the edges.
  const RequestSource& input = request_source(viewport_workers.working_input, *source, piece.context);
  request.input = input.input;
  request.metering = input.metering;
  request.placement = input.placement;
  viewport_workers.working_cancel = request.cancel;

  // Each request gets its own channel, so progress of an earlier render cannot appear as that of
  // this one.
  auto [progress, progress_receiver] = channel<fs::StageProgress>();
  viewport_workers.render_progress = std::move(progress_receiver);
  request.progress = std::make_shared<const fs::ProgressCallback>(
      [progress = std::move(progress)](const fs::StageProgress& p) { progress.send(p); });

  viewport_workers.working_band_holder.reset();
  // In a stale state the samples of the whole picture come from the context render, and this one
  // adds its own just for the mask or a pick. Otherwise it is the source of the samples and skips
  // them only during a drag without either.
  const bool band_wanted = stale ? (mask_view || pick.active()) : (mask_view || !busy || pick.active());
  if (band_wanted && wants_band_analysis(kWorkingBandSize)) {
    viewport_workers.working_band_holder =
        BandAnalysisHolder{settings::settings_hash_without_bands(look_state.look.params, look_state.look.settings),
                           std::make_shared<fs::MaskSink>(kWorkingBandSize)};
    request.mask = viewport_workers.working_band_holder->sink;
  }
  // The sink is attached to one request only; qualifier_pick then looks into the same sink until
  // the sample is there.
  if (pick.request && !pick.request->sink) {
    // The click in fractions of the frame, the circle in fractions of its height, both
    // taken into the rendered extent.
    const Extent& frame = piece.crop;
    const Extent& rendered = piece.context;
    const float px = static_cast<float>(frame.x) + pick.request->point[0] * static_cast<float>(frame.width);
    const float py = static_cast<float>(frame.y) + pick.request->point[1] * static_cast<float>(frame.height);
    // With a frame 4000 wide at x = 0, a click at 0.5 lies at 2000; in a rendered extent from x =
    // 1000 and 2000 wide that is 0.5 again. A radius of 0.01 of a frame 3000 high is 30 pixels, or
    // 0.02 of a rendered height of 1500.
    const fs::PickRequest at{(px - static_cast<float>(rendered.x)) / static_cast<float>(rendered.width),
                             (py - static_cast<float>(rendered.y)) / static_cast<float>(rendered.height),
                             pick.radius * static_cast<float>(frame.height) / static_cast<float>(rendered.height)};
    pick.request->sink = std::make_shared<fs::PickSink>(at);
    request.pick = pick.request->sink;
  }
  request.precision = precision_of(look_state.look.params.performance.clean_precision);
  // The scopes are served from here only if this render covers the whole picture; otherwise
  // context_render_required asks the context render for them.
  if (viewport_workers.analysis_wanted && !stale) request.scan_analysis = std::make_shared<fs::ScanAnalysisRequest>();
  // Hands over the grid made from the whole picture, so that a piece is toned like the rest and
  // not by its own content.
  if (const auto* placement = reusable_hdr_placement(held)) request.hdr_grid = placement->placement;
  if (look_state.look.params.performance.frame_meter)
    request.frame_timestamps = std::make_shared<fs::FrameTimestampSlot>();
  viewport_workers.working_worker.handle->submit(std::move(request));
  ctx.request_repaint();
}

}  // namespace talvane::app
