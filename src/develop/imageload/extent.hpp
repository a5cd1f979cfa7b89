#pragma once
// Pixel rectangles of the working picture and what is built on them: crops given as
// fractions, clamping, points, tiles, cropping a developed picture, the preview level of a
// zoom, and region-of-interest planning (the context every stage reads around a region
// and the grid that the stages' decimation imposes).
//
// Rounding is half away from zero; float-to-u32 conversions saturate (negative and NaN
// give 0). Frames have at least one pixel each way: the clamps stop the program otherwise.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace talvane::film_data {
struct Profile;
}
namespace talvane::film_simulation {
class StageSettings;
struct ReachContext;
}  // namespace talvane::film_simulation
namespace talvane::imageload {
class Develop;
}
namespace talvane::settings {
enum class ResolutionMode : std::uint8_t;
}

namespace talvane {

// A rectangle of the working picture, in whole pixels; (x, y) is its top-left corner.
struct Extent {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  // A crop (x, y, width, height as fractions of the frame) in pixels of a W x H frame,
  // at least one pixel and inside the frame.
  static Extent from_crop(const std::array<float, 4>& crop, std::uint32_t frame_width, std::uint32_t frame_height);
  // Inside a W x H frame and at least one pixel each way.
  Extent clamp_to(std::uint32_t frame_width, std::uint32_t frame_height) const;
  // The pixel at fractions (fx, fy) of the extent, never outside it.
  std::pair<std::uint64_t, std::uint64_t> point_at(float fx, float fy) const;

  friend bool operator==(const Extent&, const Extent&) = default;
};

// "Extent { x: 1, y: 2, width: 3, height: 4 }"
std::string debug_text(const Extent& extent);

// The tiles of a grid of side x side squares anchored at the frame's corner that overlap
// the region, rows top to bottom, tiles left to right, each cut to the frame.
std::vector<Extent> tile_extents(std::uint32_t side, const Extent& region, const Extent& frame);

// A developed picture cut to an extent of its frame, with the frame it came from.
struct CroppedDevelop {
  std::shared_ptr<const imageload::Develop> develop;  // carries the source's thumbnail
  std::uint32_t frame_width = 0;
  std::uint32_t frame_height = 0;
  std::uint32_t x = 0;
  std::uint32_t y = 0;
};

// The last crop and its extent; one per viewport or render job, emptied for a new picture.
struct CropCache {
  std::optional<Extent> extent;
  std::shared_ptr<const CroppedDevelop> crop;
};

// The develop cut to `extent` (the part inside the frame), answered from the cache when
// the extent is the cached one.
std::shared_ptr<const CroppedDevelop> crop_develop(const std::shared_ptr<const imageload::Develop>& develop,
                                                   const Extent& extent, CropCache& cache);

// "Full", "1/2", "1/4", "1/8", "1/16".
std::string_view level_name(settings::ResolutionMode level);

struct PreviewCache {
  std::optional<settings::ResolutionMode> level;
  std::shared_ptr<const imageload::Develop> preview;
};

// The develop (made at `working`) at the coarsest level whose factor is at most 1 / zoom,
// never finer than `working`; answered from the cache when it holds that level.
std::shared_ptr<const imageload::Develop> preview_for_zoom(PreviewCache& cache, settings::ResolutionMode working,
                                                           const std::shared_ptr<const imageload::Develop>& develop,
                                                           float zoom);

// What the headless renderer returns when no run took place.
std::string no_render_ran();

using StageSettingsList = std::span<const std::unique_ptr<film_simulation::StageSettings>>;

// What the stages are asked their reach and decimation grid with, for a frame whose
// longer side is `longest`; none when the stages hold no optical settings.
std::optional<film_simulation::ReachContext> frame_reach_context(StageSettingsList stages, std::uint32_t longest,
                                                                 std::shared_ptr<const film_data::Profile> film);

// The least common multiple of the stages' decimation grids (0 counts as 1), capped at
// the largest u32.
std::uint32_t common_grid(StageSettingsList stages, const film_simulation::ReachContext& context);

struct RoiPlan {
  Extent region;  // as requested
  std::uint32_t margin = 0;
  std::uint32_t grid = 1;
};

// The plan of a region-of-interest render, or none (printed) when the stages decimate
// onto a grid too coarse for the frame, or when the stages hold no optical settings.
std::optional<RoiPlan> roi_grid(StageSettingsList stages, std::uint32_t frame_width, std::uint32_t frame_height,
                                std::shared_ptr<const film_data::Profile> film, std::optional<std::uint32_t> margin,
                                const Extent& region);

// The rectangle a plan renders: the clamped region grown by the margin and aligned
// outward to the grid.
Extent roi_render_rect(const RoiPlan& plan, std::uint32_t frame_width, std::uint32_t frame_height);

// The plan's one-line report.
std::string plan_roi(const RoiPlan& plan, std::uint32_t frame_width, std::uint32_t frame_height);

struct RoiRender {
  Extent region;  // to render, in absolute pixels
  Extent roi;     // of interest, in absolute pixels
  Extent frame;
  std::uint32_t picture_width = 0;  // handed through unchanged
  std::uint32_t picture_height = 0;
};

// The region to render for a region of interest `roi` (relative to `frame`): grown by the
// stages' reach, aligned to their grid; none when it covers half the frame or more.
std::optional<RoiRender> roi_with_margin(const Extent& roi, const Extent& frame, std::uint32_t picture_width,
                                         std::uint32_t picture_height, StageSettingsList stages,
                                         const film_simulation::ReachContext& context);

}  // namespace talvane
