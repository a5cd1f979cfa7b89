/*
 * Computes how strongly a colour is selected and edits the windows that decide it.
 * Qualifier::weight multiplies the weights of the enabled windows, each a rising flank times a
 * falling one unless its top is open. The eyedropper methods go through place_plateau, which
 * rebuilds all four handles and enables the window, while set_handle moves a single handle. Hue
 * handles may lie below 0 or above 360, so a hue has to pass through hue_next_to before it is
 * compared with them. The remaining functions map axis values to strip positions and back.
 */
#include "film_simulation/grading/qualifier.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "film_simulation/core/fingerprint.hpp"
#include "util/assert.hpp"

namespace talvane::film_simulation {
namespace {

// Degrees per radian, in single precision.
constexpr float DEGREES = 57.29578f;
// The chroma over which the hue factor fades in.
constexpr float HUE_FADE_CHROMA = 0.03f;
// The hyperbolic warp of the chroma strips: C = 0.08 s / (1 − s), s = 0.82222223 t, so
// that t = 1 is the top of the scale (0.82222223 = 0.37 / 0.45).
constexpr float CHROMA_WARP_KNEE = 0.08f;
constexpr float CHROMA_WARP_SCALE = 0.82222223f;

// NaN passes through, as through every clamp of the weights.
float clamp01(float t) { return t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t); }

// A clamp whose bounds must be ordered; NaN in `x` passes through.
float clamp_between(float x, float lo, float hi) {
  // The negated test also stops on a NaN bound.
  if (!(lo <= hi)) fatal("min > max, or either was NaN");
  return x < lo ? lo : (x > hi ? hi : x);
}

// The exponent bends the smoothstep: at t = 0.5, a gamma of 2 turns 0.5 into 0.25.
float flank(float t, float gamma) {
  const float s = smoothstep(clamp01(t));
  return gamma != 1.0f ? std::pow(s, gamma) : s;
}

// Both upper handles must reach the top; with the outer one alone there, the falling flank
// remains.
bool has_open_top(const AxisWindow& w) {
  const auto& h = w.handles;
  switch (w.axis) {
    case Axis::Lightness: return h[2] >= 1.0f && h[3] >= 1.0f;
    case Axis::Chroma: return h[2] >= CHROMA_SCALE_TOP && h[3] >= CHROMA_SCALE_TOP;
    case Axis::Hue: return false;
  }
  return false;
}

// A NaN handle fails its comparison and so counts as out of order.
bool ordered(const std::array<float, 4>& h) { return h[0] <= h[1] && h[1] <= h[2] && h[2] <= h[3]; }

// The settings reader refuses such handles with the same words.
std::string out_of_order(const std::array<float, 4>& h) {
  return fmt::format("handles out of order: {} {} {} {}", h[0], h[1], h[2], h[3]);
}

// The handles around the plateau [lo, hi]: the outer ones half the plateau's half-width
// beyond it (never less than 2⁻²⁴). Lightness and chroma stay non-negative; hue is
// neither clamped nor wrapped.
void place_plateau(AxisWindow& w, float lo, float hi) {
  const bool is_hue = w.axis == Axis::Hue;
  // A chroma pick at 0.01 asks for −0.03 to 0.05 and gets the handles 0, 0, 0.05 and 0.0625.
  if (!is_hue) {
    lo = std::fmax(lo, 0.0f);
    hi = std::fmax(hi, 0.0f);
  }
  const float margin = std::fmax((hi - lo) / 2.0f, 0x1p-23f) / 2.0f;
  const float outer_lo = is_hue ? lo - margin : std::fmax(lo - margin, 0.0f);
  const std::array<float, 4> h{outer_lo, lo, hi, hi + margin};
  if (!ordered(h)) fatal(out_of_order(h));
  w.handles = h;
  w.enabled = true;
}

// Half-widths of a picked plateau: 0.1 in L, 0.04 in C, 15 degrees in h.
constexpr float PICK_HALF_WIDTH[3] = {0.1f, 0.04f, 15.0f};

bool all_finite(float l, float c, float h) { return std::isfinite(l) && std::isfinite(c) && std::isfinite(h); }

}  // namespace

float hue_degrees(float a, float b) {
  const float h = std::atan2(b, a) * DEGREES;
  // atan2 gives −180 to 180 degrees, so a = 0, b = −1 comes out as −90 and is returned as 270.
  return h < 0.0f ? h + 360.0f : h;
}

// For h = 350 and centre = 10, 340 / 360 rounds to 1 turn and the result is −10.
float hue_next_to(float h, float centre) { return h - std::round((h - centre) / 360.0f) * 360.0f; }

float AxisWindow::weight(float x) const {
  const auto [h0, h1, h2, h3] = handles;
  if (axis == Axis::Hue) {
    // Without this exit the flanks would still lower the weight of hues near the ends of a
    // full-turn window.
    if (h3 - h0 >= 360.0f) return 1.0f;
    // With handles −20, −10, 10 and 20, a hue of 350 becomes −10 and lies on the plateau.
    x = hue_next_to(x, (h0 + h3) / 2.0f);
  }
  // Coinciding handles make a hard edge, which avoids a division by zero; a value exactly on the
  // inner handle is selected.
  const float rise = h1 > h0 ? flank((x - h0) / (h1 - h0), gamma_lo) : (x >= h1 ? 1.0f : 0.0f);
  if (has_open_top(*this)) return rise;
  const float fall = h3 > h2 ? flank((h3 - x) / (h3 - h2), gamma_hi) : (x <= h2 ? 1.0f : 0.0f);
  return rise * fall;
}

