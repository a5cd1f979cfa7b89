/*
 * Works out where the picture lies on the panel and how wheel, keys, double click and drag change
 * that. The zoom steps start from the fit scale and take their new pan from anchored_pan;
 * picture_rect then clamps the stored pan and yields the rectangle that the visible part and the
 * draw rectangle are derived from. Pan is kept in picture pixels, so it is multiplied by the scale
 * to reach the screen.
 */
#include "ui/viewport_view.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace talvane::ui {

namespace {

// The pan that keeps the picture point under `p` in place when the scale goes from
// `base` to `next`.
Vec2 anchored_pan(const ViewState& view, Vec2 p, Rect panel, float base, float next) {
  // k is the picture's centre on screen. With the panel centre at 100, no pan, p = 150 and a scale
  // going from 1 to 2, the pan is 50 / 2 - 50 / 1 = -25: the centre moves to 50, and the point 50
  // pixels right of it stays at 150.
  const Vec2 c = panel.center();
  const Vec2 k = c + view.pan * base;
  return (p - c) / next - (p - k) / base;
}

}  // namespace

float fit_scale(Vec2 panel, float frame_width, float frame_height, float border) {
  const float m = 2.0f * border * std::min(frame_width, frame_height);
  const float across = panel.x / (frame_width + m);
  const float down = panel.y / (frame_height + m);
  // An empty panel over an empty frame gives 0 / 0, and std::min with a NaN would depend on the
  // argument order.
  if (std::isnan(across)) return down;
  if (std::isnan(down)) return across;
  return std::min(across, down);
}

void wheel_zoom(ViewState& view, float s, std::optional<Vec2> pointer, Rect panel, float fit_scale) {
  if (s == 0.0f) return;
  // Opposite steps cancel: 200 doubles the scale and -200 halves it.
  const float factor = std::pow(1.0f + std::abs(s) / 200.0f, s > 0.0f ? 1.0f : -1.0f);
  const float base = view.scale(fit_scale);
  const float next = std::clamp(base * factor, kMinZoom, kMaxZoom);
  if (pointer) view.pan = anchored_pan(view, *pointer, panel, base, next);
  view.fit = false;
  view.zoom = next;
  // Comes last because reset also clears the pan just computed.
  if (fit_scale >= next) view.reset();
}

void key_zoom(ViewState& view, bool zoom_in, bool zoom_out, std::optional<Vec2> pointer, Rect panel, float fit_scale) {
  float factor = 0.0f, base = 0.0f;
  // Zooming in wins when both keys are pressed.
  if (zoom_in) {
    factor = 1.5f;
    base = view.scale(fit_scale);
  } else if (zoom_out && !view.fit) {
    factor = 0.6666667f;
    base = view.zoom;
  } else {
    return;
  }
  const float next = std::clamp(factor * base, kMinZoom, kMaxZoom);
  if (fit_scale >= next) {
    view.reset();
    return;
  }
  // Without a pointer in the panel the pan stays, which keeps the picture point at the panel's
  // centre in place.
  if (pointer && panel.contains(*pointer)) view.pan = anchored_pan(view, *pointer, panel, base, next);
  view.fit = false;
  view.zoom = next;
}

void double_click_zoom(ViewState& view, std::optional<Vec2> pointer, Rect panel, float fit_scale,
                       float pixels_per_point) {
  if (!view.fit) {
    view.reset();
    return;
  }
  // At 2 device pixels per point the zoom is 0.5; the lower bound avoids dividing by zero.
  view.zoom = 1.0f / std::max(pixels_per_point, std::numeric_limits<float>::min());
  if (pointer) view.pan = anchored_pan(view, *pointer, panel, fit_scale, view.zoom);
  view.fit = false;
}

