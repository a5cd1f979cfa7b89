/*
 * Maps a ramp's two anchors between driver positions, values and plot coordinates, and edits them
 * from pointer input. A RampPlot, built from a rectangle and the domain that ramp_domain picks,
 * does the mapping for the hit test, the drag and the ground grid. A press goes through
 * ramp_grab_at, and the grab it returns is handed to ramp_drag on each frame, which updates both
 * the ramp and the grab. The ground functions turn grid indices into a position and a value, from
 * which ramp_ground_lab computes a colour.
 */
#include "sidebar/complex/ramp.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace talvane::sidebar::complex {

namespace {

using fs::Axis;

constexpr float RADIANS = 0.017453292f;

// NaN fails the comparison and gives 0, so a NaN fraction lands on the low end.
float clamp01(float t) { return t > 0.0f ? std::min(t, 1.0f) : 0.0f; }

// Null for hue when the qualifier carries no hue window. The enabled flag is left to the caller.
const fs::AxisWindow* window_on(const fs::Qualifier& q, Axis axis) {
  switch (axis) {
    case Axis::Lightness: return &q.lightness;
    case Axis::Chroma: return &q.chroma;
    case Axis::Hue: return q.hue ? &*q.hue : nullptr;
  }
  return nullptr;
}

// Taken from the outer handles whether or not the window is enabled.
float middle(const fs::AxisWindow& w) { return (w.handles[0] + w.handles[3]) / 2.0f; }

std::string readout_value(float v, bool whole, bool sign, bool degrees) {
  std::string s = whole ? (sign ? fmt::format("{:+.0f}", v) : fmt::format("{:.0f}", v))
                        : (sign ? fmt::format("{:+.2f}", v) : fmt::format("{:.2f}", v));
  if (degrees) s += "°";
  return s;
}

}  // namespace

float axis_maximum(Axis axis) {
  switch (axis) {
    case Axis::Lightness: return 1.0f;
    case Axis::Chroma: return fs::CHROMA_SCALE_TOP;
    case Axis::Hue: return 360.0f;
  }
  return 1.0f;
}

RampDomain ramp_domain(Axis driver, const fs::Qualifier& q) {
  if (const fs::AxisWindow* w = window_on(q, driver); w && w->enabled)
    return {driver, w->handles[0], w->handles[3]};
  return {driver, 0.0f, axis_maximum(driver)};
}

RampPlot RampPlot::of(const RowRect& plot, float r, const RampDomain& domain, float min, float max) {
  return {{plot.left + r, plot.top + r, plot.right - r, plot.bottom - r}, domain, min, max};
}

// Not clamped: a position outside the domain gives a fraction below 0 or above 1. The chroma
// branch must stay the inverse of the one in position_at_fraction, or a dragged anchor would not
// stay under the pointer. The floor of 1e-6 keeps an empty domain from dividing by zero.
float RampPlot::fraction_of(float d) const {
  if (domain.driver == Axis::Chroma) {
    const float ulo = fs::axis_to_unit(Axis::Chroma, domain.lo);
    const float uhi = fs::axis_to_unit(Axis::Chroma, domain.hi);
    return (fs::axis_to_unit(Axis::Chroma, d) - ulo) / std::max(uhi - ulo, 1e-6f);
  }
  return (d - domain.lo) / domain.span();
}

// An anchor outside the domain is pinned to the nearer edge of the plot, while its stored position
// stays as it was.
float RampPlot::x_of(float d) const { return inner.left + clamp01(fraction_of(d)) * inner.width(); }

float RampPlot::position_at_fraction(float t) const {
  if (domain.driver == Axis::Chroma) {
    const float ulo = fs::axis_to_unit(Axis::Chroma, domain.lo);
    const float uhi = fs::axis_to_unit(Axis::Chroma, domain.hi);
    return fs::axis_from_unit(Axis::Chroma, ulo + t * (uhi - ulo));
  }
  return domain.lo + t * domain.span();
}

float RampPlot::position_at(float x) const { return position_at_fraction(clamp01((x - inner.left) / inner.width())); }

// Screen y grows downward, so min sits at the bottom edge and max at the top.
float RampPlot::y_of(float v) const { return inner.bottom - clamp01((v - min) / (max - min)) * inner.height(); }

float RampPlot::value_at(float y) const { return min + clamp01((inner.bottom - y) / inner.height()) * (max - min); }

std::optional<RampGrab> ramp_hit(const RampPlot& plot, const Ramp& ramp, float x, float grab) {
  const float x0 = plot.x_of(ramp.d0), x1 = plot.x_of(ramp.d1);
  const float e0 = std::fabs(x - x0), e1 = std::fabs(x - x1);
  const std::uint8_t nearer = e1 < e0 ? 1 : 0;
  if (std::min(e0, e1) <= grab) return RampGrab{RampGrab::Anchor, nearer, 0.0f, 0.0f};
  if (x0 < x && x < x1) {
    const float f = std::clamp((x - x0) / std::max(x1 - x0, 1e-6f), 0.0f, 1.0f);
    // The segment is split in thirds: with anchors at x 0 and 90, a press at 20 takes part 0, at
    // 45 part 2 and at 70 part 1.
    const std::uint8_t part = f < 1.0f / 3.0f ? 0 : (f > 2.0f / 3.0f ? 1 : 2);
    return RampGrab{RampGrab::Segment, part, plot.position_at(x), 0.0f};
  }
  return std::nullopt;
}

