#pragma once
// What a window frame draws again. A software renderer works every pixel out on the
// processor, so a frame is drawn again only where it may differ from the frame before it:
// over each triangle that one of the two frames draws and the other does not (corners,
// texture, clip and blend alike), found by a match that keeps the drawing order, so that
// a pixel outside the boxes is covered by the same triangles in the same order in both;
// or over the whole window when its size, scale or fill changed. Outside those boxes the
// window keeps what it showed.
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "ui/kit/color.hpp"
#include "ui/kit/draw_lists.hpp"

namespace talvane::ui::kit {

// Framebuffer pixels [x0, x1) x [y0, y1), rows counted from the top.
struct PixelBox {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;

  bool empty() const { return x1 <= x0 || y1 <= y0; }
  long long area() const { return empty() ? 0 : static_cast<long long>(x1 - x0) * (y1 - y0); }
  PixelBox intersect(const PixelBox& o) const;
  // The smallest box holding both (an empty one adds nothing).
  PixelBox union_with(const PixelBox& o) const;
  friend bool operator==(const PixelBox&, const PixelBox&) = default;
};

// The pixels a command clipped to `clip` (points) draws into, `scale` pixels a point, in
// a framebuffer `height` pixels high: its scissor box, cut to whole pixels as the
// renderer cuts it (the corner truncated, then the width and the height).
PixelBox scissor_box(Rect clip, float scale, int height);
// A clip rectangle whose scissor box is `box` exactly.
Rect clip_of_box(const PixelBox& box, float scale);

class FrameDamage {
 public:
  // More boxes are joined into this many, those whose union wastes the least first.
  static constexpr std::size_t kMaxBoxes = 8;
  // Damage is gathered on a grid of squares this many pixels wide.
  static constexpr int kCell = 16;

  // A texture was made under `id`: what an earlier texture of that id drew is drawn again.
  void texture_made(TextureId id);
  // The next frame draws the whole window.
  void repaint_all();
  // The boxes `frame`, drawn into a window cleared to `fill`, draws over the frame before
  // it; the whole window's box when the frame before is unknown or had another size,
  // scale or fill; none when the two show the same pixels.
  std::vector<PixelBox> next(const FrameOutput& frame, Color32 fill);

 private:
  struct Triangle {
    DrawVertex corners[3];
    TextureId texture = 0;
    std::uint32_t texture_serial = 0;
    bool additive = false;
    PixelBox clip;
    PixelBox box;  // the pixels it may cover
    friend bool operator==(const Triangle&, const Triangle&) = default;
  };
  struct Shape {
    int width = 0, height = 0;
    float scale = 1.0f;
    Color32 fill;
    friend bool operator==(const Shape&, const Shape&) = default;
  };

  // The frame's triangles in drawing order, those that cover no pixel left out; `ends`
  // gets where each draw list's triangles end.
  std::vector<Triangle> triangles(const FrameOutput& frame, std::vector<std::size_t>& ends) const;

  std::optional<Shape> shape_;
  std::vector<Triangle> last_;
  std::vector<std::size_t> last_ends_;
  std::vector<std::string> last_owners_;
  std::unordered_map<TextureId, std::uint32_t> serials_;
};

}  // namespace talvane::ui::kit
