/*
 * Turns pointer positions into edits of a crop rectangle held in fractions of the picture, and
 * paints that rectangle on screen. Hit testing and painting share one set of handle points in
 * screen space, while dragging works in fractions. A drag runs as crop_press, then crop_drag for
 * the pointer's moves, then crop_release; CropEdit carries the handle, the grab point and the
 * rectangle at the press between them. The constraint passed to the editing functions is width
 * over height in fractions, whereas crop_ratio answers in pixels, so the two differ on a picture
 * that is not square.
 */
#include "ui/crop_tool.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace talvane::ui {

namespace {

constexpr float kHandleReach = 12.0f;  // points
// Relative to the picture, so on one 4000 pixels wide this is a side of 20 pixels.
constexpr float kMinSide = 0.005f;     // fractions

// Held to lo..hi; lo wins should the bounds ever cross.
float hold(float v, float lo, float hi) { return std::max(lo, std::min(v, hi)); }

struct Edges {
  bool left = false, right = false, top = false, bottom = false;
};

// Inside moves no single edge and gets an empty set; crop_drag deals with it before asking here.
Edges moving_edges(CropHandle h) {
  switch (h) {
    case CropHandle::TopLeft:
      return {true, false, true, false};
    case CropHandle::TopRight:
      return {false, true, true, false};
    case CropHandle::BottomLeft:
      return {true, false, false, true};
    case CropHandle::BottomRight:
      return {false, true, false, true};
    case CropHandle::Top:
      return {false, false, true, false};
    case CropHandle::Bottom:
      return {false, false, false, true};
    case CropHandle::Left:
      return {true, false, false, false};
    case CropHandle::Right:
      return {false, true, false, false};
    case CropHandle::Inside:
      break;
  }
  return {};
}

// Relies on CropHandle listing its four corners first, ending with BottomRight.
bool is_corner(CropHandle h) { return static_cast<std::uint8_t>(h) <= static_cast<std::uint8_t>(CropHandle::BottomRight); }

// Moves the span lo..hi of length `length` about its centre back inside 0..1.
void centre_span(float& lo, float& hi, float length) {
  // For example 0.1..0.3 at length 0.6 becomes -0.1..0.5 about the centre 0.2, then slides to
  // 0..0.6. The length survives the slide as long as it is at most 1.
  const float c = (lo + hi) / 2.0f;
  lo = c - length / 2.0f;
  hi = c + length / 2.0f;
  if (lo < 0.0f) {
    hi -= lo;
    lo = 0.0f;
  }
  if (hi > 1.0f) {
    lo -= hi - 1.0f;
    hi = 1.0f;
  }
  lo = std::max(lo, 0.0f);
}

Rect screen_rect(Rect picture, const CropBox& b) {
  const Vec2 min{picture.min.x + b.x * picture.width(), picture.min.y + b.y * picture.height()};
  return Rect::from_min_size(min, {b.w * picture.width(), b.h * picture.height()});
}

// The eight handle points of `e` in `CropHandle` order.
std::array<Vec2, 8> handle_points(Rect e) {
  const Vec2 c = e.center();
  return {Vec2{e.min.x, e.min.y}, Vec2{e.max.x, e.min.y}, Vec2{e.min.x, e.max.y}, Vec2{e.max.x, e.max.y},
          Vec2{c.x, e.min.y},     Vec2{c.x, e.max.y},     Vec2{e.min.x, c.y},     Vec2{e.max.x, c.y}};
}

// Where a press at `g` grabs handle `h`: the handle's own point, the press's coordinate
// where the handle is free to move along its edge.
Vec2 grab_point(CropHandle h, const CropBox& b, Vec2 g) {
  const float right = b.x + b.w, bottom = b.y + b.h;
  switch (h) {
    case CropHandle::TopLeft:
      return {b.x, b.y};
    case CropHandle::TopRight:
      return {right, b.y};
    case CropHandle::BottomLeft:
      return {b.x, bottom};
    case CropHandle::BottomRight:
      return {right, bottom};
    case CropHandle::Top:
      return {g.x, b.y};
    case CropHandle::Bottom:
      return {g.x, bottom};
    case CropHandle::Left:
      return {b.x, g.y};
    case CropHandle::Right:
      return {right, g.y};
    case CropHandle::Inside:
      break;
  }
  return g;
}

}  // namespace

