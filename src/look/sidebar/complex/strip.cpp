/*
 * Turns pointer positions on a qualifier strip into edits of an axis window, and supplies the
 * numbers its drawing needs. A press goes through strip_grab_at, which yields a StripGrab. The
 * caller keeps that grab and passes it to strip_drag on every frame, where fade and plateau drags
 * rewrite its anchor. Columns and units convert through strip_value_x and strip_unit_x, so both
 * must use the same handle radius. Hue is the special case throughout: it wraps instead of
 * stopping at the ends, so its handles may run past 360 and are brought back by whole turns after
 * an edit.
 */
#include "sidebar/complex/strip.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "sidebar/theme/tokens.hpp"

namespace talvane::sidebar::complex {

namespace {

using fs::Axis;
using theme::Metrics;

// A NaN fails the comparison and becomes 0, so a 0/0 from a plot with no usable width still gives
// a valid position.
float clamp01(float t) { return t > 0.0f ? std::min(t, 1.0f) : 0.0f; }

// A hue in [0, 360).
float hue_mod(float h) {
  // fmod keeps the sign of its input, so -30 stays -30 here and the next line makes it 330.
  float r = std::fmod(h, 360.0f);
  if (r < 0.0f) r += 360.0f;
  return r;
}

// A handle's unit position for group moves: a hue's is unclamped.
float unit_of(Axis axis, float value) { return axis == Axis::Hue ? value / 360.0f : fs::axis_to_unit(axis, value); }

// The handle moved by `d` in unit space.
float shifted(Axis axis, float value, float d) {
  // Left unwrapped on purpose: 350 moved by 0.05 gives 368, which keeps it above its lower
  // neighbours until normalise_hue shifts the whole window.
  if (axis == Axis::Hue) return (value / 360.0f + d) * 360.0f;
  return fs::axis_from_unit(axis, std::clamp(fs::axis_to_unit(axis, value) + d, 0.0f, 1.0f));
}

// A hue window's h0 kept within 0..360, the others keeping their distances.
void normalise_hue(fs::AxisWindow& w) {
  if (w.axis != Axis::Hue) return;
  // Whole turns to remove, judged by h0 alone: h0 = -10 gives k = -1, so all four handles gain
  // 360. The upper ones may stay above 360.
  const float k = std::floor(w.handles[0] / 360.0f);
  if (k != 0.0f)
    for (float& h : w.handles) h -= 360.0f * k;
}

// Moves the listed handles by `d` and holds the result in order: the handles that did
// not move stay, the moved ones yield to them. Rounding in the round trip through unit
// space can otherwise put a moved handle a hair past a fixed one.
void move_handles(fs::AxisWindow& w, std::span<const int> indices, float d) {
  auto& h = w.handles;
  for (int i : indices) h[static_cast<std::size_t>(i)] = shifted(w.axis, h[static_cast<std::size_t>(i)], d);
  // ALL also starts with handle 0, so the size test is what tells the lower fade from the plateau.
  if (indices.size() == 2 && indices[0] == 0) {  // the lower fade yields to h2
    h[1] = std::min(h[1], h[2]);
    h[0] = std::min(h[0], h[1]);
  } else {  // the upper fade and the plateau: upward from the lowest
    // Raising from the bottom leaves h0 as the reference; for the upper fade, h0 and h1 keep their
    // values as long as they came in ordered.
    for (std::size_t i = 1; i < 4; ++i) h[i] = std::max(h[i], h[i - 1]);
  }
}

constexpr int LOWER[2] = {0, 1};
constexpr int UPPER[2] = {2, 3};
constexpr int ALL[4] = {0, 1, 2, 3};

}  // namespace

StripMetrics StripMetrics::live() {
  // The values fill the struct by position, so their order must match the field order of
  // StripMetrics.
  return theme::TOKENS.read([](const theme::Tokens& t) {
    return StripMetrics{t.metric.complex_strip_handle_r, t.metric.complex_strip_handle_top,
                        t.metric.complex_strip_diamond, t.metric.complex_strip_diamond_bottom,
                        t.metric.complex_point_grab};
  });
}

float strip_value_x(Axis axis, const RowRect& p, float value, float r) {
  // With left 0, width 208 and r 4, unit 0.5 lands at 4 + 0.5 * 200 = 104. A hue of 370 is drawn
  // at 10.
  const float u = axis == Axis::Hue ? clamp01(hue_mod(value) / 360.0f) : fs::axis_to_unit(axis, value);
  return p.left + r + u * (p.width() - 2.0f * r);
}

// The inverse of strip_value_x for columns on the usable span; a pointer in the inset at either
// end reads as exactly 0 or 1.
float strip_unit_x(const RowRect& p, float x, float r) { return clamp01((x - p.left - r) / (p.width() - 2.0f * r)); }

std::optional<StripGrab> strip_handles(const RowRect& p, const fs::AxisWindow& w, float px, float py,
                                       const StripMetrics& m) {
  const auto& h = w.handles;
  std::optional<StripGrab> best;
  float best_dist = 0.0f;
  int best_side = 0;
  for (int i = 0; i < 4; ++i) {
    const float x = strip_value_x(w.axis, p, h[static_cast<std::size_t>(i)], m.handle_r);
    if (!(std::fabs(x - px) <= m.point_grab)) continue;
    const float row = (i == 1 || i == 2) ? m.dot_y(p) : m.diamond_y(p);
    // Separates handles stacked in one column: with h1 and h2 together, a pointer to their left
    // prefers h1 and one to their right prefers h2, so the pair can be pulled apart.
    const bool outside = i < 2 ? x >= px : x < px;
    const int side = outside ? 0 : 1;
    const float dist = std::fabs(row - py);
    if (!best || dist < best_dist || (dist == best_dist && side < best_side)) {
      best = StripGrab{StripGrab::Handle, static_cast<std::uint8_t>(i), 0.0f, 0.0f};
      best_dist = dist;
      best_side = side;
    }
  }
  if (best) return best;

  const float t = strip_unit_x(p, px, m.handle_r);
  float v = fs::axis_from_unit(w.axis, t);
  // Hue handles can lie beyond 360, so the pointer's hue is related to the window's middle before
  // it is compared with them.
  if (w.axis == Axis::Hue) v = fs::hue_next_to(v, (h[0] + h[3]) / 2.0f);
  const auto fade = [&](std::uint8_t side) { return StripGrab{StripGrab::Fade, side, t, 0.0f}; };
  if (h[0] < v && v < h[1]) return fade(0);
  if (h[2] < v && v < h[3]) return fade(1);
  if (h[1] <= v && v <= h[2]) {
    const float x1 = strip_value_x(w.axis, p, h[1], m.handle_r);
    const float x2 = strip_value_x(w.axis, p, h[2], m.handle_r);
    // The outer thirds of the plateau take the neighbouring fade. With the plateau from 100 to
    // 160, column 115 gives 0.25 and the lower fade, while 130 gives 0.5 and the plateau. The tiny
    // minimum avoids dividing by zero when h1 equals h2.
    const float f = std::clamp((px - x1) / std::max(x2 - x1, 0.000001f), 0.0f, 1.0f);
    if (f < 1.0f / 3.0f) return fade(0);
    if (f > 2.0f / 3.0f) return fade(1);
    return StripGrab{StripGrab::Plateau, 0, t, 0.0f};
  }
  return std::nullopt;
}

float clamp_strip_shift(Axis axis, float shift, const std::array<float, 4>& handles, std::span<const int> indices) {
  if (axis == Axis::Hue || indices.empty()) return shift;
  float lo = 1.0f, hi = 0.0f;
  for (int i : indices) {
    const float u = fs::axis_to_unit(axis, handles[static_cast<std::size_t>(i)]);
    lo = std::min(lo, u);
    hi = std::max(hi, u);
  }
  // One common limit keeps the handles' unit distances: handles at 0.2 and 0.4 asked to move by
  // -0.3 both move by -0.2.
  return std::clamp(shift, -lo, 1.0f - hi);
}

std::optional<StripGrab> strip_grab_at(const RowRect& p, const fs::AxisWindow& w, float x, float y, bool alt,
                                       const StripMetrics& m) {
  if (alt) {
    const bool upper = x > strip_value_x(w.axis, p, (w.handles[0] + w.handles[3]) / 2.0f, m.handle_r);
    // Keeps the press row and the gamma at that moment, since the drag computes from these rather
    // than from the previous frame.
    return StripGrab{StripGrab::Gamma, static_cast<std::uint8_t>(upper), y, upper ? w.gamma_hi : w.gamma_lo};
  }
  return strip_handles(p, w, x, y, m);
}

bool strip_drag(const RowRect& p, fs::AxisWindow& w, StripGrab& grab, float x, float y, const StripMetrics& m) {
  auto& h = w.handles;
  const float t = strip_unit_x(p, x, m.handle_r);
  switch (grab.kind) {
    case StripGrab::Handle: {
      const std::size_t i = std::min<std::size_t>(grab.index, 3);
      float v = fs::axis_from_unit(w.axis, t);
      if (w.axis == Axis::Hue) v = fs::hue_next_to(v, h[i]);
      w.set_handle(i, v);
      normalise_hue(w);
      return true;
    }
    case StripGrab::Fade: {
      const bool upper = grab.index != 0;
      const std::span<const int> side = upper ? std::span<const int>(UPPER) : std::span<const int>(LOWER);
      float d = clamp_strip_shift(w.axis, t - grab.a, h, side);
      const float gap = unit_of(w.axis, h[2]) - unit_of(w.axis, h[1]);
      // A fade stops where it meets the other side of the plateau: with h1 at 0.3 and h2 at 0.5,
      // the lower fade rises by at most 0.2.
      d = upper ? std::max(d, -gap) : std::min(d, gap);
      // The anchor follows the pointer even when the limits swallowed the move, so handles respond
      // at once when the pointer turns back.
      grab.a = t;
      if (d == 0.0f) return false;
      move_handles(w, side, d);
      normalise_hue(w);
      return true;
    }
    case StripGrab::Plateau: {
      const float d = clamp_strip_shift(w.axis, t - grab.a, h, ALL);
      grab.a = t;
      if (d == 0.0f) return false;
      move_handles(w, ALL, d);
      normalise_hue(w);
      return true;
    }
    case StripGrab::Gamma: {
      // Moving up raises the gamma, with full effect at 60 units of travel. From gamma 1, 30 up
      // gives about 1.57 and 60 up about 2.45; the result is held to 0.5..3.
      const float s = std::clamp((grab.a - y) / 60.0f, -1.0f, 1.0f);
      const float g = std::clamp(grab.b * std::exp(s * 1.79175949f / 2.0f), 0.5f, 3.0f);
      (grab.index != 0 ? w.gamma_hi : w.gamma_lo) = g;
      return true;
    }
  }
  return false;
}

void strip_reset_gamma(const RowRect& p, fs::AxisWindow& w, float x, float r) {
  // The same side test as the Alt press in strip_grab_at, so a double click resets the gamma that
  // an Alt drag from that column would change.
  if (x > strip_value_x(w.axis, p, (w.handles[0] + w.handles[3]) / 2.0f, r))
    w.gamma_hi = 1.0f;
  else
    w.gamma_lo = 1.0f;
}

std::array<bool, 4> strip_highlight(const std::optional<StripGrab>& target) {
  std::array<bool, 4> lit{};
  if (!target) return lit;
  switch (target->kind) {
    case StripGrab::Handle: lit[std::min<std::size_t>(target->index, 3)] = true; break;
    case StripGrab::Fade:
      if (target->index == 0)
        lit[0] = lit[1] = true;
      else
        lit[2] = lit[3] = true;
      break;
    case StripGrab::Plateau: lit = {true, true, true, true}; break;
    case StripGrab::Gamma: break;
  }
  return lit;
}

std::string strip_readout(const fs::AxisWindow& w) {
  // Prints the plateau's ends as stored, so a hue window across the top can read "350° – 370°".
  if (w.axis == Axis::Hue) return fmt::format("{:.0f}° – {:.0f}°", w.handles[1], w.handles[2]);
  return fmt::format("{:.2f} – {:.2f}", w.handles[1], w.handles[2]);
}

std::array<float, 2> hue_ground_lc(float hue) {
  static constexpr float L[9] = {0.62f, 0.70f, 0.80f, 0.82f, 0.80f, 0.72f, 0.60f, 0.58f, 0.62f};
  static constexpr float C[9] = {0.20f, 0.18f, 0.17f, 0.19f, 0.14f, 0.13f, 0.17f, 0.22f, 0.20f};
  const float k = std::clamp(hue_mod(hue) / 45.0f, 0.0f, 8.0f);
  // Capping the index at 7 keeps j + 1 inside the nine entries. Hue 100 gives k = 2.22, so
  // lightness is 0.80 + 0.02 * 0.22, about 0.804. The first and last entries match, so the ground
  // joins at 360.
  const auto j = std::min<std::size_t>(static_cast<std::size_t>(std::floor(k)), 7);
  const float f = k - static_cast<float>(j);
  return {L[j] + (L[j + 1] - L[j]) * f, C[j] + (C[j + 1] - C[j]) * f};
}

std::array<float, 3> strip_ground_lch(Axis axis, float v, float w, float hue) {
  float l = 0.0f, c = 0.0f, h = 0.0f;
  switch (axis) {
    case Axis::Lightness: l = v, c = 0.02f, h = 250.0f; break;
    case Axis::Chroma:
      l = 0.7f + 0.04f * std::clamp(v / fs::CHROMA_SCALE_TOP, 0.0f, 1.0f), c = v, h = hue_mod(hue);
      break;
    case Axis::Hue: {
      const auto lc = hue_ground_lc(v);
      l = lc[0], c = lc[1], h = v;
      break;
    }
  }
  // Weight 0 still leaves half the lightness and 12% of the chroma, so the ground stays visible
  // outside the window.
  return {l * (0.5f + 0.5f * w), c * (0.12f + 0.88f * w), h};
}

}  // namespace talvane::sidebar::complex
