#pragma once
// The viewport's renders: the two workers (the context render of the whole frame and the
// working render of what the view shows), the sources they render from, the results on
// screen and fading out, the working render's tiles, the HDR placement and the band
// analysis the renders carry back, the scopes' histogram and what the development runs;
// each frame, the tests that decide whether either render is due, the requests, and what
// a result puts on screen.
#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/clock.hpp"
#include "app/frame_record.hpp"
#include "app/loaded_picture.hpp"
#include "app/look_state.hpp"
#include "app/pickers.hpp"
#include "app/render_plan.hpp"
#include "film_simulation/render/render_params.hpp"
#include "ui/viewport_picture.hpp"
#include "film_simulation/grading/inspect.hpp"
#include "film_simulation/grading/qualifier.hpp"
#include "film_simulation/render/worker.hpp"
#include "film_simulation/scan/scan_analysis.hpp"
#include "imageload/imageload.hpp"
#include "progress_toast/progress_toast.hpp"
#include "timing_overlay/timing_overlay.hpp"
#include "ui/kit/ui.hpp"
#include "util/channel.hpp"

namespace talvane::app {

namespace kit = ui::kit;
namespace fs = film_simulation;

struct PresetDockState;

// A worker started, and the output caches of its pipeline, one per stage in order (none
// when the starter does not tell them).
struct SpawnedWorker {
  fs::WorkerHandle handle;
  std::vector<std::shared_ptr<fs::StageCache>> stage_caches;
};

// Starts a viewport worker with a pipeline of `cache_entries` results per stage.
using SpawnWorker = std::function<SpawnedWorker(std::uint64_t cache_entries, Sender<fs::WorkerReply> results,
                                                fs::RepaintRequest repaint)>;

// What the viewport's renders read of the rest of the window in a frame, and the meter,
// progress toast and error stream they report to.
struct RenderScene {
  LookState& look;
  LoadedPicture& picture;
  const PresetDockState& dock;
  Pickers& pickers;
  std::optional<float> display_density;                // device pixels per picture pixel
  std::optional<std::array<float, 4>> visible_region;  // x, y, width, height: fractions of the frame
  timing_overlay::FrameMeter& meter;
  progress_toast::ProgressToast& toast;
  const SpawnWorker& spawn_worker;
  std::ostream& err;
};

// What the working render starts from: the level it stands for and its size (the level's
// own, or the view's size when the level is far finer than the screen).
struct WorkingShape {
  settings::ResolutionMode level = settings::ResolutionMode::Full;
  std::array<std::uint32_t, 2> size{};
  friend bool operator==(const WorkingShape&, const WorkingShape&) = default;
};

// The working source and what it was made from.
struct WorkingSource {
  imageload::DevelopPtr from;
  imageload::DevelopPtr source;
  std::optional<WorkingShape> shape;
};

// One worker's request input, kept while the source and the extent stay the same, so the
// worker's stage caches keep answering for the same input picture.
struct RequestSource {
  imageload::DevelopPtr from;
  Extent extent;
  fs::ImagePtr input;
  std::shared_ptr<const fs::HostFrame> metering;
  fs::Placement placement;
};

// A crop as (x, y, width, height).
std::array<float, 4> fractions(const settings::CropRect& c);
// A worker's result as a picture to upload; none for a device texture (logged).
std::optional<kit::ColorImage> image_of(fs::RenderResult& result);
// The picture a worker renders: the source cut to `extent`, kept in `cache` while both stay.
const RequestSource& request_source(RequestSource& cache, const imageload::DevelopPtr& source, const Extent& extent);

struct ViewportWorker {
  std::optional<fs::WorkerHandle> handle;
  // What the worker's pipeline holds; read by the cache probe.
  std::vector<std::shared_ptr<fs::StageCache>> stage_caches;
  Receiver<fs::WorkerReply> results;
  bool in_flight = false;
};

// A render result that was put on screen or could be: its look generation.
struct ShownResult {
  std::uint64_t generation = 0;
};

struct RenderTile {
  PreviewImage picture;
  TileKey key{};
  std::uint64_t generation = 0;
};

struct HdrKey {
  std::uint64_t levels = 1;
  std::array<float, 4> values{};  // lift, recovery, width, local contrast