std::optional<RampGrab> ramp_grab_at(const RampPlot& plot, const Ramp& ramp, float x, float y, float grab) {
  auto hit = ramp_hit(plot, ramp, x, grab);
  // ramp_hit leaves v at 0. The first dragged frame measures its value change from v, so without
  // this the segment would jump by the pointer's whole value.
  if (hit && hit->kind == RampGrab::Segment) hit->v = plot.value_at(y);
  return hit;
}

void ramp_drag(const RampPlot& plot, Ramp& ramp, RampGrab& grab, float x, float y) {
  const float d = plot.position_at(x), v = plot.value_at(y);
  const auto in_range = [&](float value) { return std::clamp(value, plot.min, plot.max); };
  if (grab.kind == RampGrab::Anchor) {
    if (grab.part == 0) {
      // An anchor stops at the other one instead of pushing it along.
      ramp.d0 = std::min(d, ramp.d1);
      ramp.v0 = in_range(v);
    } else {
      ramp.d1 = std::max(d, ramp.d0);
      ramp.v1 = in_range(v);
    }
    return;
  }
  // A segment moves by the change since the last frame, whereas an anchor above takes the
  // pointer's position and value directly.
  const float dd = d - grab.d, dv = v - grab.v;
  if (grab.part == 0 || grab.part == 2) {
    ramp.d0 = std::min(ramp.d0 + dd, ramp.d1);
    ramp.v0 = in_range(ramp.v0 + dv);
  }
  if (grab.part == 1 || grab.part == 2) {
    ramp.d1 = std::max(ramp.d1 + dd, ramp.d0);
    ramp.v1 = in_range(ramp.v1 + dv);
  }
  // The next frame measures from here; otherwise the movement so far would be added again.
  grab.d = d;
  grab.v = v;
}

void ramp_set_driver(Ramp& ramp, Axis axis) {
  if (axis == ramp.driver) return;
  const float from = axis_maximum(ramp.driver), to = axis_maximum(axis);
  // Scaled linearly, without the chroma warp: hue 180 is half of 360 and becomes lightness 0.5.
  // Positions beyond the old axis are first pulled to its ends, and the values v0 and v1 are
  // untouched.
  ramp.d0 = clamp01(ramp.d0 / from) * to;
  ramp.d1 = clamp01(ramp.d1 / from) * to;
  ramp.driver = axis;
}

std::string ramp_readout(const RampKind& kind, const Ramp& ramp, float min, float max) {
  const bool whole = !(max < 10.0f), sign = min < 0.0f;
  const bool degrees = kind.kind == RampKind::Adjust && kind.axis == Axis::Hue;
  return readout_value(ramp.v0, whole, sign, degrees) + " / " + readout_value(ramp.v1, whole, sign, degrees);
}

float ramp_ground_position(const RampPlot& plot, int column) {
  // Dividing by one less than the count puts the last column exactly on the domain's end.
  return plot.position_at_fraction(static_cast<float>(column) / static_cast<float>(RAMP_GROUND_COLUMNS - 1));
}

float ramp_ground_value(const RampPlot& plot, const RowRect& rect, int row) {
  return plot.value_at(rect.top + rect.height() * static_cast<float>(row) / static_cast<float>(RAMP_GROUND_ROWS - 1));
}

std::array<float, 3> ramp_ground_lab(const RampKind& kind, const fs::Qualifier& q, Axis driver, float d, float v) {
  const float lm = middle(q.lightness), cm = middle(q.chroma), hm = q.hue ? middle(*q.hue) : 0.0f;
  if (kind.kind == RampKind::Tint) {
    // A tint replaces the band's own hue and chroma, so only a lightness driver changes the colour
    // across the plot; v serves directly as the chroma.
    const float l = driver == Axis::Lightness ? d : lm;
    const float t = kind.target_hue * RADIANS;
    return {l, v * std::cos(t), v * std::sin(t)};
  }
  float lch[3] = {lm, cm, hm};
  // The driver's position replaces the window middle on its own axis. The cast relies on Axis
  // counting lightness, chroma, hue from 0, as lch is laid out.
  lch[static_cast<int>(driver)] = d;
  switch (kind.axis) {
    case Axis::Lightness: lch[0] = std::max(lch[0] + v, 0.0f); break;
    case Axis::Chroma: lch[1] = lch[1] * std::max(1.0f + v, 0.0f); break;
    case Axis::Hue: {
      // fmod keeps the sign of its input: hue 10 shifted by -30 gives -20, which the next line
      // brings to 340.
      float h = std::fmod(lch[2] + v, 360.0f);
      if (h < 0.0f) h += 360.0f;
      lch[2] = h;
      break;
    }
  }
  return {lch[0], lch[1] * std::cos(lch[2] * RADIANS), lch[1] * std::sin(lch[2] * RADIANS)};
}

}  // namespace talvane::sidebar::complex
