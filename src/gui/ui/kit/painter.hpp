#pragma once
// The painter of an area: shapes, meshes, images and text in points, clipped to the
// area's clip rectangle and faded by its opacity. Colours are taken premultiplied and
// converted for the renderer when painted.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "ui/kit/color.hpp"
#include "ui/kit/fonts.hpp"
#include "ui/kit/galley.hpp"
#include "ui/kit/geometry.hpp"
#include "ui/kit/texture.hpp"

struct ImDrawList;
struct ImDrawCmd;

namespace talvane::ui::kit {

class Context;

// Corner radii in whole points, 0 to 255, each corner its own.
struct CornerRadius {
  std::uint8_t nw = 0, ne = 0, sw = 0, se = 0;

  static constexpr CornerRadius same(std::uint8_t r) { return {r, r, r, r}; }
  // `points` rounded, halves away from zero, and held to 0..255.
  static CornerRadius from_points(float points);
  friend constexpr bool operator==(CornerRadius, CornerRadius) = default;
};

// Where a rectangle's stroke lies: inside the edge, centred on it, or outside it.
enum class StrokeKind : std::uint8_t { Inside, Middle, Outside };

struct Stroke {
  float width = 0.0f;
  Color32 color;
  bool is_visible() const { return width > 0.0f && color.a > 0; }
};

// A soft shadow under a rectangle: moved by `offset`, grown by `spread`, its edge
// fading to nothing over `blur` points.
struct Shadow {
  Vec2 offset;
  float blur = 0.0f;
  float spread = 0.0f;
  Color32 color;
};

struct Vertex {
  Vec2 pos;
  Vec2 uv;
  Color32 color;
};

// Coloured triangles, optionally textured.
struct Mesh {
  std::vector<Vertex> vertices;
  std::vector<std::uint32_t> indices;
  std::optional<TextureId> texture;

  void add_triangle(std::uint32_t a, std::uint32_t b, std::uint32_t c) { indices.insert(indices.end(), {a, b, c}); }
  // Two triangles over `rect`, one colour at each corner: top left, top right, bottom right, bottom left.
  void add_rect(Rect rect, Color32 tl, Color32 tr, Color32 br, Color32 bl);
};

struct Align2 {
  Align x = Align::Min;
  Align y = Align::Min;
};

class Painter {
 public:
  Painter(Context& ctx, ImDrawList* list, Rect clip);

  Context& ctx() const { return *ctx_; }
  ImDrawList* draw_list() const { return list_; }
  Rect clip_rect() const { return clip_; }
  void set_clip_rect(Rect clip) { clip_ = clip; }
  // A painter of the same layer clipped to the intersection with `clip`.
  Painter with_clip_rect(Rect clip) const;
  float opacity() const { return opacity_; }
  void multiply_opacity(float factor) { opacity_ *= factor; }
  // Clipped by its own clip rectangle only, not by the toolkit window it paints in (a
  // floating area's shadow falls outside the area).
  void free_of_window() { free_ = true; }

  void rect_filled(Rect rect, CornerRadius radius, Color32 fill) const;
  void rect_stroke(Rect rect, CornerRadius radius, Stroke stroke, StrokeKind kind) const;
  void rect(Rect rect, CornerRadius radius, Color32 fill, Stroke stroke, StrokeKind kind) const;
  void circle_filled(Vec2 center, float radius, Color32 fill) const;
  void circle_stroke(Vec2 center, float radius, Stroke stroke) const;
  void line_segment(Vec2 a, Vec2 b, Stroke stroke) const;
  void polyline(std::span<const Vec2> points, bool closed, Stroke stroke) const;
  // A convex polygon, its points in clockwise order.
  void convex_polygon(std::span<const Vec2> points, Color32 fill, Stroke stroke) const;
  void shadow(Rect rect, CornerRadius radius, Shadow shadow) const;
  void mesh(const Mesh& mesh) const;
  // The texture stretched over `rect`, its texels multiplied by `tint`.
  void image(TextureId texture, Rect rect, Rect uv, Color32 tint) const;
  // `galley` with its top left at `pos`; `color`, when given, instead of its sections' own.
  void galley(Vec2 pos, const Galley& galley, std::optional<Color32> color = std::nullopt) const;
  // Lays `text` out unwrapped and paints it so that its `anchor` point lies at `pos`;
  // returns the rectangle it covers.
  Rect text(Vec2 pos, Align2 anchor, std::string_view text, const FontId& font, Color32 color) const;
  // Runs `body` with a painter whose colours of alpha 0 add their colour channels to what
  // lies beneath, where the renderer has installed an additive blend (elsewhere they paint
  // nothing, as they always do).
  void additive(const std::function<void(const Painter&)>& body) const;

 private:
  std::uint32_t color(Color32 c) const;
  // Whether a shape within `bounds`, reaching `reach` points past them, falls wholly outside
  // the clip.
  bool culled(Rect bounds, float reach) const;
  void push_clip() const;
  void pop_clip() const;

  Context* ctx_;
  ImDrawList* list_;
  Rect clip_;
  float opacity_ = 1.0f;
  bool free_ = false;
  bool additive_ = false;
};

// The outline of `rect` with its corners rounded (radii nw, ne, se, sw, held to half the
// shorter side), clockwise from the top-left corner's arc. With `segments`, every corner
// has segments + 1 points (all on the corner when it is sharp), so two outlines pair up
// point by point; with 0, each arc gets as many as keep it within 0.3 device pixels of
// the circle and a sharp corner one point.
// The renderer's draw callback that switches its blending to adding the source colour
// (times its alpha) to the target; none until a renderer installs one.
using BlendCallback = void (*)(const ImDrawList*, const ImDrawCmd*);
void set_additive_blend(BlendCallback callback);

std::vector<Vec2> rounded_rect_outline(Rect rect, const float radii[4], float pixels_per_point, int segments = 0);

}  // namespace talvane::ui::kit
