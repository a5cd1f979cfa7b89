/*
 * Turns shapes in interface points into ImGui draw commands on one draw list. Most shapes follow
 * the same path: reject what is invisible or outside the clip, build an outline if needed, push
 * the clip, draw with the faded colour, pop the clip. Rounded rectangles and shadows share
 * `rounded_rect_outline`, and shadows are then drawn as a `Mesh`. A painter is a small value whose
 * copies carry their own clip and blend mode but write to the same list, so the order of calls is
 * the order of layering.
 */
#include "ui/kit/painter.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <unordered_map>

#include "ui/kit/context.hpp"

namespace talvane::ui::kit {

namespace {

ImVec2 im(Vec2 v) { return {v.x, v.y}; }

// How many steps keep a quarter arc of `radius_px` within 0.3 pixels of the circle.
int arc_segments(float radius_px) {
  // Written as a negation so that NaN also gives one segment. For 8 pixels, the step is acos(1 -
  // 0.3 / 8), about 0.275 radians, and a quarter turn of 1.571 needs 5.7 of them, so 6.
  if (!(radius_px > 0.5f)) return 1;
  const float max_error = 0.3f;
  const float step = std::acos(std::clamp(1.0f - max_error / radius_px, -1.0f, 1.0f));
  return std::clamp(static_cast<int>(std::ceil((std::numbers::pi_v<float> / 2.0f) / std::max(step, 1e-3f))), 1, 64);
}

std::vector<ImVec2> to_im(const std::vector<Vec2>& points) {
  std::vector<ImVec2> out;
  out.reserve(points.size());
  for (const Vec2 p : points) out.push_back(im(p));
  return out;
}

// nw, ne, se, sw: the order the outline walks the corners.
std::array<float, 4> radii_of(CornerRadius r) {
  return {static_cast<float>(r.nw), static_cast<float>(r.ne), static_cast<float>(r.se), static_cast<float>(r.sw)};
}

std::array<float, 4> offset_radii(std::array<float, 4> radii, float by) {
  for (float& r : radii) r = std::max(0.0f, r + by);
  return radii;
}

}  // namespace

CornerRadius CornerRadius::from_points(float points) {
  // NaN is caught first because `clamp` would let it through and converting it to an integer is
  // undefined. 7.5 becomes 8 and 300 becomes 255.
  const float r = std::isnan(points) ? 0.0f : std::clamp(std::round(points), 0.0f, 255.0f);
  return same(static_cast<std::uint8_t>(r));
}

void Mesh::add_rect(Rect rect, Color32 tl, Color32 tr, Color32 br, Color32 bl) {
  // Indices count from the vertices already present: added to a mesh of four, the triangles are 4,
  // 5, 6 and 4, 6, 7.
  const auto base = static_cast<std::uint32_t>(vertices.size());
  vertices.push_back({rect.min, {0.0f, 0.0f}, tl});
  vertices.push_back({{rect.max.x, rect.min.y}, {1.0f, 0.0f}, tr});
  vertices.push_back({rect.max, {1.0f, 1.0f}, br});
  vertices.push_back({{rect.min.x, rect.max.y}, {0.0f, 1.0f}, bl});
  add_triangle(base, base + 1, base + 2);
  add_triangle(base, base + 2, base + 3);
}

std::vector<Vec2> rounded_rect_outline(Rect rect, const float radii[4], float pixels_per_point, int segments) {
  // No radius may pass half the shorter side, or neighbouring arcs would cross: in a 100 by 20
  // rectangle a radius of 16 becomes 10.
  const float limit = std::max(0.0f, std::min(rect.width(), rect.height()) / 2.0f);
  const Vec2 corners[4] = {rect.min, {rect.max.x, rect.min.y}, rect.max, {rect.min.x, rect.max.y}};
  const Vec2 inward[4] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
  std::vector<Vec2> points;
  for (int c = 0; c < 4; ++c) {
    const float r = std::clamp(radii[c], 0.0f, limit);
    // A fixed count gives outlines whose points pair up, even where a corner is sharp.
    if (r <= 0.0f && segments <= 0) {
      points.push_back(corners[c]);
      continue;
    }
    const Vec2 center = corners[c] + Vec2{inward[c].x * r, inward[c].y * r};
    const int n = segments > 0 ? segments : arc_segments(r * pixels_per_point);
    // From the edge before the corner to the edge after it, clockwise on screen.
    const float start = std::numbers::pi_v<float> * (1.0f + 0.5f * static_cast<float>(c));
    // Both ends of the arc are included, so a corner gives n + 1 points and the straight edges
    // arise between one corner's last point and the next one's first.
    for (int i = 0; i <= n; ++i) {
      const float a = start + (std::numbers::pi_v<float> / 2.0f) * static_cast<float>(i) / static_cast<float>(n);
      points.push_back(center + Vec2{std::cos(a) * r, std::sin(a) * r});
    }
  }
  return points;
}

Painter::Painter(Context& ctx, ImDrawList* list, Rect clip) : ctx_(&ctx), list_(list), clip_(clip) {}

Painter Painter::with_clip_rect(Rect clip) const {
  Painter p = *this;
  // Intersected, so a derived painter can narrow the clip but never widen it.
  p.clip_ = clip_.intersect(clip);
  return p;
}

namespace {
BlendCallback additive_blend = nullptr;
}  // namespace

void set_additive_blend(BlendCallback callback) { additive_blend = callback; }

std::uint32_t Painter::color(Color32 c) const {
  // Fading comes first; the alpha test below looks at the faded colour.
  const Color32 faded = opacity_ >= 1.0f ? c : c.gamma_multiply(opacity_);
  // Under the additive blend a colour of alpha 0 is its channels at full alpha.
  if (additive_ && faded.a == 0 && (faded.r | faded.g | faded.b) != 0)
    return Color32::from_rgb(faded.r, faded.g, faded.b).to_straight_abgr();
  return faded.to_straight_abgr();
}

void Painter::additive(const std::function<void(const Painter&)>& body) const {
  // With no callback set, the body is painted in the normal blend and `additive_` stays off, so
  // colours of alpha 0 are not raised to full alpha.
  if (!additive_blend) {
    body(*this);
    return;
  }
  // The callback takes its place among the draw commands: it runs at render time, before the
  // body's shapes, and the reset after them restores the state for whatever follows.
  list_->AddCallback(additive_blend, nullptr);
  Painter p = *this;
  p.additive_ = true;
  body(p);
  list_->AddCallback(ImDrawCallback_ResetRenderState, nullptr);
}

bool Painter::culled(Rect bounds, float reach) const {
  // Past the clip by more than the reach, the anti-aliasing fringe and the scissor's
  // rounding to whole pixels, a shape leaves no pixel: it is not drawn at all.
  const float margin = std::max(reach, 0.0f) + 2.0f;
  // Stated as "not overlapping", so bounds with NaN in them count as culled, as does everything
  // under an empty clip.
  return !(bounds.min.x - margin < clip_.max.x && bounds.max.x + margin > clip_.min.x &&
           bounds.min.y - margin < clip_.max.y && bounds.max.y + margin > clip_.min.y && clip_.is_positive());
}

namespace {
Rect bounds_of(std::span<const Vec2> points) {
  // Needs at least one point; callers check the count first.
  Rect r{points.front(), points.front()};
  for (const Vec2 p : points) {
    r.min = {std::min(r.min.x, p.x), std::min(r.min.y, p.y)};
    r.max = {std::max(r.max.x, p.x), std::max(r.max.y, p.y)};
  }
  return r;
}
// How far a joined line of `width` may reach past its points: the toolkit lengthens the
// offsets at sharp turns, up to ten times.
float line_reach(float width) { return 6.0f * std::max(width, 1.0f); }
}  // namespace

// Unless `free_` is set, the clip is also cut to the one already on the list. Every push needs its
// `pop_clip`, which is why the drawing methods make their early returns before it.
void Painter::push_clip() const { list_->PushClipRect(im(clip_.min), im(clip_.max), !free_); }
void Painter::pop_clip() const { list_->PopClipRect(); }

void Painter::rect_filled(Rect rect, CornerRadius radius, Color32 fill) const {
  if (fill.a == 0 || !rect.is_positive() || culled(rect, 0.0f)) return;
  const auto radii = radii_of(radius);
  const auto points = to_im(rounded_rect_outline(rect, radii.data(), ctx_->pixels_per_point()));
  push_clip();
  list_->AddConvexPolyFilled(points.data(), static_cast<int>(points.size()), color(fill));
  pop_clip();
}

void Painter::rect_stroke(Rect rect, CornerRadius radius, Stroke stroke, StrokeKind kind) const {
  if (!stroke.is_visible()) return;
  // The stroke's centre line: half its width inside, on, or outside the edge.
  const float shift = kind == StrokeKind::Inside ? -stroke.width / 2.0f
                      : kind == StrokeKind::Outside ? stroke.width / 2.0f
                                                    : 0.0f;
  const Rect line = rect.expand(shift);
  // An inside stroke wider than the rectangle turns the centre line inside out: 10 wide with a
  // stroke of 12 leaves 10 - 12 = -2, and nothing is drawn.
  if (line.width() < 0.0f || line.height() < 0.0f || culled(line, stroke.width)) return;
  // The radii move with the line to keep the arcs concentric: radius 8 with a stroke of 2 becomes
  // 7 inside and 9 outside.
  const auto radii = offset_radii(radii_of(radius), shift);
  const auto points = to_im(rounded_rect_outline(line, radii.data(), ctx_->pixels_per_point()));
  push_clip();
  list_->AddPolyline(points.data(), static_cast<int>(points.size()), color(stroke.color), ImDrawFlags_Closed,
                     stroke.width);
  pop_clip();
}

void Painter::rect(Rect rect, CornerRadius radius, Color32 fill, Stroke stroke, StrokeKind kind) const {
  // The fill goes first so that the stroke covers its edge.
  rect_filled(rect, radius, fill);
  rect_stroke(rect, radius, stroke, kind);
}

void Painter::circle_filled(Vec2 center, float radius, Color32 fill) const {
  // The centre alone serves as bounds and the radius as reach. With the clip starting at x = 0,
  // radius 10 gives a margin of 12: a centre at -11 is drawn, one at -13 is not.
  if (fill.a == 0 || !(radius > 0.0f) || culled({center, center}, radius)) return;
  push_clip();
  list_->AddCircleFilled(im(center), radius, color(fill), 0);
  pop_clip();
}

void Painter::circle_stroke(Vec2 center, float radius, Stroke stroke) const {
  if (!stroke.is_visible() || !(radius > 0.0f) || culled({center, center}, radius + stroke.width)) return;
  push_clip();
  list_->AddCircle(im(center), radius, color(stroke.color), 0, stroke.width);
  pop_clip();
}

void Painter::line_segment(Vec2 a, Vec2 b, Stroke stroke) const {
  if (!stroke.is_visible()) return;
  const Vec2 ab[2] = {a, b};
  if (culled(bounds_of(ab), line_reach(stroke.width))) return;
  push_clip();
  list_->AddLine(im(a), im(b), color(stroke.color), stroke.width);
  pop_clip();
}

void Painter::polyline(std::span<const Vec2> points, bool closed, Stroke stroke) const {
  const Color32 c = stroke.color;
  // Under the additive blend a colour of alpha 0 still adds light (see `color`), so such a line
  // must get past the visibility test.
  const bool adds = additive_ && stroke.width > 0.0f && (c.r | c.g | c.b) != 0;
  if (!(stroke.is_visible() || adds) || points.size() < 2) return;
  if (culled(bounds_of(points), line_reach(stroke.width))) return;
  const auto im_points = to_im(std::vector<Vec2>(points.begin(), points.end()));
  push_clip();
  list_->AddPolyline(im_points.data(), static_cast<int>(im_points.size()), color(stroke.color),
                     closed ? ImDrawFlags_Closed : ImDrawFlags_None, stroke.width);
  pop_clip();
}

void Painter::convex_polygon(std::span<const Vec2> points, Color32 fill, Stroke stroke) const {
  if (points.size() < 3) return;
  if (culled(bounds_of(points), line_reach(stroke.width))) return;
  const auto im_points = to_im(std::vector<Vec2>(points.begin(), points.end()));
  push_clip();
  if (fill.a > 0) list_->AddConvexPolyFilled(im_points.data(), static_cast<int>(im_points.size()), color(fill));
  if (stroke.is_visible())
    list_->AddPolyline(im_points.data(), static_cast<int>(im_points.size()), color(stroke.color), ImDrawFlags_Closed,
                       stroke.width);
  pop_clip();
}

void Painter::shadow(Rect rect, CornerRadius radius, Shadow shadow) const {
  if (shadow.color.a == 0) return;
  const Rect base = rect.expand(shadow.spread).translate(shadow.offset);
  const float half = std::max(0.0f, shadow.blur) / 2.0f;
  if (culled(base, half)) return;
  // The core keeps the shadow's full colour; the ring fades it out over the blur.
  const float inset = std::min(half, std::max(0.0f, std::min(base.width(), base.height()) / 2.0f - 0.5f));
  // The corners grow with the spread. With radius 4, spread 2 and blur 8 on a large rectangle, the
  // edge has radius 6, the core 2 and the ring's outside 10.
  const auto radii = offset_radii(radii_of(radius), shadow.spread);
  const auto inner_radii = offset_radii(radii, -inset);
  const auto outer_radii = offset_radii(radii, half);
  // One count, taken from the largest outer corner, serves both outlines, so each has 4 *
  // (segments + 1) points and point i of one faces point i of the other. As it is at least 1, the
  // scale of 1 passed below is not used.
  const int segments = arc_segments((*std::max_element(outer_radii.begin(), outer_radii.end())) * ctx_->pixels_per_point());
  const auto inner = rounded_rect_outline(base.expand(-inset), inner_radii.data(), 1.0f, segments);
  const auto outer = rounded_rect_outline(base.expand(half), outer_radii.data(), 1.0f, segments);

  Mesh mesh;
  const Color32 clear = kTransparent;
  for (const Vec2 p : inner) mesh.vertices.push_back({p, {}, shadow.color});
  for (const Vec2 p : outer) mesh.vertices.push_back({p, {}, clear});
  const auto n = static_cast<std::uint32_t>(inner.size());
  // A fan from point 0 fills the core, which works because the outline is convex.
  for (std::uint32_t i = 1; i + 1 < n; ++i) mesh.add_triangle(0, i, i + 1);
  if (half > 0.0f)
    for (std::uint32_t i = 0; i < n; ++i) {
      // Wraps round so that the last quad joins the first. Inner points are 0 to n - 1, and the
      // outer point facing i is n + i.
      const std::uint32_t j = (i + 1) % n;
      mesh.add_triangle(i, j, n + j);
      mesh.add_triangle(i, n + j, n + i);
    }
  // Opacity is not applied here, since `mesh` passes each vertex through `color`.
  this->mesh(mesh);
}

void Painter::mesh(const Mesh& mesh) const {
  if (mesh.indices.empty() || mesh.vertices.empty()) return;
  {
    Rect bounds{mesh.vertices.front().pos, mesh.vertices.front().pos};
    for (const Vertex& v : mesh.vertices) {
      bounds.min = {std::min(bounds.min.x, v.pos.x), std::min(bounds.min.y, v.pos.y)};
      bounds.max = {std::max(bounds.max.x, v.pos.x), std::max(bounds.max.y, v.pos.y)};
    }
    if (culled(bounds, 0.0f)) return;
  }
  // Untextured meshes sample the atlas's white pixel.
  const ImTextureID texture = mesh.texture ? reinterpret_cast<ImTextureID>(*mesh.texture) : ImGui::GetIO().Fonts->TexID;
  const ImVec2 white = list_->_Data->TexUvWhitePixel;
  push_clip();
  list_->PushTextureID(texture);
  // Vertex indices are 16 bits wide: a large mesh goes in parts, each of whole triangles.
  constexpr std::size_t kMaxVertices = 60000;
  // Maps a mesh vertex to its place in the current part, so a vertex shared by several triangles
  // is written once per part.
  std::unordered_map<std::uint32_t, ImDrawIdx> remap;
  std::vector<std::uint32_t> part;
  auto flush = [&] {
    if (part.empty()) return;
    list_->PrimReserve(static_cast<int>(part.size()), static_cast<int>(remap.size()));
    std::vector<std::uint32_t> order(remap.size());
    // Turns the map round: vertices have to be written in the order of their local numbers, which
    // the map's iteration does not follow.
    for (const auto& [source, local] : remap) order[local] = source;
    // Read after `PrimReserve`, which may start a new vertex offset and set this counter back to
    // 0, and before the vertices are written, which advances it.
    const ImDrawIdx base = static_cast<ImDrawIdx>(list_->_VtxCurrentIdx);
    for (const std::uint32_t source : order) {
      const Vertex& v = mesh.vertices[source];
      list_->PrimWriteVtx(im(v.pos), mesh.texture ? im(v.uv) : white, color(v.color));
    }
    for (const std::uint32_t source : part) list_->PrimWriteIdx(static_cast<ImDrawIdx>(base + remap[source]));
    remap.clear();
    part.clear();
  };
  for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
    const std::uint32_t* triangle = &mesh.indices[t];
    // A triangle naming a vertex that does not exist is left out whole; the others are still
    // drawn.
    if (std::any_of(triangle, triangle + 3, [&](std::uint32_t i) { return i >= mesh.vertices.size(); })) continue;
    // Checked for the worst case of three new vertices, so a triangle is never split between
    // parts.
    if (remap.size() + 3 > kMaxVertices) flush();
    for (std::size_t k = 0; k < 3; ++k) {
      // Does nothing for a vertex already numbered; a new one gets the map's size before insertion
      // as its number.
      remap.try_emplace(triangle[k], static_cast<ImDrawIdx>(remap.size()));
      part.push_back(triangle[k]);
    }
  }
  // Draws the last part, which for a mesh under the limit is the only one.
  flush();
  list_->PopTextureID();
  pop_clip();
}

