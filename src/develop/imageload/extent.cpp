/*
 * Turns requests for a part of the picture into whole-pixel rectangles and cuts, reduces or plans
 * renders from them. Crops arrive as fractions, become an Extent inside the frame, and
 * crop_develop then cuts the developed picture, on its device where it is resident and otherwise
 * on the host. For region-of-interest renders, the stages are asked for their reach and decimation
 * grid, and the region is grown by the one before it is aligned to the other. CropCache and
 * PreviewCache belong to the caller and are keyed by extent or level alone, so they must be
 * emptied when the picture changes. Sums of coordinates are formed in 64 bits and capped, because
 * start + length can pass the largest u32.
 */
#include "imageload/extent.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numeric>

#include <fmt/format.h>

#include "film_simulation/core/stage_trait.hpp"
#include "film_simulation/stages/optical_stage.hpp"
#include "imageload/develop_device.hpp"
#include "imageload/imageload.hpp"
#include "logging/logging.hpp"
#include "util/assert.hpp"

namespace talvane {

namespace {

const auto& log() {
  static const auto logger = logging::logger("talvane::extent");
  return logger;
}

constexpr std::uint64_t kMaxU32 = std::numeric_limits<std::uint32_t>::max();

// Casting a float outside the target range is undefined, so both ends are settled before the cast.
// The negated test also sends NaN to 0. The upper bound is 2^32, which a float holds exactly,
// while the largest u32 itself would round up to it.
std::uint32_t saturate_u32(float value) {
  if (!(value > 0.0f)) return 0;
  if (value >= 4294967296.0f) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(value);
}

std::uint64_t saturate_u64(float value) {
  if (!(value > 0.0f)) return 0;
  if (value >= 18446744073709551616.0f) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(value);
}

// The result is cast to 32 bits without a cap, so a difference must fit there; it does for callers
// whose first argument is itself a u32.
std::uint32_t sub_or_zero(std::uint64_t a, std::uint64_t b) { return static_cast<std::uint32_t>(a > b ? a - b : 0); }

std::uint32_t cap_u32(std::uint64_t value) { return static_cast<std::uint32_t>(std::min(value, kMaxU32)); }

// std::clamp is undefined when lo exceeds hi, so that case stops here first. A frame side of 0
// arrives as lo 1 and hi 0.
std::uint32_t checked_clamp(std::uint32_t value, std::uint32_t lo, std::uint32_t hi) {
  if (lo > hi) fatal(fmt::format("min > max. min = {}, max = {}", lo, hi));
  return std::clamp(value, lo, hi);
}

// A float as a debug form prints it: whole values keep their ".0".
std::string float_text(float v) {
  std::string text = fmt::format("{}", v);
  if (std::isfinite(v) && text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

float checked_clamp(float value, float lo, float hi) {
  // Written as a negation so that a NaN bound, which compares false with everything, is caught
  // together with reversed bounds.
  if (!(lo <= hi))
    fatal(fmt::format("min > max, or either was NaN. min = {}, max = {}", float_text(lo), float_text(hi)));
  if (value < lo) value = lo;
  if (value > hi) value = hi;
  return value;
}

// The stages' reaches summed in pipeline order and rounded up.
std::uint32_t total_reach(StageSettingsList stages, const film_simulation::ReachContext& context) {
  // Negative zero is the exact identity of float addition, so the first reach enters the sum
  // unchanged, sign of zero included.
  float sum = -0.0f;
  for (const auto& stage : stages) sum += stage->reach(context);
  // Rounding happens once, after the sum: reaches of 3.2 and 4.5 give 7.7 and so 8, where rounding
  // each first would give 9. fmax returns its other argument for NaN, so a NaN sum becomes 0.
  return saturate_u32(std::fmax(std::ceil(sum), 0.0f));
}

// One axis of a rectangle aligned outward to the grid: the start moves down to a
// multiple of it and the length grows to whole cells, never past the frame's side.
void align_to_grid(std::uint32_t grid, std::uint32_t side, std::uint32_t& start, std::uint32_t& length) {
  // A grid of 1 fits any position, and leaving here for 0 keeps the modulo below from dividing by
  // zero. The caller must pass a start no larger than side, since side - start is unsigned.
  if (grid <= 1) return;
  const std::uint32_t o = start % grid;
  // The cells are counted from the aligned start, so the offset o joins the length. With start 10,
  // length 5 and grid 8, o is 2 and (5 + 2 + 7) / 8 gives 1 cell: the result starts at 8, is 8
  // long, and still holds 10 to 14.
  const std::uint64_t cells = (std::uint64_t{length} + o + grid - 1) / grid;
  const std::uint64_t aligned = std::min<std::uint64_t>(cells * grid, kMaxU32);
  // The room left is measured from the aligned start, hence + o while start is still the old
  // value. At the frame's edge the length may therefore end short of a whole cell.
  length = cap_u32(std::min<std::uint64_t>(std::uint64_t{side} - start + o, aligned));
  start -= o;
}

}  // namespace

std::uint32_t common_grid(StageSettingsList stages, const film_simulation::ReachContext& context) {
  std::uint64_t grid = 1;
  for (const auto& stage : stages) {
    // A grid of 0 would make the product 0 and spoil the following steps, so it is raised to 1.
    const std::uint64_t g = std::max<std::uint32_t>(stage->decimation_grid(context), 1);
    // Dividing by the common divisor before multiplying gives the least common multiple: 4 and 6
    // become 4 / 2 * 6 = 12. The cap after every step keeps both factors within 32 bits, so the
    // next product fits in 64.
    grid = std::min(grid / std::gcd(grid, g) * g, kMaxU32);
  }
  return static_cast<std::uint32_t>(grid);
}

std::optional<film_simulation::ReachContext> frame_reach_context(StageSettingsList stages, std::uint32_t longest,
                                                                 std::shared_ptr<const film_data::Profile> film) {
  // The first optical stage decides and the loop returns at once, which is also why film can be
  // moved inside it.
  for (const auto& stage : stages)
    if (const auto* optical = stage->as_any().get<film_simulation::stages::OpticalSettings>()) {
      film_simulation::ReachContext c;
      c.film_profile = std::move(film);
      // Micrometres of film covered by one pixel of the longer side: a 35 mm format over 7000
      // pixels gives 5. longest must not be 0.
      c.um_per_pixel = optical->film_format_mm * 1000.0f / static_cast<float>(longest);
      c.frame_width = longest;
      c.quality = !optical->enable_fast_optical;
      return c;
    }
  return std::nullopt;
}

Extent Extent::from_crop(const std::array<float, 4>& crop, std::uint32_t frame_width, std::uint32_t frame_height) {
  const auto w = static_cast<float>(frame_width);
  const auto h = static_cast<float>(frame_height);
  Extent e;
  // The corner is settled first, at most on the last pixel, because the size is then limited to
  // what remains from it. On a frame 1000 wide, x 0.5 and width 0.75 give a start of 500 and a
  // width of 750 cut to 500.
  e.x = std::min(saturate_u32(std::fmax(std::round(crop[0] * w), 0.0f)), sub_or_zero(frame_width, 1));
  e.y = std::min(saturate_u32(std::fmax(std::round(crop[1] * h), 0.0f)), sub_or_zero(frame_height, 1));
  e.width = checked_clamp(saturate_u32(std::round(crop[2] * w)), 1, sub_or_zero(frame_width, e.x));
  e.height = checked_clamp(saturate_u32(std::round(crop[3] * h)), 1, sub_or_zero(frame_height, e.y));
  return e;
}

Extent Extent::clamp_to(std::uint32_t frame_width, std::uint32_t frame_height) const {
  Extent e;
  e.x = std::min(x, sub_or_zero(frame_width, 1));
  e.y = std::min(y, sub_or_zero(frame_height, 1));
  // An empty side becomes one pixel; a longer one is cut to the room after the corner. As the
  // corner is at most the last pixel, that room is at least 1 in a frame that has pixels.
  e.width = width == 0 ? 1 : std::min(width, sub_or_zero(frame_width, e.x));
  e.height = height == 0 ? 1 : std::min(height, sub_or_zero(frame_height, e.y));
  return e;
}

std::pair<std::uint64_t, std::uint64_t> Extent::point_at(float fx, float fy) const {
  const auto fx0 = static_cast<float>(x), fy0 = static_cast<float>(y);
  // The upper bound is the last pixel, not the edge after it. For x 10 and width 4, fraction 0.5
  // gives 12, and fraction 1 gives 14, brought back to 13.
  const float px = checked_clamp(fx * static_cast<float>(width) + fx0, fx0, fx0 + static_cast<float>(width) - 1.0f);
  const float py = checked_clamp(fy * static_cast<float>(height) + fy0, fy0, fy0 + static_cast<float>(height) - 1.0f);
  return {saturate_u64(px), saturate_u64(py)};
}

std::string debug_text(const Extent& e) {
  return fmt::format("Extent {{ x: {}, y: {}, width: {}, height: {} }}", e.x, e.y, e.width, e.height);
}

std::vector<Extent> tile_extents(std::uint32_t side, const Extent& region, const Extent& frame) {
  TALVANE_ASSERT(side > 0, "a tile is at least one pixel wide");
  const std::uint64_t s = side;
  // First and last tile index along one axis, counted from the frame's corner. With side 256,
  // start 300, length 500 and origin 0, the region ends before 800, so the indices run from 300 /
  // 256 = 1 to 799 / 256 = 3. The max with 1 keeps the subtraction from wrapping at an end of 0.
  auto span = [&](std::uint32_t start, std::uint32_t length, std::uint32_t origin) {
    const std::uint64_t first = sub_or_zero(start, origin) / s;
    const std::uint64_t end = std::uint64_t{start} + length;
    const std::uint64_t last = (std::max<std::uint64_t>(end > origin ? end - origin : 0, 1) - 1) / s;
    return std::pair{first, last};
  };
  const auto [c0, c1] = span(region.x, region.width, frame.x);
  const auto [r0, r1] = span(region.y, region.height, frame.y);
  std::vector<Extent> tiles;
  // An empty region that starts on a tile boundary has first past last: start 256 with side 256
  // gives first 1 and last 0.
  if (c0 > c1 || r0 > r1) return tiles;
  const std::uint64_t right = std::uint64_t{frame.x} + frame.width;
  const std::uint64_t bottom = std::uint64_t{frame.y} + frame.height;
  for (std::uint64_t r = r0; r <= r1; ++r)
    for (std::uint64_t c = c0; c <= c1; ++c) {
      Extent t;
      // The corner is held to the frame's last pixel so that right - tx below cannot wrap for an
      // index beyond the edge.
      const std::uint64_t tx = std::min(c * s + frame.x, right > 0 ? right - 1 : 0);
      const std::uint64_t ty = std::min(r * s + frame.y, bottom > 0 ? bottom - 1 : 0);
      t.x = cap_u32(tx);
      t.y = cap_u32(ty);
      t.width = cap_u32(std::min(s, right - tx));
      t.height = cap_u32(std::min(s, bottom - ty));
      tiles.push_back(t);
    }
  return tiles;
}

namespace {

// The part of a resident develop, cut on the device; none, and the caller cuts the host
// pixels, when the develop is not resident or the device fails.
imageload::DevelopPtr cut_on_device(const imageload::DevelopPtr& develop, const Extent& part) {
  const auto& image = develop->device();
  const auto device = image ? imageload::develop_device(image->context()) : nullptr;
  if (!device) return nullptr;
  auto cut = device->sub_rect(*image, part);
  if (!cut) {
    log()->warn("crop: on the host, the device failed: {}", cut.error());
    return nullptr;
  }
  return imageload::Develop::from_device(std::move(*cut), develop->thumbnail());
}

}  // namespace

std::shared_ptr<const CroppedDevelop> crop_develop(const imageload::DevelopPtr& develop, const Extent& extent,
                                                   CropCache& cache) {
  // The extent is the whole key. A cache kept across a change of picture would answer with the old
  // picture's crop.
  if (cache.crop && cache.extent == extent) return cache.crop;
  const std::uint32_t frame_w = develop->width();
  const std::uint32_t frame_h = develop->height();
  const bool whole = extent.x == 0 && extent.y == 0 && extent.width == frame_w && extent.height == frame_h;

  auto crop = std::make_shared<CroppedDevelop>();
  crop->frame_width = frame_w;
  crop->frame_height = frame_h;
  if (whole) {
    // The whole frame shares the source instead of copying it, and the offset stays at 0.
    crop->develop = develop;
  } else {
    // The part of the extent inside the frame.
    const std::uint32_t x = std::min(extent.x, frame_w);
    const std::uint32_t y = std::min(extent.y, frame_h);
    // x is at most frame_w here, so the subtraction cannot wrap; an extent that starts beyond the
    // right edge gets width 0.
    const std::uint32_t w = std::min(extent.width, frame_w - x);
    const std::uint32_t h = std::min(extent.height, frame_h - y);
    crop->develop = cut_on_device(develop, {x, y, w, h});
    if (!crop->develop) {
      const imageload::HostFrame& source = *develop->host();
      imageload::HostFrame out = imageload::HostFrame::uninitialised(w, h);
      TALVANE_ASSERT(out.value_count() == std::size_t{w} * h * 3, "an Rgb32F buffer is height x width x 3");
      for (std::uint32_t row = 0; row < h; ++row) {
        // Rows hold three floats a pixel, so offsets and lengths are tripled: x 10 and w 4 take
        // the values 30 to 41.
        const auto src = source.row(y + row).subspan(std::size_t{x} * 3, std::size_t{w} * 3);
        std::copy(src.begin(), src.end(), out.row(row).begin());
      }
      crop->develop =
          imageload::Develop::with_thumbnail(imageload::Develop::from_host(std::move(out)), develop->thumbnail());
    }
    crop->x = x;
    crop->y = y;
  }
  // The key is the extent as requested, not the part inside the frame, so that repeating the same
  // request finds it.
  cache.extent = extent;
  cache.crop = std::move(crop);
  return cache.crop;
}

std::string_view level_name(settings::ResolutionMode level) {
  static constexpr std::string_view names[] = {"Full", "1/2", "1/4", "1/8", "1/16"};
  const auto i = static_cast<std::size_t>(level);
  return i < std::size(names) ? names[i] : "Full";
}

imageload::DevelopPtr preview_for_zoom(PreviewCache& cache, settings::ResolutionMode working,
                                       const imageload::DevelopPtr& develop, float zoom) {
  using settings::ResolutionMode;
  // Source pixels per device pixel. A zoom of 0.3 gives 3.33 and so Half; 0.1 gives 10 and so
  // Eighth.
  const float q = 1.0f / zoom;
  ResolutionMode level = q >= 16.0f  ? ResolutionMode::Sixteenth
                         : q >= 8.0f ? ResolutionMode::Eighth
                         : q >= 4.0f ? ResolutionMode::Quarter
                         : q >= 2.0f ? ResolutionMode::Half
                                     : ResolutionMode::Full;
  // The develop holds no detail finer than working. At zoom 1 with working at Quarter, Full has
  // factor 1 against 4 and is replaced by Quarter.
  if (settings::resolution_factor(level) < settings::resolution_factor(working)) level = working;
  if (cache.preview && cache.level == level) return cache.preview;
  std::fputs(fmt::format("[zoom] {} device px a source px -> working render at {} of {}\n", zoom, level_name(level),
                         level_name(working))
                 .c_str(),
             stderr);
  cache.level = level;
  cache.preview = imageload::at_resolution(develop, working, level);
  return cache.preview;
}

std::string no_render_ran() { return "no render ran"; }

std::optional<RoiPlan> roi_grid(StageSettingsList stages, std::uint32_t frame_width, std::uint32_t frame_height,
                                std::shared_ptr<const film_data::Profile> film, std::optional<std::uint32_t> margin,
                                const Extent& region) {
  const std::uint32_t longest = std::max(frame_width, frame_height);
  const auto context = frame_reach_context(stages, longest, std::move(film));
  if (!context) return std::nullopt;
  const std::uint32_t grid = common_grid(stages, *context);
  // The grid may be at most 6 % of the longer side: at 6000 pixels the limit is 360, so a grid of
  // 256 is planned and one of 512 declined.
  if (0.06f * static_cast<float>(longest) < static_cast<float>(grid)) {
    std::fputs(fmt::format("[roi] declined: these settings decimate onto a grid of {} px, which is too coarse a phase "
                           "for a rectangle of a {} px frame to sit on. Rendering the whole frame.\n",
                           grid, longest)
                   .c_str(),
               stderr);
    return std::nullopt;
  }
  // A margin given by the caller replaces the stages' reach, and an explicit 0 counts as given.
  // The grid still comes from the stages.
  return RoiPlan{region, margin ? *margin : total_reach(stages, *context), grid};
}

namespace {

Extent clamped_region(const Extent& r, std::uint32_t frame_width, std::uint32_t frame_height) {
  Extent c;
  c.x = std::min(r.x, sub_or_zero(frame_width, 1));
  c.y = std::min(r.y, sub_or_zero(frame_height, 1));
  c.width = checked_clamp(r.width, 1, sub_or_zero(frame_width, c.x));
  c.height = checked_clamp(r.height, 1, sub_or_zero(frame_height, c.y));
  return c;
}

// One axis grown by the margin inside a side of `side` pixels.
void grow(std::uint32_t start, std::uint32_t length, std::uint32_t margin, std::uint32_t side, std::uint32_t& out_start,
          std::uint32_t& out_length) {
  out_start = sub_or_zero(start, margin);
  // The start stops at 0 and the end at the side, without moving the lost margin to the other end:
  // start 5, length 20 and margin 10 give 0 to 35.
  const std::uint32_t end = std::min<std::uint32_t>(side, cap_u32(std::uint64_t{start} + length + margin));
  out_length = end == out_start ? 1 : std::min(sub_or_zero(end, out_start), sub_or_zero(side, out_start));
}

}  // namespace

// Growing comes before aligning so that the alignment can only add to the margin. Start 100,
// length 50, margin 10 and grid 16 grow to 90 with length 70, then align to 80 with length 80.
Extent roi_render_rect(const RoiPlan& plan, std::uint32_t frame_width, std::uint32_t frame_height) {
  const Extent c = clamped_region(plan.region, frame_width, frame_height);
  Extent r;
  grow(c.x, c.width, plan.margin, frame_width, r.x, r.width);
  grow(c.y, c.height, plan.margin, frame_height, r.y, r.height);
  align_to_grid(plan.grid, frame_width, r.x, r.width);
  align_to_grid(plan.grid, frame_height, r.y, r.height);
  return r;
}

std::string plan_roi(const RoiPlan& plan, std::uint32_t frame_width, std::uint32_t frame_height) {
  const Extent c = clamped_region(plan.region, frame_width, frame_height);
  const Extent r = roi_render_rect(plan, frame_width, frame_height);
  return fmt::format("[roi] {}x{} at ({}, {}), margin {} on a grid of {} -> renders {}x{} at ({}, {}) of {}x{}",
                     c.width, c.height, c.x, c.y, plan.margin, plan.grid, r.width, r.height, r.x, r.y, frame_width,
                     frame_height);
}

std::optional<RoiRender> roi_with_margin(const Extent& roi, const Extent& frame, std::uint32_t picture_width,
                                         std::uint32_t picture_height, StageSettingsList stages,
                                         const film_simulation::ReachContext& context) {
  const std::uint32_t margin = total_reach(stages, context);
  const std::uint32_t grid = common_grid(stages, context);
  auto axis = [&](std::uint32_t start, std::uint32_t length, std::uint32_t side, std::uint32_t& out_start,
                  std::uint32_t& out_length) {
    const std::uint32_t grown = sub_or_zero(start, margin);
    const std::uint32_t end = std::min<std::uint32_t>(side, cap_u32(std::uint64_t{start} + length + margin));
    // align_to_grid subtracts the start from the side, so the start is first held to the last
    // pixel.
    out_start = std::min(grown, sub_or_zero(side, 1));
    out_length = end == grown ? 1 : std::min(sub_or_zero(end, grown), sub_or_zero(side, out_start));
    align_to_grid(grid, side, out_start, out_length);
  };
  Extent region;
  axis(roi.x, roi.width, frame.width, region.x, region.width);
  axis(roi.y, roi.height, frame.height, region.y, region.height);
  // The test uses the grown and aligned area. In a 1000x1000 frame a 700x700 region passes, since
  // twice its area is 980000; 710x710 gives 1008200 and returns none.
  if (2 * std::uint64_t{region.width} * region.height >= std::uint64_t{frame.width} * frame.height)
    return std::nullopt;
  RoiRender out;
  // The arithmetic so far, grid alignment included, was relative to the frame's corner; the
  // frame's offset is added last.
  out.region = {cap_u32(std::uint64_t{region.x} + frame.x), cap_u32(std::uint64_t{region.y} + frame.y), region.width,
                region.height};
  out.roi = {cap_u32(std::uint64_t{roi.x} + frame.x), cap_u32(std::uint64_t{roi.y} + frame.y), roi.width, roi.height};
  out.frame = frame;
  out.picture_width = picture_width;
  out.picture_height = picture_height;
  return out;
}

}  // namespace talvane
