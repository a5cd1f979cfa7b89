/*
 * Turns the picture's size, the view and the stage settings into resolution levels, render
 * rectangles and tiles. The level functions work out a level from the zoom or the picture's size
 * and let the coarser of it and a given limit win. `render_extent` falls back to the whole crop
 * whenever a region of interest cannot be used, and `plan_render_pieces` starts from its answer,
 * so a plan holds at least one extent. No state is kept here; callers compare the results, as
 * sizes or as `TileKey`s, to see whether a render is still the right one.
 */
#include "app/render_plan.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

namespace talvane::app {

namespace {

// The finer level gives way to the coarser one.
ResolutionMode coarser(ResolutionMode a, ResolutionMode b) {
  return settings::resolution_factor(a) >= settings::resolution_factor(b) ? a : b;
}

std::array<float, 4> crop_fractions(const settings::CropRect& c) { return {c.x, c.y, c.width, c.height}; }

}  // namespace

// `plan_working_level` reads these entries back by position, so a change of order has to be made
// there too.
TileKey RenderExtent::key() const {
  return {context.x, context.y, context.width, context.height, region.x, region.y, region.width,
          region.height, crop.x,  crop.y,    crop.width,    crop.height,    full_width, full_height};
}

// A region of 3000 x 2000 with margin 100 gives a side of 2048, a region overhead of 3200 * 2200 /
// 6000000 = 1.17 and a tile overhead of 2248² / 2048² = 1.20; 1.17 * 1.25 is above that, so tiles
// pay. At 4000 x 4000 with margin 1000 it is 2.25 * 1.25 = 2.81 against 3.91, and they do not.
Tiling tiling_pays(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
  const std::uint32_t n = std::max({a, b, 1u});
  const std::uint32_t s = std::bit_floor(n);
  const float af = static_cast<float>(std::max(a, 1u));
  const float bf = static_cast<float>(std::max(b, 1u));
  const float cf = static_cast<float>(c);
  const float sf = static_cast<float>(s);
  const float region = (2.0f * cf + af) * (2.0f * cf + bf) / (af * bf);
  const float tile = (2.0f * cf + sf) * (2.0f * cf + sf) / (sf * sf);
  return {region * 1.25f >= tile, s};
}

bool texture_key_in_use(const TileKey& key, std::span<const TileKey> keys) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

std::uint64_t mipmapped_texture_bytes(std::uint32_t width, std::uint32_t height) {
  std::uint64_t bytes = 0;
  std::uint32_t w = std::max(width, 1u), h = std::max(height, 1u);
  for (;;) {
    // Widened to 64 bits before the product, which 32 bits could not hold for a large side. 4 x 2
    // texels add up 32 + 8 + 4 = 44 bytes.
    bytes += std::uint64_t{w} * h * 4;
    if (w == 1 && h == 1) return bytes;
    w = std::max(w / 2, 1u);
    h = std::max(h / 2, 1u);
  }
}

ResolutionMode view_level(std::optional<float> density, ResolutionMode setting) {
  if (!density) return setting;
  // Picture pixels per device pixel. A density of 0.3 gives 3.33 and so Half, which still has more
  // pixels than the screen shows.
  const float s = 1.0f / *density;
  const ResolutionMode zoom = s >= 16.0f  ? ResolutionMode::Sixteenth
                              : s >= 8.0f ? ResolutionMode::Eighth
                              : s >= 4.0f ? ResolutionMode::Quarter
                              : s >= 2.0f ? ResolutionMode::Half
                                          : ResolutionMode::Full;
  return coarser(zoom, setting);
}

ResolutionMode drag_level(std::optional<float> density, ResolutionMode setting) {
  // At density 0.35 the view needs Half (1 / 0.35 = 2.86), but a drag asks for 0.233, whose
  // inverse 4.29 gives Quarter, drawn 1.4 times magnified.
  return view_level(density ? std::optional(*density / 1.5f) : std::nullopt, setting);
}

std::array<std::uint32_t, 2> view_size(std::optional<float> density, std::uint32_t width, std::uint32_t height,
                                       std::array<std::uint32_t, 2> level_size) {
  // Written as a negated comparison so that a NaN density also takes the level's size.
  if (!density || !(*density > 0.0f) || *density >= 1.0f) return level_size;
  // Rounds up to quarter steps of the exponent, so small zoom changes keep one size. Density 0.26
  // gives 2^(-7/4) = 0.297, and 6000 x 4000 becomes 1784 x 1190. The 1e-6 keeps a density lying on
  // a step, such as 0.5, from slipping to the next one through rounding.
  const double q = std::exp2(std::ceil(4.0 * std::log2(static_cast<double>(*density)) - 1e-6) / 4.0);
  const auto scaled = [q](std::uint32_t side) {
    return static_cast<std::uint32_t>(std::clamp(std::ceil(side * q), 1.0, static_cast<double>(side)));
  };
  const std::array<std::uint32_t, 2> own{scaled(width), scaled(height)};
  if (2 * std::uint64_t{own[0]} * own[1] > std::uint64_t{level_size[0]} * level_size[1]) return level_size;
  return own;
}

ResolutionMode context_level(std::uint32_t long_side, ResolutionMode loaded, ResolutionMode preview) {
  ResolutionMode candidate = ResolutionMode::Full;
  for (ResolutionMode k : {ResolutionMode::Sixteenth, ResolutionMode::Eighth, ResolutionMode::Quarter,
                           ResolutionMode::Half}) {
    // Relies on the enumerators being numbered in steps of one per halving. A long side of 6000
    // loaded at Full tries 375, 750, 1500, then 3000, and so takes Half. A level no coarser than
    // the loaded one leaves the side as it is.
    const auto ki = static_cast<unsigned>(k), ci = static_cast<unsigned>(loaded);
    const std::uint32_t side = ki <= ci ? long_side : long_side >> (ki - ci);
    if (side >= 2048) {
      candidate = k;
      break;
    }
  }
  return coarser(candidate, preview);
}

RenderExtent render_extent(const ViewExtent& view, std::uint32_t w, std::uint32_t h,
                           const film_simulation::SettingsList& stages) {
  const Extent crop = view.crop ? Extent::from_crop(crop_fractions(*view.crop), w, h) : Extent{0, 0, w, h};
  const RenderExtent whole{crop, crop, crop, w, h};
  if (!view.visible_region) return whole;
  // In pixels of the crop, with its origin at the crop's corner; the region of the returned extent
  // is in pixels of the picture.
  const Extent region = Extent::from_crop(*view.visible_region, crop.width, crop.height);
  if (region == Extent{0, 0, crop.width, crop.height}) return whole;
  if (!view.film) return whole;
  const std::uint32_t longest = std::max(w, h);
  const auto context = frame_reach_context(stages, longest, view.film);
  if (!context) return whole;
  if (static_cast<float>(longest) * 0.06f < static_cast<float>(common_grid(stages, *context))) return whole;
  const auto roi = roi_with_margin(region, crop, w, h, stages, *context);
  if (!roi) return whole;
  return {roi->region, roi->roi, crop, w, h};
}

std::vector<RenderExtent> plan_render_pieces(const ViewExtent& view, std::uint32_t w, std::uint32_t h,
                                             const film_simulation::SettingsList& stages, bool pointer_busy,
                                             Tiling tiling) {
  const RenderExtent e = render_extent(view, w, h, stages);
  if (pointer_busy || !tiling.tiled || tiling.side == 0 || e.whole() || !view.film) return {e};
  const auto context = frame_reach_context(stages, std::max(w, h), view.film);
  if (!context) return {e};
  std::vector<RenderExtent> pieces;
  for (Extent tile : tile_extents(tiling.side, e.region, e.crop)) {
    // Cut to the region, then taken in cropped-picture pixels.
    const std::uint32_t x0 = std::max(tile.x, e.region.x), y0 = std::max(tile.y, e.region.y);
    const std::uint32_t x1 = std::min(tile.x + tile.width, e.region.x + e.region.width);
    const std::uint32_t y1 = std::min(tile.y + tile.height, e.region.y + e.region.height);
    if (x1 <= x0 || y1 <= y0) continue;
    const Extent local{x0 - e.crop.x, y0 - e.crop.y, x1 - x0, y1 - y0};
    // A tile without a usable region of interest is skipped, and when that leaves none the single
    // extent is returned below.
    if (const auto roi = roi_with_margin(local, e.crop, w, h, stages, *context))
      pieces.push_back({roi->region, roi->roi, e.crop, w, h});
  }
  if (pieces.empty()) return {e};
  return pieces;
}

}  // namespace talvane::app