  friend bool operator==(const HdrKey&, const HdrKey&) = default;
};

struct StoredHdrPlacement {
  std::uint64_t generation = 0;
  HdrKey key;
  std::shared_ptr<const fs::PublishedFusionModel> placement;
};

struct BandAnalysisHolder {
  std::uint64_t key = 0;
  std::shared_ptr<fs::MaskSink> sink;
};

struct BandAnalysis {
  std::uint64_t key = 0;
  std::uint64_t identity = 0;  // a new number for every set of samples
  std::shared_ptr<const fs::MaskStatistics> statistics;
  std::size_t width = 0;
  std::size_t height = 0;
};

struct ViewportWorkers {
  // Render sources and pictures on screen
  WorkingSource working;
  imageload::DevelopPtr context;
  // The loaded picture the context source was made from.
  std::weak_ptr<const imageload::Develop> context_from;
  // What a context render for the scopes alone starts from: the context source halved
  // while its long side keeps 768 pixels (the histogram needs no more), made when first asked.
  imageload::DevelopPtr scopes_context;
  RequestSource context_input, working_input;
  std::optional<ShownResult> context_result, working_result;
  std::uint64_t shown_generation = 0;
  bool context_shown = false;
  std::optional<Clock::time_point> context_shown_since;
  std::optional<PreviewImage> viewport_picture, previous_picture;
  std::optional<Clock::time_point> fade_started;
  std::vector<RenderTile> render_tiles;
  std::shared_ptr<const image_processing::Rgb8Image> graded_image;
  std::optional<PreviewImage> graded_texture;
  bool textures_nearest = false;  // the zoom filter the shown textures were made with
  // The render the viewport took last: a new number for each, where it came from, its
  // look generation and size; the frame record notes the frames that first show one.
  std::uint64_t shown_serial = 0;
  ShownSource shown_source = ShownSource::Working;
  std::uint64_t shown_serial_generation = 0;
  std::array<std::uint32_t, 2> shown_size{};
  FrameRecord frame_record = FrameRecord::from_environment();
  bool graded_active = false;

  // The level the view does not need at present, kept for the next change of level.
  WorkingSource spare_working;
  // A look changed under the held button: the working render runs at the drag level
  // until the release, which asks for the view's own level.
  bool drag_preview = false;
  // When the button that dragged a look was let go, until the full-quality picture of the
  // release is shown (the log reports the time between), and the frames drawn meanwhile.
  std::optional<Clock::time_point> released_at;
  std::uint64_t frames_since_release = 0;
  // A new file's first working render runs at the drag level too, until it is shown.
  bool coarse_first = false;
  // The first picture is drawn before the view's own level is made and asked for.
  bool draw_first_picture = false;

  // The workers
  ViewportWorker context_worker, working_worker;
  bool working_due = false, suppress_next_context = false, show_context = false, render_after_release = false;
  // The context render in flight is one that only the scopes read.
  bool context_for_scopes = false;
  // A settled render came in: the heap's free pages go back at a later idle frame.
  bool heap_return_due = false;
  std::shared_ptr<fs::CancelFlag> working_cancel;
  // The working render in flight is a drag's preview.
  bool working_for_drag = false;
  // The size of a drag's preview given up at the release: its worker stops it at its next
  // stage, or answers it before the render that replaced it, an answer dropped unseen.
  std::optional<std::array<std::uint32_t, 2>> abandoned_size;
  std::optional<Clock::time_point> working_request_time;
  std::optional<Clock::duration> last_round_trip;
  std::optional<RenderExtent> working_extents;
  std::optional<TileKey> last_tile_key;
  Tiling tiling;
  std::optional<HdrKey> hdr_reply_key;
  std::shared_ptr<fs::FusionModelSink> hdr_reply;
  std::optional<StoredHdrPlacement> hdr_placement;
  std::optional<BandAnalysisHolder> context_band_holder, working_band_holder;
  std::optional<BandAnalysis> band_analysis;
  // The scopes' histogram: counts still on their way back from the device, the last
  // complete one, and what the scopes draw this frame.
  std::optional<fs::PendingScan> histogram_readback;
  std::optional<fs::ScanAnalysis> histogram;
  std::optional<fs::ScanAnalysis> shown_histogram;
  // What runs in the development, by the module it belongs to (input, chroma denoise,
  // capture sharpening), and how far along it is; the module headers show it.
  std::map<std::uint8_t, float> activity;
  std::uint64_t cache_entries = 4;
  std::uint64_t cache_bytes = 0;
  std::uint64_t sent_cache_entries = 4;  // the capacity the workers were told last
  bool analysis_wanted = false;
  Receiver<fs::StageProgress> render_progress;
  std::uint64_t render_stage = 0;  // the stage the working render reported last