std::optional<CropHandle> crop_hit(const CropBox& edit, Rect picture, float x, float y) {
  const Rect e = screen_rect(picture, edit);
  const auto points = handle_points(e);
  // The points stand in enum order, so the index casts straight to the handle. The first match
  // wins: on a rectangle so small that the reaches overlap, a corner is taken before an edge, and
  // TopLeft before the other corners.
  for (std::size_t i = 0; i < points.size(); ++i) {
    const float dx = x - points[i].x, dy = y - points[i].y;
    if (dx * dx + dy * dy <= kHandleReach * kHandleReach) return static_cast<CropHandle>(i);
  }
  if (e.contains({x, y})) return CropHandle::Inside;
  return std::nullopt;
}

bool crop_handle_reaches(const CropBox& edit, Rect picture, Rect shown, Vec2 p) {
  const std::optional<CropHandle> h = crop_hit(edit, picture, p.x, p.y);
  // Inside has to be turned away here, since its value lies one past the eight points indexed
  // below.
  if (!h || *h == CropHandle::Inside) return false;
  return shown.contains(handle_points(screen_rect(picture, edit))[static_cast<std::size_t>(*h)]);
}

Vec2 picture_fraction(Rect picture, Vec2 p) {
  return {std::clamp((p.x - picture.min.x) / picture.width(), 0.0f, 1.0f),
          std::clamp((p.y - picture.min.y) / picture.height(), 0.0f, 1.0f)};
}

std::optional<float> crop_ratio(const settings::CropRatioParams& params) {
  using settings::AspectPreset;
  std::pair<float, float> pair;
  switch (params.aspect_preset) {
    case AspectPreset::Free:
      return std::nullopt;
    case AspectPreset::Square:
      pair = {1.0f, 1.0f};
      break;
    case AspectPreset::Ratio4x3:
      pair = {4.0f, 3.0f};
      break;
    case AspectPreset::Ratio3x2:
      pair = {3.0f, 2.0f};
      break;
    case AspectPreset::Ratio16x9:
      pair = {16.0f, 9.0f};
      break;
    case AspectPreset::Ratio5x4:
      pair = {5.0f, 4.0f};
      break;
    case AspectPreset::Custom:
      // Written as a negated test so that NaN is refused along with zero and negative numbers.
      if (!(params.custom_ratio_w > 0.0f) || !(params.custom_ratio_h > 0.0f)) return std::nullopt;
      pair = {params.custom_ratio_w, params.custom_ratio_h};
      break;
  }
  // The flag only swaps the division: 3:2 gives 1.5 with it and about 0.667 without. A custom pair
  // is not sorted first, so 2:3 with the flag set gives 0.667.
  return params.ratio_landscape ? pair.first / pair.second : pair.second / pair.first;
}

void new_box_step(CropEdit& crop, Vec2 q, std::optional<float> r) {
  // The anchor stays put from the first step on; the pointer may later lie on any side of it.
  if (!crop.anchor) crop.anchor = q;
  const Vec2 a = *crop.anchor;
  const Vec2 lo{std::min(a.x, q.x), std::min(a.y, q.y)};
  // The floor of 0.001 keeps the division by s.y defined while the pointer is still on the anchor.
  const Vec2 s{std::max(std::max(a.x, q.x) - lo.x, 0.001f), std::max(std::max(a.y, q.y) - lo.y, 0.001f)};
  if (!r || std::abs(s.x / s.y - *r) <= 0.001f) {
    crop.edit = {lo.x, lo.y, s.x, s.y};
    return;
  }
  // The side that is too short for the ratio grows, the other stays. From anchor (0.2, 0.2) to q
  // (0.6, 0.4) with r = 1, the 0.4 by 0.2 span becomes 0.4 by 0.4.
  const float width = s.x / s.y > *r ? s.x : s.y * *r;
  const float height = s.x / s.y > *r ? s.x / *r : s.y;
  // The growth runs away from the anchor towards the pointer, so left of the anchor the box ends
  // at a.x. Where it would cross the picture's border it is shifted back instead, and the anchor
  // is then no longer its corner.
  const float x = hold(q.x < a.x ? a.x - width : lo.x, 0.0f, std::max(1.0f - width, 0.0f));
  const float y = hold(q.y < a.y ? a.y - height : lo.y, 0.0f, std::max(1.0f - height, 0.0f));
  crop.edit = {x, y, width, height};
}

