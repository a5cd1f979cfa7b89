/*
 * Maps values to track fractions and back, works out which marks a track carries, and turns one
 * frame of pointer input into a new value. `fraction` and `value_at` undo each other within the
 * range, so they must change together. Marks are computed as values and placed through `fraction`;
 * a drag runs from pointer to fraction to value, then snaps or rounds. The caller owns the value
 * and the rate anchor.
 */
#include "sidebar/widgets/slider_model.hpp"

#include <algorithm>
#include <cmath>

namespace talvane::sidebar::widgets::slider {

namespace {

constexpr float kMega = 1e6f;

// NaN is tested first because std::clamp would hand it back; this also turns the 0 / 0 of an empty
// range into 0.
float clamp01(float f) { return std::isnan(f) ? 0.0f : std::clamp(f, 0.0f, 1.0f); }

// Multiples of s from the first at or above lo while at most hi + s / 1000.
std::vector<float> multiples(float s, float lo, float hi) {
  std::vector<float> out;
  if (!(s > 0.0f) || !std::isfinite(s)) return out;
  // Each value is computed from k, not by adding s, so rounding errors do not pile up. With s 0.25
  // over 0.1 to 1, k starts at ceil(0.4) = 1 and gives 0.25, 0.5, 0.75 and 1.
  for (double k = std::ceil(lo / s);; ++k) {
    const float v = static_cast<float>(s * k);
    if (!(v <= hi + 0.001f * s)) break;
    out.push_back(v);
  }
  return out;
}

}  // namespace

float fraction(const SliderScale& scale, float min, float max, float v) {
  switch (scale.kind) {
    case SliderScaleKind::Linear: return clamp01((v - min) / (max - min));
    case SliderScaleKind::Log: return clamp01((std::log(v) - std::log(min)) / (std::log(max) - std::log(min)));
    case SliderScaleKind::Reciprocal: break;
  }
  const float p = scale.pivot;
  // Both halves are linear in 10^6 / v and meet at 0.5 on the pivot. For 2000 to 10000 about 5000
  // those are 500, 100 and 200, so 2500 (400) lands at 0.5 x 100 / 300 = 0.167.
  if (v <= p) return clamp01(0.5f * (kMega / min - kMega / v) / (kMega / min - kMega / p));
  return clamp01(0.5f + 0.5f * (kMega / p - kMega / v) / (kMega / p - kMega / max));
}

float value_at(const SliderScale& scale, float min, float max, float d) {
  switch (scale.kind) {
    case SliderScaleKind::Linear: return min + d * (max - min);
    case SliderScaleKind::Log: return std::exp(std::log(min) + d * (std::log(max) - std::log(min)));
    case SliderScaleKind::Reciprocal: break;
  }
  const float p = scale.pivot;
  if (d <= 0.5f) return kMega / (kMega / min + 2.0f * d * (kMega / p - kMega / min));
  return kMega / (kMega / p + 2.0f * (d - 0.5f) * (kMega / max - kMega / p));
}

std::vector<float> nice_marks(float lo, float hi, std::uint32_t n, float threshold) {
  const float span = hi - lo;
  const float raw = span / static_cast<float>(n);
  const float p = std::pow(10.0f, std::floor(std::log10(raw)));
  float s = raw;
  // For 0 to 90 with n 20 and threshold 16, p is 1: steps 1, 2 and 5 make 90, 45 and 18 intervals,
  // so 10 is taken. A zero or backward span leaves s at raw, for which `multiples` returns
  // nothing.
  for (const float candidate : {p, 2.0f * p, 5.0f * p, 10.0f * p})
    if (span / candidate <= threshold) {
      s = candidate;
      break;
    }
  return multiples(s, lo, hi);
}

std::vector<float> reciprocal_marks(const std::vector<float>& xs) {
  std::vector<float> out;
  out.reserve(xs.size());
  for (auto it = xs.rbegin(); it != xs.rend(); ++it) out.push_back(kMega / *it);
  return out;
}

std::vector<float> generate_marks(float min, float max, std::optional<float> step, std::uint32_t ticks,
                                  const SliderScale& scale) {
  const float range = max - min;
  if (!std::isfinite(range) || !(range > 0.0f)) return {};
  // A step too fine for this, say 1 over 0 to 100, falls through to the generated marks below.
  if (step && *step > 0.0f && std::floor(range / *step) <= 16.0f) return multiples(*step, min, max);
  if (ticks == 0) return {};
  if (scale.kind == SliderScaleKind::Log && min > 0.0f) {
    std::vector<float> marks;
    // Starts at the decade at or below min. The count is checked once per decade, so the list can
    // end slightly above 17.
    for (float p = std::pow(10.0f, std::floor(std::log10(min))); p <= 10.0f * max && marks.size() < 17; p *= 10.0f)
      for (const float m : {p, 2.0f * p, 5.0f * p})
        if (m >= min && m <= max) marks.push_back(m);
    // A narrow range such as 3 to 4 holds no 1-2-5 value and gets linear marks instead.
    if (!marks.empty()) return marks;
  } else if (scale.kind == SliderScaleKind::Reciprocal && min > 0.0f) {
    const std::uint32_t n = std::max<std::uint32_t>(ticks / 2, 1);
    std::vector<float> mired = nice_marks(kMega / max, kMega / scale.pivot, n, 8.0f);
    const std::vector<float> lower = nice_marks(kMega / scale.pivot, kMega / min, n, 8.0f);
    mired.insert(mired.end(), lower.begin(), lower.end());
    return reciprocal_marks(mired);
  }
  return nice_marks(min, max, ticks, 16.0f);
}

std::vector<Mark> mark_list(const MarkInput& in) {
  auto at = [&](float v) { return fraction(in.scale, in.min, in.max, v); };
  std::vector<Mark> marks;
  const std::optional<float> origin = in.origin ? in.origin : in.bipolar ? std::optional<float>(0.0f) : std::nullopt;
  if (origin && in.min < *origin && *origin < in.max) marks.push_back({at(*origin), MarkKind::Tick});
  const bool stepped = in.step.has_value();
  for (const float v : generate_marks(in.min, in.max, in.step, in.ticks, in.scale))
    marks.push_back({at(v), stepped ? MarkKind::Step : MarkKind::Tick});
  if (in.default_value && std::fabs(in.value - *in.default_value) > 1e-9f) {
    const float d = at(*in.default_value);
    // Runs before the push, or the Default mark would be erased too; the origin's tick can go here
    // as well.
    std::erase_if(marks, [d](const Mark& m) { return std::fabs(m.fraction - d) <= 0.006f; });
    marks.push_back({d, MarkKind::Default});
  }
  return marks;
}

bool nearer_mark(float a, float b, float t, const SliderScale& scale, float min, float max) {
  // Distance is measured on the track, not in values, so Snap picks the mark that looks closest.
  // On a tie std::min_element keeps the earlier mark.
  return std::fabs(fraction(scale, min, max, a) - t) < std::fabs(fraction(scale, min, max, b) - t);
}

DragSpec DragSpec::over(const SliderScale& scale, float min, float max, std::optional<float> step,
                        std::optional<float> default_value) {
  DragSpec spec;
  spec.round_to_step = step.has_value();
  spec.step = step.value_or(0.0f);
  spec.resettable = default_value.has_value();
  spec.default_value = default_value.value_or(0.0f);
  spec.scale = scale;
  spec.min = min;
  spec.max = max;
  return spec;
}

DragResult drag_value(const DragFrame& frame, std::optional<RateAnchor>& anchor, float track_left, float track_width,
                      float& value, const DragSpec& spec) {
  if (!frame.active) anchor.reset();
  // Comes before the press handling, so the second click does not also send the value to the
  // pointer.
  if (frame.double_click && spec.resettable) {
    if (std::fabs(value - spec.default_value) > kValueEpsilon) {
      value = spec.default_value;
      return {true, DragMode::Normal};
    }
    return {false, DragMode::None};
  }
  if (!frame.active || !frame.pointer_x || std::isnan(*frame.pointer_x)) return {false, DragMode::None};

  const float px = *frame.pointer_x;
  const float w = std::max(track_width, 1.0f);
  DragMode mode = frame.shift ? DragMode::Fine : frame.command ? DragMode::Snap : DragMode::Normal;
  float d = 0.0f;
  if (mode == DragMode::Fine || spec.relative) {
    const float rate = mode == DragMode::Fine ? 0.15f : 1.0f;
    const RateAnchor a = place_anchor(anchor, rate, px, value);
    // Travel counts from the anchor: from fraction 0.40, 100 points on a track 200 wide add 0.5 x
    // 0.15 in Fine mode, giving 0.475.
    d = clamp01(fraction(spec.scale, spec.min, spec.max, a.value) + (px - a.pointer_x) / w * a.rate);
  } else {
    d = clamp01((px - track_left) / w);
    // Dropped so that a later Shift does not measure from an old anchor.
    anchor.reset();
  }

  float u = value_at(spec.scale, spec.min, spec.max, d);
  if (mode == DragMode::Snap && !spec.marks.empty()) {
    u = *std::min_element(spec.marks.begin(), spec.marks.end(),
                          [&](float a, float b) { return nearer_mark(a, b, d, spec.scale, spec.min, spec.max); });
  } else if (mode == DragMode::Normal && spec.round_to_step && spec.step > 0.0f) {
    // Multiples count from 0, not from min, like the step marks. Fine drags skip this and can rest
    // between steps.
    u = std::round(u / spec.step) * spec.step;
  }
  if (std::fabs(u - value) > kValueEpsilon) {
    value = u;
    return {true, mode};
  }
  return {false, mode};
}

}  // namespace talvane::sidebar::widgets::slider