  // The settings hashes the context and working renders were last asked for.
  std::uint64_t context_request_hash = 0;
  std::uint64_t working_request_hash = 0;
  // The look of the last working render that measured the whole frame for the scopes.
  std::uint64_t analysis_request_hash = 0;
  // Results of requests made before this generation are of an earlier picture.
  std::uint64_t picture_generation = 0;
  std::uint64_t band_samples_made = 0;

  // Nothing rendered is kept: the request sources go and both workers clear their caches.
  void drop_rendered();
  // The working render's tiles go.
  void clear_textures();
  // The working render is asked for again, even for the look it showed last.
  void render_working_again();
  // Both renders are asked for again.
  void render_again();
  // Nothing rendered is kept; both workers render again.
  void fresh_render();
  // A new picture's renders: its context source, nothing shown or asked for kept, and
  // renders asked for before it counted as another picture's. A new file larger than the
  // view gets its first picture from the drag level, and its context source once that
  // picture is on screen.
  void new_picture(const RenderScene& s, bool new_file = false);
  // No picture: nothing rendered from it is kept or asked for again.
  void forget_picture();
  // Another picture is on its way: the sources made from this one and the workers' caches
  // go, and the renders in flight are given up; what is on screen stays until the new
  // picture replaces it.
  void release_sources();

  // The context render's source: the loaded picture at the level the context needs.
  void context_source(const RenderScene& s);
  RenderExtent render_extent_of(const RenderScene& s, std::uint32_t width, std::uint32_t height) const;
  // The camera's own rendition shown in the graded display mode, or left.
  void graded_display(const RenderScene& s, kit::Context& ctx);
  // Takes what the workers delivered.
  void drain_results(const RenderScene& s, kit::Context& ctx);
  // Sends the context and working renders that are due.
  void request_renders(const RenderScene& s, kit::Context& ctx);
  void ensure_workers(const RenderScene& s, kit::Context& ctx);
  void display_image(const RenderScene& s, kit::Context& ctx, const kit::ColorImage& image, std::uint64_t generation,
                     bool from_context);
  // A frame that draws the viewport's picture is drawn (for the frame record).
  void frame_drawn(Clock::time_point now);
  // A render is on its way, or the working render of the current look (hash `look_hash`)
  // is not on screen yet.
  bool rendering(const RenderScene& s, std::uint64_t look_hash) const;

 private:
  std::optional<imageload::DevelopPtr> working_source(const RenderScene& s);
  // The drag level is coarser than the view's and smaller than the context render.
  bool coarse_first_pays(const RenderScene& s) const;
  // What the working render needs now: the view's own level and size, or the drag level.
  WorkingShape working_shape(const RenderScene& s) const;
  ViewExtent view_extent(const RenderScene& s) const;
  bool pointer_busy(const RenderScene& s, const kit::Context& ctx, const fs::SettingsList& request_stages);
  bool display_is_stale(const RenderScene& s) const;
  bool wants_band_analysis(const RenderScene& s, std::size_t size) const;
  // The working render covers the whole frame: its scan analysis serves the scopes.
  bool working_measures_frame(const RenderScene& s) const;
  bool context_render_required(const RenderScene& s, bool held) const;
  // Required for a reason other than the scopes' analysis.
  bool context_render_required_beyond_scopes(const RenderScene& s, bool held) const;
  bool context_render_wanted(const RenderScene& s, bool held) const;
  // The look is one the working worker rendered and still holds: the request that would
  // go for it now finds every stage's result in that worker's caches.
  bool working_caches_hold_look(const RenderScene& s, bool held) const;
  const StoredHdrPlacement* reusable_hdr_placement(const RenderScene& s, bool held) const;
  fs::RenderRequest request_input(const RenderScene& s) const;
  void take_context_result(const RenderScene& s, kit::Context& ctx, fs::WorkerReply reply);
  void take_working_result(const RenderScene& s, kit::Context& ctx, fs::WorkerReply reply);
  // The band analysis the render's sink holds replaces the held one, unless it is of the
  // same look and smaller; a sink that holds nothing changes nothing.
  void install_band_analysis(std::optional<BandAnalysisHolder> holder);
  void request_context(const RenderScene& s, kit::Context& ctx, bool held, bool held_by_caches);
  void request_working(const RenderScene& s, kit::Context& ctx, bool held, bool held_by_caches);
  void plan_working_level(const RenderScene& s, bool held);
  // The first planned piece that is neither shown for this look nor asked for last.
  std::optional<TileKey> next_missing_tile(const RenderScene& s, const std::vector<RenderExtent>& pieces) const;
  void apply_tile_budget(const RenderScene& s);
  void took_render(ShownSource source, std::uint64_t generation, const kit::ColorImage& image);
};

}  // namespace talvane::app