void crop_press(CropEdit& crop, std::optional<CropHandle> hit, Vec2 g) {
  crop.dragging = true;
  if (!hit) {
    // A press on nothing goes on as a drag of the bottom right corner of a tiny box, so the new
    // rectangle extends right and down from the press.
    crop.handle = CropHandle::BottomRight;
    crop.grab = g;
    crop.edit = {g.x, g.y, kMinSide, kMinSide};
  } else {
    crop.handle = *hit;
    crop.grab = grab_point(*hit, crop.edit, g);
  }
  // Taken after the edit is set, so a new rectangle also drags from its own starting box.
  crop.at_press = crop.edit;
}

void crop_drag(CropEdit& crop, Vec2 n, std::optional<float> r) {
  if (!crop.dragging || !crop.handle || !crop.grab) return;
  // The offset is measured from the press, not from the last step, and applied to the rectangle as
  // pressed. Steps therefore do not add up rounding, and a pointer coming back from beyond a limit
  // finds the edge where it left it.
  const Vec2 d = n - *crop.grab;
  const CropBox& p = crop.at_press;
  float x0 = p.x, y0 = p.y, x1 = p.x + p.w, y1 = p.y + p.h;
  const CropHandle h = *crop.handle;
  if (h == CropHandle::Inside) {
    crop.edit = {hold(x0 + d.x, 0.0f, 1.0f - p.w), hold(y0 + d.y, 0.0f, 1.0f - p.h), p.w, p.h};
    return;
  }
  const Edges m = moving_edges(h);
  // A moving edge stops at the picture's border or kMinSide short of the opposite edge, so the
  // rectangle can't turn inside out.
  if (m.left) x0 = hold(x0 + d.x, 0.0f, x1 - kMinSide);
  if (m.right) x1 = hold(x1 + d.x, x0 + kMinSide, 1.0f);
  if (m.top) y0 = hold(y0 + d.y, 0.0f, y1 - kMinSide);
  if (m.bottom) y1 = hold(y1 + d.y, y0 + kMinSide, 1.0f);

  if (r && is_corner(h)) {
    float w = 0.0f, hgt = 0.0f;
    // The axis the pointer moved further along sets the size, and the ratio gives the other side;
    // on a tie the height leads.
    if (std::abs(d.y) < std::abs(d.x)) {
      w = x1 - x0;
      hgt = w / *r;
    } else {
      hgt = y1 - y0;
      w = *r * hgt;
    }
    // Room is counted from the fixed corner to the border, and both sides shrink by one factor to
    // keep the ratio. With the fixed corner at (0.6, 0.5), r = 1 and a wanted 0.6 by 0.6 towards
    // the top left, the factor 0.5 / 0.6 gives 0.5 by 0.5.
    const float room_x = m.left ? x1 : 1.0f - x0;
    const float room_y = m.top ? y1 : 1.0f - y0;
    const float s = std::min(room_x < w ? room_x / w : 1.0f, hgt > room_y ? room_y / hgt : 1.0f);
    w *= s;
    hgt *= s;
    if (m.left)
      x0 = x1 - w;
    else
      x1 = x0 + w;
    if (m.top)
      y0 = y1 - hgt;
    else
      y1 = y0 + hgt;
  } else if (r && (h == CropHandle::Left || h == CropHandle::Right)) {
    // A side handle sets the width and the height follows. Should that need more than the full
    // height, the height stops at 1 and the width at r, with the opposite edge still fixed.
    float hgt = (x1 - x0) / *r;
    if (hgt > 1.0f) {
      hgt = 1.0f;
      if (m.left)
        x0 = x1 - *r;
      else
        x1 = x0 + *r;
    }
    // The top and bottom edges still hold their values from the press, so the height spreads
    // evenly about that centre until a border pushes it aside.
    centre_span(y0, y1, hgt);
  } else if (r) {
    // The same with the axes swapped: the width is capped at 1, which leaves a height of 1 / r.
    float w = *r * (y1 - y0);
    if (w > 1.0f) {
      w = 1.0f;
      if (m.top)
        y0 = y1 - 1.0f / *r;
      else
        y1 = y0 + 1.0f / *r;
    }
    centre_span(x0, x1, w);
  }
  crop.edit = {x0, y0, x1 - x0, y1 - y0};
}

// The edit itself stays as the drag left it.
void crop_release(CropEdit& crop) {
  if (!crop.dragging) return;
  crop.dragging = false;
  crop.handle.reset();
  crop.grab.reset();
}

