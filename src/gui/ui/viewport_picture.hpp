#pragma once
// The picture the viewport draws: one texture, or tiles of textures when the picture is
// larger than the renderer's largest texture side, each with the part of the picture it
// covers. A texture the renderer refuses is not fatal: the upload tries again with tiles
// half as large, down to 256 pixels, and only then reports an error.
#include <cstdint>
#include <ostream>
#include <span>
#include <string_view>
#include <vector>

#include "ui/kit/context.hpp"
#include "ui/kit/painter.hpp"
#include "ui/kit/texture.hpp"
#include "util/result.hpp"

namespace talvane::app {

namespace kit = ui::kit;

struct PictureTile {
  kit::TextureHandle texture;
  kit::Rect uv;  // of the whole picture, 0..1
};

struct PreviewImage {
  std::vector<PictureTile> tiles;
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  // Uploads `image` under `name` (tiles are named "{name}_{n}"), tiles no larger than
  // `max_side` (0: the renderer's largest texture side). Splitting is reported on `err`.
  static Result<PreviewImage> from_rgba(kit::Context& ctx, std::string_view name, const kit::ColorImage& image,
                                        const kit::TextureOptions& options, std::ostream& err,
                                        std::uint32_t max_side = 0);

  // The part of the picture in `uv_window` (min and max corners, 0..1) stretched over
  // `rect`, each tile where its part falls, its texels multiplied by `tint`.
  // A picture of one tile is clipped to `radius`; the corners of a tiled one stay square.
  void paint(const kit::Painter& painter, kit::Rect rect, kit::Rect uv_window, kit::Color32 tint,
             kit::CornerRadius radius = {}) const;
};

// Each RGB triple followed by an opaque alpha.
image_processing::PictureBytes rgb_to_rgba(std::span<const std::uint8_t> rgb);

}  // namespace talvane::app