void pan_drag(ViewState& view, bool started, bool stopped, std::optional<Vec2> press, std::optional<Vec2> pointer,
              float scale) {
  // Each frame's pan is derived afresh from these start values, so clamping by picture_rect during
  // the drag does not eat up pointer travel.
  if (started) {
    view.panning = true;
    view.drag_origin = press ? press : pointer;
    view.pan_at_drag = view.pan;
  }
  // Fit mode keeps the picture centred (and its pan zero, which the zoom steps anchor on).
  if (view.panning && !view.fit && view.drag_origin && pointer) view.pan = view.pan_at_drag + (*pointer - *view.drag_origin) / scale;
  // Ends the drag after the move above, so the last frame's motion still counts.
  if (stopped) {
    view.panning = false;
    view.drag_origin.reset();
  }
}

Vec2 clamp_pan(Vec2 pan, Vec2 panel, Vec2 displayed, float scale) {
  // A panel of 800 and a displayed width of 400 at scale 2 allow (300 + 200) / 2 = 250 picture
  // pixels. The floor of 0 keeps the bounds in the order std::clamp requires.
  const float bx = std::max((0.375f * panel.x + displayed.x / 2.0f) / scale, 0.0f);
  const float by = std::max((0.375f * panel.y + displayed.y / 2.0f) / scale, 0.0f);
  return {std::clamp(pan.x, -bx, bx), std::clamp(pan.y, -by, by)};
}

Rect picture_rect(ViewState& view, Rect panel, Vec2 frame, float scale) {
  const Vec2 displayed = frame * scale;
  Vec2 centre = panel.center();
  if (!view.fit) {
    // Stored back so that the next zoom anchors on the pan actually shown.
    view.pan = clamp_pan(view.pan, panel.size(), displayed, scale);
    centre = centre + view.pan * scale;
  }
  return Rect::from_center_size(centre, displayed);
}

std::array<float, 4> visible_fractions(Rect picture, Rect clip) {
  const Rect seen = picture.intersect(clip);
  if (!seen.is_positive()) return {0.0f, 0.0f, 1.0f, 1.0f};
  auto fraction = [](float v, float min, float size) { return std::clamp((v - min) / size, 0.0f, 1.0f); };
  return {fraction(seen.min.x, picture.min.x, picture.width()), fraction(seen.min.y, picture.min.y, picture.height()),
          fraction(seen.max.x, picture.min.x, picture.width()), fraction(seen.max.y, picture.min.y, picture.height())};
}

Rect draw_rect(Rect picture, Vec2 texture, Vec2 frame) {
  const float texture_aspect = texture.x / texture.y;
  // The negated test sends a NaN aspect to the plain picture rectangle. Otherwise one side is kept
  // and the other grows: an aspect of 2 over 300x200 becomes 400x200.
  if (!(std::abs(texture_aspect - frame.x / frame.y) > 0.01f)) return picture;
  const Vec2 size = texture_aspect > picture.width() / picture.height()
                        ? Vec2{texture_aspect * picture.height(), picture.height()}
                        : Vec2{picture.width(), picture.width() / texture_aspect};
  return Rect::from_center_size(picture.center(), size);
}

std::optional<std::uint8_t> fade_alpha(std::uint64_t elapsed_ms, std::uint32_t duration_ms) {
  if (duration_ms == 0) return std::nullopt;
  const float t = std::min(static_cast<float>(elapsed_ms) / static_cast<float>(duration_ms), 1.0f);
  if (t >= 1.0f) return std::nullopt;
  // Truncates: 50 ms of 200 gives 63.75, so 63.
  return static_cast<std::uint8_t>(std::clamp(t * 255.0f, 0.0f, 255.0f));
}

std::string zoom_readout(float zoom, float pixels_per_point) {
  const float q = zoom * pixels_per_point * 100.0f;
  if (std::abs(q - std::round(q)) < 0.1f) {
    // Bounded before the cast, since converting a float outside the integer's range is undefined.
    const float r = std::round(q);
    const long long whole = std::isnan(r) ? 0
                            : r >= 2147483647.0f ? 2147483647
                            : r <= -2147483648.0f ? -2147483648ll
                                                  : static_cast<long long>(r);
    return fmt::format("{}%", whole);
  }
  return fmt::format("{:.1f}%", q);
}

}  // namespace talvane::ui