kit::CursorIcon crop_cursor(std::optional<CropHandle> hit, bool dragging) {
  if (!hit) return kit::CursorIcon::Crosshair;
  switch (*hit) {
    case CropHandle::TopLeft:
    case CropHandle::BottomRight:
      return kit::CursorIcon::ResizeNwSe;
    case CropHandle::TopRight:
    case CropHandle::BottomLeft:
      return kit::CursorIcon::ResizeNeSw;
    case CropHandle::Top:
    case CropHandle::Bottom:
      return kit::CursorIcon::ResizeVertical;
    case CropHandle::Left:
    case CropHandle::Right:
      return kit::CursorIcon::ResizeHorizontal;
    case CropHandle::Inside:
      break;
  }
  return dragging ? kit::CursorIcon::Grabbing : kit::CursorIcon::Grab;
}

void paint_crop_overlay(const kit::Painter& painter, Rect picture, const CropBox& edit) {
  const Rect e = screen_rect(picture, edit);
  const kit::Color32 shade = kit::Color32::from_rgba_premultiplied(0, 0, 0, 140);
  // Top and bottom bands span the full width and the side bands fill only the rows between, so no
  // translucent areas overlap and darken twice.
  painter.rect_filled(Rect{picture.min, {picture.max.x, e.min.y}}, {}, shade);
  painter.rect_filled(Rect{{picture.min.x, e.max.y}, picture.max}, {}, shade);
  painter.rect_filled(Rect{{picture.min.x, e.min.y}, {e.min.x, e.max.y}}, {}, shade);
  painter.rect_filled(Rect{{e.max.x, e.min.y}, {picture.max.x, e.max.y}}, {}, shade);
  painter.rect_stroke(e, {}, kit::Stroke{0.5f, kit::kWhite}, kit::StrokeKind::Outside);
  const kit::Stroke thirds{0.5f, kit::Color32::from_rgba_premultiplied(80, 80, 80, 80)};
  for (const float t : {1.0f / 3.0f, 2.0f / 3.0f}) {
    const float x = e.min.x + e.width() * t, y = e.min.y + e.height() * t;
    painter.line_segment({x, e.min.y}, {x, e.max.y}, thirds);
    painter.line_segment({e.min.x, y}, {e.max.x, y}, thirds);
  }
  for (const Vec2 point : handle_points(e))
    painter.rect(Rect::from_center_size(point, {8.0f, 8.0f}), {}, kit::kWhite, kit::Stroke{1.0f, kit::kBlack},
                 kit::StrokeKind::Middle);
}

CropBox fit_crop_aspect(const CropBox& box, float e) {
  if (std::abs(box.w / box.h - e) <= 0.001f) return box;
  const float w = box.w / box.h > e ? box.h * e : box.w;
  const float h = box.w / box.h > e ? box.h : box.w / e;
  const float x = hold(box.x + box.w / 2.0f - w / 2.0f, 0.0f, std::max(1.0f - w, 0.0f));
  const float y = hold(box.y + box.h / 2.0f - h / 2.0f, 0.0f, std::max(1.0f - h, 0.0f));
  return {x, y, std::min(w, 1.0f), std::min(h, 1.0f)};
}

std::optional<CropBox> keep_area_at_ratio(const CropBox& box, float d) {
  if (!(d > 0.0f) || !(box.w > 0.0f) || !(box.h > 0.0f)) return std::nullopt;
  // With w = s and h = s / d the area is s * s / d, the old one. For 0.9 by 0.4 and d = 4, s is
  // 1.2 and h is 0.3; the width then exceeds the picture, so k = 1 / 1.2 reduces the result to 1
  // by 0.25.
  const float s = std::sqrt(box.w * box.h * d);
  float w = s, h = s / d;
  const float across = 1.0f / s, down = d / s;
  const float k = std::min(std::isnan(across) ? down : std::isnan(down) ? across : std::min(across, down), 1.0f);
  w *= k;
  h *= k;
  const float x = hold(box.x + box.w / 2.0f - w / 2.0f, 0.0f, 1.0f - w);
  const float y = hold(box.y + box.h / 2.0f - h / 2.0f, 0.0f, 1.0f - h);
  return CropBox{x, y, w, h};
}

CropBox largest_centred_crop(float d) {
  // The longer side fills the picture: d = 0.5 gives 0.5 by 1 at x = 0.25, and d = 2 gives 1 by
  // 0.5 at y = 0.25. d must be above zero.
  const float w = d < 1.0f ? d : 1.0f;
  const float h = d < 1.0f ? 1.0f : 1.0f / d;
  return {(1.0f - w) / 2.0f, (1.0f - h) / 2.0f, w, h};
}

}  // namespace talvane::ui