void Painter::image(TextureId texture, Rect rect, Rect uv, Color32 tint) const {
  if (tint.a == 0 || culled(rect, 0.0f)) return;
  push_clip();
  list_->AddImage(reinterpret_cast<ImTextureID>(texture), im(rect.min), im(rect.max), im(uv.min), im(uv.max), color(tint));
  pop_clip();
}

void Painter::galley(Vec2 pos, const Galley& galley, std::optional<Color32> override_color) const {
  const float ppp = ctx_->pixels_per_point();
  push_clip();
  for (const GlyphRun& run : galley.runs) {
    const LayoutSection& section = galley.job.sections[run.section];
    // A galley keeps font ids rather than fonts, so each run's font is resolved again at the
    // current scale.
    const ResolvedFont font = ctx_->fonts().resolve(section.format.font, ppp);
    const Color32 c = override_color.value_or(section.format.color);
    if (!font.font || c.a == 0) continue;
    const char* text = galley.job.text.data();
    // `begin` and `end` are byte offsets into the whole job's text, not into the section.
    list_->AddText(font.font, font.draw_size, im(pos + run.pos), color(c), text + run.begin, text + run.end);
  }
  pop_clip();
}

Rect Painter::text(Vec2 pos, Align2 anchor, std::string_view text, const FontId& font, Color32 color) const {
  const auto g = ctx_->layout_no_wrap(std::string(text), font, color);
  const Vec2 size = g->size();
  auto shift = [](Align a, float extent) {
    return a == Align::Min ? 0.0f : a == Align::Center ? extent / 2.0f : extent;
  };
  // The anchor says which point of the text lies at `pos`: text of 60 by 14 at (100, 50), centred
  // across and `Min` down, starts at (70, 50).
  const Vec2 top_left = pos - Vec2{shift(anchor.x, size.x), shift(anchor.y, size.y)};
  galley(top_left, *g);
  return Rect::from_min_size(top_left, size);
}

}  // namespace talvane::ui::kit