// The return value is the one asked for, not the one stored: with handles 0.2, 0.4, 0.6 and 0.8,
// setting index 1 to 0.7 stores 0.6 and returns 0.7. Outer handles are bounded on their inner side
// only.
float AxisWindow::set_handle(std::size_t index, float value) {
  auto& h = handles;
  switch (index) {
    case 0: h[0] = std::fmin(value, h[1]); break;
    case 1: h[1] = clamp_between(value, h[0], h[2]); break;
    case 2: h[2] = clamp_between(value, h[1], h[3]); break;
    case 3: h[3] = std::fmax(value, h[2]); break;
    default: fatal("a window has four handles, 0 to 3");
  }
  return value;
}

void AxisWindow::hash(SipHasher13& hasher) const {
  FingerprintWriter w(hasher);
  w.write(*this);
}

float Qualifier::weight(float l, float c, float h) const {
  float w = 1.0f;
  if (lightness.enabled) w *= lightness.weight(l);
  if (chroma.enabled) w *= chroma.weight(c);
  if (hue && hue->enabled) w *= hue->weight(h) * smoothstep(clamp01(c / HUE_FADE_CHROMA));
  // Inversion follows the chroma fade, so an exact grey, which an enabled hue window weights 0,
  // gets the full opacity once inverted.
  if (invert) w = 1.0f - w;
  return w * opacity;
}

float Qualifier::weight_oklab(float l, float a, float b) const {
  return weight(l, std::sqrt(a * a + b * b), hue_degrees(a, b));
}

bool Qualifier::pick(float l, float c, float h) {
  // Checked before any window is written, so a refused colour leaves none of them half changed.
  if (!all_finite(l, c, h)) return false;
  const float values[3] = {l, c, h};
  // The order matches PICK_HALF_WIDTH; an absent hue window is skipped, not created.
  AxisWindow* windows[3] = {&lightness, &chroma, hue ? &*hue : nullptr};
  for (int i = 0; i < 3; ++i)
    if (windows[i]) place_plateau(*windows[i], values[i] - PICK_HALF_WIDTH[i], values[i] + PICK_HALF_WIDTH[i]);
  return true;
}

bool Qualifier::widen(float l, float c, float h) {
  if (!all_finite(l, c, h)) return false;
  float values[3] = {l, c, h};
  AxisWindow* windows[3] = {&lightness, &chroma, hue ? &*hue : nullptr};
  for (int i = 0; i < 3; ++i) {
    AxisWindow* w = windows[i];
    if (!w) continue;
    const float hw = PICK_HALF_WIDTH[i];
    // A disabled window is placed afresh around the colour, so its old handles have no influence.
    if (!w->enabled) {
      place_plateau(*w, values[i] - hw, values[i] + hw);
      continue;
    }
    // Growth goes the short way round: a window centred on 10 takes a hue of 350 as −10.
    if (i == 2) values[i] = hue_next_to(values[i], (w->handles[0] + w->handles[3]) / 2.0f);
    // A lightness plateau of 0.4 to 0.6 widened by 0.8 becomes 0.4 to 0.9, with outer handles
    // 0.275 and 1.025. The outer handles are recomputed even when the colour already lies inside.
    place_plateau(*w, std::fmin(w->handles[1], values[i] - hw), std::fmax(w->handles[2], values[i] + hw));
  }
  return true;
}

void Qualifier::hash(SipHasher13& hasher) const {
  FingerprintWriter w(hasher);
  w.write(*this);
}

float axis_from_unit(Axis axis, float t) {
  t = clamp01(t);
  switch (axis) {
    case Axis::Lightness: return t;
    case Axis::Hue: return 360.0f * t;
    case Axis::Chroma: {
      // A clamped t keeps s at or below 0.82222223, so the cap acts only on NaN, which fmin
      // replaces.
      const float s = std::fmin(CHROMA_WARP_SCALE * t, 0.999999f);
      return CHROMA_WARP_KNEE * s / (1.0f - s);
    }
  }
  return t;
}

float axis_to_unit(Axis axis, float value) {
  switch (axis) {
    case Axis::Lightness: return clamp01(value);
    case Axis::Hue: return clamp01(value / 360.0f);
    case Axis::Chroma: {
      // Chroma above 0.37 is held at the end of the strip; 0.08 lands at 0.5 / 0.82222223 ≈ 0.608.
      const float c = CHROMA_SCALE_TOP * clamp01(value / CHROMA_SCALE_TOP);
      return c / (CHROMA_WARP_KNEE + c) / CHROMA_WARP_SCALE;
    }
  }
  return value;
}

void qualifier_strip_samples(Axis axis, float lo, float hi, std::span<const float, 256> weights, std::size_t first,
                             std::size_t last, const StripRect& strip, std::vector<StripPoint>& out) {
  // Points are appended, so whatever `out` already holds stays in front of them.
  for (std::size_t i = first; i < last; ++i) {
    const float value = lo + (hi - lo) * (static_cast<float>(i) + 0.5f) / 256.0f;
    const float x = axis_to_unit(axis, value);
    // Holding the index at 255 keeps a `last` above 256 from reading past the weights.
    const float y = clamp01(weights[std::min<std::size_t>(i, 255)]);
    // The weight is subtracted because y grows downwards: bottom 100, height 40 and weight 0.25
    // give y = 90.
    out.push_back({strip.left + strip.width * x, strip.bottom - strip.height * y});
  }
}

}  // namespace talvane::film_simulation
