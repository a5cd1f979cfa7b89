#pragma once
// What a frame painted, as plain draw lists: the toolkit's draw data copied out of it,
// each command's indices resolved into its list's vertices.
#include <cstdint>
#include <string>
#include <vector>

#include "ui/kit/geometry.hpp"
#include "ui/kit/texture.hpp"

struct ImDrawData;

namespace talvane::ui::kit {

struct DrawVertex {
  Vec2 pos;
  Vec2 uv;
  std::uint32_t abgr = 0;  // straight alpha, as the renderer takes it
  friend bool operator==(const DrawVertex&, const DrawVertex&) = default;
};

struct DrawCommand {
  Rect clip;
  TextureId texture = 0;
  std::uint32_t first_index = 0;
  std::uint32_t index_count = 0;
  // Drawn under the painter's additive blend rather than the ordinary one.
  bool additive = false;
};

struct DrawList {
  // The toolkit window that drew it, by name.
  std::string owner;
  std::vector<DrawVertex> vertices;
  std::vector<std::uint32_t> indices;  // into `vertices`
  std::vector<DrawCommand> commands;
};

struct FrameOutput {
  std::vector<DrawList> lists;
  // The device pixels a point takes in this frame, and the framebuffer the renderer draws
  // it into: the screen's size in points times that, cut to whole pixels.
  float pixels_per_point = 1.0f;
  int width = 0, height = 0;
  std::size_t vertex_count() const;
};

// The frame the toolkit's draw data holds, in its drawing order.
FrameOutput frame_output(const ImDrawData& data);

}  // namespace talvane::ui::kit
