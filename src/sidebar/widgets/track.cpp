/*
 * Turns a position on a ramp into an opaque sRGB colour. Stops are written as lightness, chroma
 * and hue, turned into Oklab, mixed there in a straight line and converted to sRGB last. The
 * two-sided ramps and the readout tint draw on the same stops, so a readout matches the end of its
 * track.
 */
#include "sidebar/widgets/track.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "gamut/oklab.hpp"

namespace talvane::sidebar::widgets::track {

namespace {

using gamut::Vec3;

struct Lch {
  float l, c, h;  // h in degrees
};

Vec3 lab(Lch s) {
  const float radians = s.h * std::numbers::pi_v<float> / 180.0f;
  return {s.l, s.c * std::cos(radians), s.c * std::sin(radians)};
}

Vec3 mix(const Vec3& a, const Vec3& b, float s) {
  return {a[0] + (b[0] - a[0]) * s, a[1] + (b[1] - a[1]) * s, a[2] + (b[2] - a[2]) * s};
}

ui::kit::Color32 opaque(const Vec3& oklab) {
  const auto rgb = gamut::oklab_to_srgb(oklab);
  return ui::kit::Color32::from_rgb(rgb[0], rgb[1], rgb[2]);
}

// Low end, centre and high end of the three two-sided ramps.
std::array<Lch, 3> stops(RampKind kind, float hue) {
  switch (kind) {
    case RampKind::CoolWarm: return {{{0.70f, 0.10f, 250.0f}, {0.86f, 0.02f, 250.0f}, {0.86f, 0.10f, 78.0f}}};
    case RampKind::GreenMagenta: return {{{0.78f, 0.11f, 145.0f}, {0.86f, 0.02f, 320.0f}, {0.78f, 0.12f, 330.0f}}};
    // fmod brings the complement back below 360: hue 250 gives 430 and so 70.
    default: return {{{0.74f, 0.09f, std::fmod(180.0f + hue, 360.0f)}, {0.87f, 0.02f, hue}, {0.78f, 0.12f, hue}}};
  }
}

constexpr float kSpectrumLightness[9] = {0.72f, 0.78f, 0.80f, 0.78f, 0.70f, 0.70f, 0.72f, 0.74f, 0.72f};

}  // namespace

ui::kit::Color32 ramp_colour(RampKind kind, float hue, float t) {
  // std::clamp would let a NaN through, and the cast to an index further down would then be
  // undefined.
  if (std::isnan(t)) t = 0.0f;
  if (!std::isfinite(hue)) hue = 0.0f;
  if (kind == RampKind::Spectrum) {
    // The cap just under 8 holds i to 7, so i + 1 stays inside the nine lightness entries even at
    // t = 1. For t = 0.3, u is 2.4: 0.4 of the way from the stop at 90 degrees to the one at 135.
    const float u = std::min(std::clamp(t, 0.0f, 1.0f) * 8.0f, 7.9999f);
    const float k = std::floor(u);
    const auto i = static_cast<std::size_t>(k);
    const Vec3 a = lab({kSpectrumLightness[i], 0.16f, 45.0f * k});
    const Vec3 b = lab({kSpectrumLightness[i + 1], 0.16f, 45.0f * (k + 1.0f)});
    return opaque(mix(a, b, u - k));
  }
  const auto [low, centre, high] = stops(kind, hue);
  // Each half is stretched to 0..1, so t = 0.25 lies midway between low and centre.
  if (t <= 0.5f) return opaque(mix(lab(low), lab(centre), std::clamp(2.0f * t, 0.0f, 1.0f)));
  return opaque(mix(lab(centre), lab(high), std::clamp(2.0f * (t - 0.5f), 0.0f, 1.0f)));
}

std::optional<ui::kit::Color32> readout_tint(RampKind kind, bool high, float hue) {
  if (kind == RampKind::Spectrum) return std::nullopt;
  if (!std::isfinite(hue)) hue = 0.0f;
  const auto s = stops(kind, hue);
  return opaque(lab(high ? s[2] : s[0]));
}

}  // namespace talvane::sidebar::widgets::track
