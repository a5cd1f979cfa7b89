#pragma once
// The crop tool: an edit rectangle in fractions of the picture (0..1 both ways), drawn
// over the whole picture and changed by its eight handles, by moving it whole, or, in
// new-box mode, by drawing a new one from an anchor; an aspect constraint R (width over
// height in fractions) holds the shape where one is chosen. The aspect fits that the
// crop's ratio settings ask for live here too. The edit becomes the picture's crop only
// when it is committed.
#include <cstdint>
#include <optional>

#include "film_simulation/render/render_params.hpp"
#include "settings/params.hpp"
#include "ui/kit/context.hpp"
#include "ui/kit/geometry.hpp"
#include "ui/kit/painter.hpp"

namespace talvane::ui {

using kit::Rect;
using kit::Vec2;

// A rectangle in fractions of the picture.
struct CropBox {
  float x = 0.0f, y = 0.0f, w = 0.0f, h = 0.0f;

  float area() const { return w * h; }
  static CropBox of(const settings::CropRect& c) { return {c.x, c.y, c.width, c.height}; }
  settings::CropRect rect() const { return {x, y, w, h}; }
  friend bool operator==(const CropBox&, const CropBox&) = default;
};

inline constexpr CropBox kWholePicture{0.0f, 0.0f, 1.0f, 1.0f};

enum class CropHandle : std::uint8_t { TopLeft, TopRight, BottomLeft, BottomRight, Top, Bottom, Left, Right, Inside };

// The crop tool's state. The picture's crop as it was when the tool opened is kept in
// `saved` (the outer optional: whether anything is saved; the inner: the crop was on).
struct CropEdit {
  bool editing = false;
  bool dragging = false;
  bool new_box = false;
  std::optional<CropHandle> handle;
  std::optional<Vec2> anchor;  // fractions
  std::optional<Vec2> grab;    // fractions
  CropBox edit;
  CropBox at_press;
  std::optional<std::optional<settings::CropRect>> saved;

  // Idle: not editing, no drag, nothing saved.
  void leave() {
    editing = dragging = new_box = false;
    handle.reset();
    anchor.reset();
    grab.reset();
    saved.reset();
  }
};

// The handle under the screen point (x, y): the corners, then the edge midpoints, each
// within 12 points; else Inside when the point lies in the rectangle; else none.
std::optional<CropHandle> crop_hit(const CropBox& edit, Rect picture, float x, float y);

// Whether the pointer at `p` reaches a handle whose point shows in `shown` (the
// viewport): there the handle takes the pointer before whatever lies beside the viewport.
bool crop_handle_reaches(const CropBox& edit, Rect picture, Rect shown, Vec2 p);

// The fraction point of screen point `p` on `picture`, held to 0..1.
Vec2 picture_fraction(Rect picture, Vec2 p);

// Width over height in pixels of the chosen ratio; none for Free and for a custom pair
// that is not above 0.
std::optional<float> crop_ratio(const settings::CropRatioParams& params);

// New-box mode: the rectangle from the anchor (set at the first known pointer) to `q`,
// grown to the constraint `r` when one is given.
void new_box_step(CropEdit& crop, Vec2 q, std::optional<float> r);

// A press at fraction point `g`: the handle `hit` starts a drag from its own point;
// none starts a new rectangle at the press.
void crop_press(CropEdit& crop, std::optional<CropHandle> hit, Vec2 g);

// The drag to fraction point `n`, every side at least 0.005, within the picture.
void crop_drag(CropEdit& crop, Vec2 n, std::optional<float> r);

void crop_release(CropEdit& crop);

// The cursor over a handle (or none) while hovering or dragging.
kit::CursorIcon crop_cursor(std::optional<CropHandle> hit, bool dragging);

// The darkened bands outside the edit, its outline, the thirds and the eight handles.
void paint_crop_overlay(const kit::Painter& painter, Rect picture, const CropBox& edit);

// The rectangle reshaped to `e` (width over height in fractions), its centre kept and
// held inside the picture.
CropBox fit_crop_aspect(const CropBox& box, float e);

// The rectangle at ratio `d` with its area and centre kept, scaled down to fit and held
// inside the picture; none when d, w or h is not above 0.
std::optional<CropBox> keep_area_at_ratio(const CropBox& box, float d);

// The largest centred crop at ratio `d`.
CropBox largest_centred_crop(float d);

}  // namespace talvane::ui
