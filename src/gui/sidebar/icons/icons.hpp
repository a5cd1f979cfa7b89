#pragma once
// The icon set: 86 single-colour drawings (white, in a 256 x 256 view box) compiled into
// the program and named by file name without ".svg". An icon is rasterised at exactly
// the pixel size its rectangle covers on screen and kept as a texture, so nothing is
// drawn scaled from a raster of another size. Rasters are bounded on each side and in
// area, and the textures of a context are a bounded cache that drops the least recently
// drawn first.
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "ui/kit/color.hpp"
#include "ui/kit/context.hpp"
#include "ui/kit/geometry.hpp"
#include "ui/kit/texture.hpp"
#include "ui/kit/ui.hpp"

namespace talvane::sidebar::icons {

namespace kit = ui::kit;

// The largest raster asked for: each side, and the pixels of the whole.
inline constexpr std::uint32_t kMaxIconSide = 4096;
inline constexpr std::uint64_t kMaxIconPixels = std::uint64_t{1} << 22;

// The icon `name` at width x height pixels, colour multiplied by alpha. `fit` scales the
// drawing's content uniformly to fill the raster less one pixel each way, centred;
// otherwise the view box is stretched over it. None for an unknown name, a drawing
// that does not parse, or a size of 0 or beyond the bounds.
std::optional<kit::ColorImage> rasterise_icon(std::string_view name, std::uint32_t width, std::uint32_t height,
                                              bool fit);

// Icon textures by (name, width, height, fit), at most `max_entries` of them holding at
// most `max_bytes` of pixels; adding past either bound drops the least recently used.
class IconCache {
 public:
  IconCache(std::size_t max_entries, std::size_t max_bytes) : max_entries_(max_entries), max_bytes_(max_bytes) {}

  // From the cache, else rasterised and uploaded; none when rasterising gives nothing
  // (which is not remembered, so the next call tries again).
  std::optional<kit::TextureHandle> texture(kit::Context& ctx, std::string_view name, std::uint32_t width,
                                            std::uint32_t height, bool fit);

  std::size_t size() const { return entries_.size(); }
  std::size_t bytes() const { return bytes_; }

 private:
  struct Entry {
    std::string key;
    kit::TextureHandle texture;
    std::size_t bytes;
  };
  std::size_t max_entries_;
  std::size_t max_bytes_;
  std::size_t bytes_ = 0;
  std::list<Entry> entries_;  // most recent first
  std::unordered_map<std::string, std::list<Entry>::iterator> index_;
};

inline constexpr std::size_t kIconCacheEntries = 1024;
inline constexpr std::size_t kIconCacheBytes = std::size_t{64} << 20;

// The context's own icon cache.
std::optional<kit::TextureHandle> icon_texture(kit::Context& ctx, std::string_view name, std::uint32_t width,
                                               std::uint32_t height, bool fit);

// Draws `name` over `rect` (points), tinted: a white icon takes the tint's colour. Every
// caller passes fit = false except the tab strip. Draws nothing when the icon does not
// raster.
void paint_icon(kit::Ui& ui, kit::Rect rect, std::string_view name, kit::Color32 tint, bool fit);

// The pixels `points` cover at `pixels_per_point`: rounded, halves away from zero, at
// least 1 (not-a-number included), saturating at the largest 32-bit number.
std::uint32_t icon_pixels(float points, float pixels_per_point);

}  // namespace talvane::sidebar::icons
