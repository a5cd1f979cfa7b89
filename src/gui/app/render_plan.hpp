#pragma once
// What a viewport render starts from and which rectangles it renders: the resolution
// level of the working and the context source, the extent of one render (the crop, and
// a region of interest with the context the stages read around it when only part of the
// picture is in view), the split of the view into tiles, and whether tiling pays.
//
// These are plain functions of the picture's size, the live stage settings and the
// view, so the frame loop and its tests ask them alike.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "film_simulation/core/stage_trait.hpp"
#include "film_simulation/render/render_params.hpp"
#include "imageload/extent.hpp"
#include "settings/params.hpp"

namespace talvane::film_data {
struct Profile;
}

namespace talvane::app {

using settings::ResolutionMode;

// The placement of one render: context, region and crop (x, y, width, height each), then
// the picture's width and height.
using TileKey = std::array<std::uint32_t, 14>;

struct RenderExtent {
  Extent context;  // rendered, in pixels of the picture
  Extent region;   // shown
  Extent crop;
  std::uint32_t full_width = 0;
  std::uint32_t full_height = 0;

  // The render covers the whole cropped picture.
  bool whole() const { return context == region && region == crop; }
  TileKey key() const;
  friend bool operator==(const RenderExtent&, const RenderExtent&) = default;
};

// Whether the visible region is rendered in square tiles, and their side.
struct Tiling {
  bool tiled = false;
  std::uint32_t side = 0;
};

// Tiles pay when one tile's overhead (its margin on every side) is at most 1.25 times the
// whole region's; the side is the largest power of two not above the region's larger
// side (at least 1).
Tiling tiling_pays(std::uint32_t width, std::uint32_t height, std::uint32_t margin);

bool texture_key_in_use(const TileKey& key, std::span<const TileKey> keys);

// Bytes of a texture with its full mipmap chain, 4 a texel.
std::uint64_t mipmapped_texture_bytes(std::uint32_t width, std::uint32_t height);

// The level a view of `density` device pixels per picture pixel needs (none: the
// setting), never finer than `setting`.
ResolutionMode view_level(std::optional<float> density, ResolutionMode setting);

// The level a drag renders at: the coarsest at which the picture, drawn at `density`,
// is magnified at most 1.5 times (none: the setting), never finer than `setting`.
ResolutionMode drag_level(std::optional<float> density, ResolutionMode setting);

// The size of the view's own render of a `width` x `height` picture drawn at `density`
// device pixels per picture pixel, whose level (`view_level`) is `level_size`: the picture
// scaled by the smallest power of 2^(1/4) not below the density, when that has at most
// half the level's pixels (the level is then far finer than the screen shows); else the
// level's size.
std::array<std::uint32_t, 2> view_size(std::optional<float> density, std::uint32_t width, std::uint32_t height,
                                       std::array<std::uint32_t, 2> level_size);

// The coarsest of 1/16 … 1/2 at which a picture whose long side is `long_side` at level
// `loaded` keeps at least 2048 pixels (else Full), never finer than `preview`.
ResolutionMode context_level(std::uint32_t long_side, ResolutionMode loaded, ResolutionMode preview);

// What the extent of a render depends on besides the picture's size.
struct ViewExtent {
  std::optional<settings::CropRect> crop;              // none: the crop is off
  std::optional<std::array<float, 4>> visible_region;  // fractions of the cropped picture
  std::shared_ptr<const film_data::Profile> film;
};

// The extent of a render of a `width` x `height` picture: the crop, and a region of
// interest when the visible region is known, there is a film profile and optical
// settings, the stages' grid is fine enough (at most 6 % of the long side) and the
// context stays under half the crop's area.
RenderExtent render_extent(const ViewExtent& view, std::uint32_t width, std::uint32_t height,
                           const film_simulation::SettingsList& stages);

// The pieces one render is split into: the extent alone, or one per tile of the region
// when tiling is on, nothing is held, and a region of interest applies; a tile whose
// context covers half the crop or more is left out.
std::vector<RenderExtent> plan_render_pieces(const ViewExtent& view, std::uint32_t width, std::uint32_t height,
                                             const film_simulation::SettingsList& stages, bool pointer_busy,
                                             Tiling tiling);

}  // namespace talvane::app
