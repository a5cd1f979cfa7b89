/*
 * Uploads an RGBA picture as one or more textures and paints a chosen window of it. from_rgba
 * validates the pixels, then lets upload_tiles try ever smaller sides until one attempt succeeds
 * whole or the sides get too small. The tiles keep their place in the picture as fractions, so
 * paint can map them to the screen without knowing their pixel sizes.
 */
#include "ui/viewport_picture.hpp"

#include <algorithm>
#include <string>

#include <fmt/format.h>

namespace talvane::app {

namespace {

// Compared with the next side to try, not the current one, so a max_side below this still gets its
// one attempt.
constexpr std::uint32_t kSmallestTile = 256;

// One attempt at tiles of `side`; none when the renderer refused any of them.
std::optional<PreviewImage> upload_tiles(kit::Context& ctx, std::string_view name, const kit::ColorImage& image,
                                         const kit::TextureOptions& options, std::uint32_t side) {
  // On a refusal the function returns without it, and the handles gathered so far go too; a caller
  // never sees a partly tiled picture.
  PreviewImage out;
  out.width = image.width;
  out.height = image.height;
  if (image.width <= side && image.height <= side) {
    auto texture = ctx.load_texture(std::string(name), image, options);
    if (!texture->is_valid()) return std::nullopt;
    out.tiles.push_back({std::move(texture), kit::Rect{{0.0f, 0.0f}, {1.0f, 1.0f}}});
    return out;
  }
  // Rounded up so the remainder gets a tile: 1000 pixels at side 256 give 1255 / 256 = 4 columns,
  // the last 1000 - 768 = 232 wide.
  const std::uint32_t columns = (image.width + side - 1) / side;
  const std::uint32_t rows = (image.height + side - 1) / side;
  const auto w = static_cast<float>(image.width), h = static_cast<float>(image.height);
  std::size_t n = 0;
  for (std::uint32_t ty = 0; ty < rows; ++ty)
    for (std::uint32_t tx = 0; tx < columns; ++tx, ++n) {
      const std::uint32_t x0 = tx * side, y0 = ty * side;
      const std::uint32_t x1 = std::min(x0 + side, image.width), y1 = std::min(y0 + side, image.height);
      kit::ColorImage tile{x1 - x0, y1 - y0, image_processing::PictureBytes(std::size_t{x1 - x0} * (y1 - y0) * 4)};
      const std::size_t row_bytes = std::size_t{tile.width} * 4;
      // Copied row by row because the strides differ: the source steps by the whole picture's
      // width, the tile by its own.
      for (std::uint32_t y = y0; y < y1; ++y)
        std::copy_n(image.rgba.data() + (std::size_t{y} * image.width + x0) * 4, row_bytes,
                    tile.rgba.data() + std::size_t{y - y0} * row_bytes);
      auto texture = ctx.load_texture(fmt::format("{}_{}", name, n), tile, options);
      if (!texture->is_valid()) return std::nullopt;
      // Neighbours divide the same integer edge by the same picture size, so their shared edge is
      // the identical float and leaves no seam between them.
      out.tiles.push_back({std::move(texture), kit::Rect{{x0 / w, y0 / h}, {x1 / w, y1 / h}}});
    }
  return out;
}

}  // namespace

Result<PreviewImage> PreviewImage::from_rgba(kit::Context& ctx, std::string_view name, const kit::ColorImage& image,
                                             const kit::TextureOptions& options, std::ostream& err,
                                             std::uint32_t max_side) {
  // Also guards the steps below: upload_tiles reads rows on the strength of this byte count and
  // divides by the width and height.
  if (image.width == 0 || image.height == 0 || image.rgba.size() != std::size_t{image.width} * image.height * 4)
    return fail(fmt::format("a {}x{} picture does not hold {} bytes", image.width, image.height, image.rgba.size()));
  std::uint32_t side = max_side ? max_side : ctx.max_texture_side();
  if (side == 0) return fail("the renderer takes no textures");
  if (image.width > side || image.height > side) {
    const std::uint64_t count = std::uint64_t{(image.width + side - 1) / side} * ((image.height + side - 1) / side);
    err << fmt::format("[texture] {}x{} exceeds the {} px texture limit; showing it as {} tiles\n", image.width,
                       image.height, side, count);
  }
  // Each retry halves the smaller of the side and the picture's longer edge, as a side beyond the
  // picture would only repeat the same single upload. A 3000x2000 picture under a 16384 limit is
  // tried whole, then at 1500, 750 and 375; 187 is below the smallest tile, so it fails there.
  for (;;) {
    if (auto uploaded = upload_tiles(ctx, name, image, options, side)) return std::move(*uploaded);
    // A renderer short of memory may still take smaller textures.
    const std::uint32_t smaller = std::min(side, std::max(image.width, image.height)) / 2;
    if (smaller < kSmallestTile)
      return fail(fmt::format("the renderer refused a {}x{} picture even in tiles of {} px", image.width,
                              image.height, side));
    err << fmt::format("[texture] the renderer refused {} px textures; trying tiles of {} px\n", side, smaller);
    side = smaller;
  }
}

void PreviewImage::paint(const kit::Painter& painter, kit::Rect rect, kit::Rect window, kit::Color32 tint,
                         kit::CornerRadius radius) const {
  const kit::Vec2 size = window.size();
  // Written as a negation so that a NaN size is turned away too; the mapping below divides by it.
  if (!(size.x > 0.0f && size.y > 0.0f)) return;
  auto to_screen = [&](kit::Vec2 uv) {
    return kit::Vec2{rect.min.x + (uv.x - window.min.x) * rect.width() / size.x,
                     rect.min.y + (uv.y - window.min.y) * rect.height() / size.y};
  };
  // A mesh carries one texture, so only a single tile can be rounded. The rectangle must be
  // positive because to_uv divides by its width and height.
  if (tiles.size() == 1 && radius != kit::CornerRadius{} && rect.is_positive()) {
    // A fan over the rounded outline, each point showing the part of the window it covers.
    const float radii[4] = {radius.nw, radius.ne, radius.se, radius.sw};
    const std::vector<kit::Vec2> outline = kit::rounded_rect_outline(rect, radii, painter.ctx().pixels_per_point());
    auto to_uv = [&](kit::Vec2 p) {
      return kit::Vec2{window.min.x + (p.x - rect.min.x) / rect.width() * size.x,
                       window.min.y + (p.y - rect.min.y) / rect.height() * size.y};
    };
    kit::Mesh mesh;
    mesh.texture = tiles.front().texture->id();
    mesh.vertices.push_back({rect.center(), to_uv(rect.center()), tint});
    for (const kit::Vec2 p : outline) mesh.vertices.push_back({p, to_uv(p), tint});
    const auto n = static_cast<std::uint32_t>(outline.size());
    // Vertex 0 is the centre and the outline starts at 1; the modulo closes the fan. With 4
    // outline points the last triangle is 0, 4, 1.
    for (std::uint32_t i = 0; i < n; ++i) mesh.add_triangle(0, 1 + i, 1 + (i + 1) % n);
    painter.mesh(mesh);
    return;
  }
  // The overlap is expressed twice, within the tile for sampling and within the window for
  // placing. A tile over 0.5..1 seen through a window of 0.25..0.75 overlaps at 0.5..0.75: it
  // shows its own 0..0.5 across the second half of the rectangle.
  for (const PictureTile& tile : tiles) {
    const kit::Rect part = tile.uv.intersect(window);
    if (!part.is_positive()) continue;
    const kit::Vec2 tile_size = tile.uv.size();
    const kit::Rect tex{{(part.min.x - tile.uv.min.x) / tile_size.x, (part.min.y - tile.uv.min.y) / tile_size.y},
                        {(part.max.x - tile.uv.min.x) / tile_size.x, (part.max.y - tile.uv.min.y) / tile_size.y}};
    painter.image(tile.texture->id(), kit::Rect{to_screen(part.min), to_screen(part.max)}, tex, tint);
  }
}

// Trailing bytes that do not make a full triple are dropped: 7 bytes give 7 / 3 * 4 = 8, two
// pixels. At alpha 255 the colours already equal their premultiplied form, which ColorImage
// expects.
image_processing::PictureBytes rgb_to_rgba(std::span<const std::uint8_t> rgb) {
  image_processing::PictureBytes out(rgb.size() / 3 * 4);
  for (std::size_t i = 0, o = 0; i + 2 < rgb.size(); i += 3, o += 4) {
    out[o] = rgb[i];
    out[o + 1] = rgb[i + 1];
    out[o + 2] = rgb[i + 2];
    out[o + 3] = 255;
  }
  return out;
}

}  // namespace talvane::app
