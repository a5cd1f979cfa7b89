#pragma once
// The viewport's view of the picture: fit mode or a zoom in points per picture pixel,
// the pan (the picture centre's offset from the panel centre, in picture pixels), and
// the geometry every frame derives from them: the fit scale with the ISO border, the
// wheel, key and double-click zoom steps that keep the picture point under the pointer,
// the pan drag, the clamped picture rectangle, the visible region, the draw rectangle
// of a texture of another shape, the cross-fade's tint and the zoom readout.
//
// Plain functions over plain values, so the frame and its tests ask them alike.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "ui/kit/geometry.hpp"

namespace talvane::ui {

using kit::Rect;
using kit::Vec2;

inline constexpr float kMinZoom = 0.01f;
inline constexpr float kMaxZoom = 64.0f;

struct ViewState {
  bool fit = true;
  float zoom = 1.0f;  // points per picture pixel outside fit mode
  Vec2 pan;
  Vec2 pan_at_drag;
  std::optional<Vec2> drag_origin;
  bool panning = false;
  std::optional<float> zoom_override;  // `--zoom`: replaces the zoom every frame

  // The effective zoom: the fit scale in fit mode.
  float scale(float fit_scale) const { return fit ? fit_scale : zoom; }
  // Back to the whole picture, centred.
  void reset() {
    fit = true;
    pan = {};
  }
};

// min(W / (W_f + m), H / (H_f + m)) with m = 2 x border x min(W_f, H_f): the scale that
// shows the frame whole with its ISO border (a fraction of the shorter side) around it.
float fit_scale(Vec2 panel, float frame_width, float frame_height, float border);

// The wheel's step: (1 + |s| / 200) to the power sign(s), scrolling up zooms in, the
// picture point under `pointer` staying put; back to fit mode at or below the fit scale.
void wheel_zoom(ViewState& view, float s, std::optional<Vec2> pointer, Rect panel, float fit_scale);

// Z zooms in by 1.5 (several presses in a frame make one step), X out by 2/3 outside fit
// mode; the point under a pointer inside the panel stays put.
void key_zoom(ViewState& view, bool zoom_in, bool zoom_out, std::optional<Vec2> pointer, Rect panel, float fit_scale);

// Fit mode to one picture pixel per device pixel, keeping the point under the pointer;
// otherwise back to fit mode.
void double_click_zoom(ViewState& view, std::optional<Vec2> pointer, Rect panel, float fit_scale,
                       float pixels_per_point);

// The pan drag of one frame: started, moved by the pointer over the zoom (not in fit
// mode), stopped. The pan counts from `press`, where the button went down (the pointer
// when not known), so the travel before the drag was recognised is not lost.
void pan_drag(ViewState& view, bool started, bool stopped, std::optional<Vec2> press, std::optional<Vec2> pointer,
              float scale);

// `pan` held so that the picture's near edge travels at most 0.375 of the panel past
// its centre.
Vec2 clamp_pan(Vec2 pan, Vec2 panel, Vec2 displayed, float scale);

// The picture's rectangle on screen for a frame of `frame` pixels at `scale`; outside fit
// mode the stored pan is clamped first.
Rect picture_rect(ViewState& view, Rect panel, Vec2 frame, float scale);

// The part of `picture` inside `clip` in fractions of the picture (x0, y0, x1, y1); the
// whole picture when they do not meet.
std::array<float, 4> visible_fractions(Rect picture, Rect clip);

// Where a texture of `texture` pixels goes: over the picture rectangle, or, when its
// aspect differs from the frame's by more than 0.01, centred and covering it.
Rect draw_rect(Rect picture, Vec2 texture, Vec2 frame);

// The new picture's tint alpha `elapsed_ms` into a fade of `duration_ms`; none once done
// (at once for a fade of no length).
std::optional<std::uint8_t> fade_alpha(std::uint64_t elapsed_ms, std::uint32_t duration_ms);

// "100%" for a zoom within 0.1 of a whole percentage, else "33.3%".
std::string zoom_readout(float zoom, float pixels_per_point);

}  // namespace talvane::ui
