/*
 * Turns a track's description into colours and a coloured mesh. Stops are written as lightness,
 * chroma and hue, converted to Oklab by `lab`, mixed there on a straight line and turned into sRGB
 * by `opaque` as the last step. `ramp_colour` gives one point of a ramp, and `ramp_mesh` samples
 * it, or crosses the pair's two colours, at column after column. `paint_ramp` hands the finished
 * mesh to the painter, or reports that the ground has none.
 */
#include "sidebar/widgets/track.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "gamut/oklab.hpp"
#include "sidebar/theme/tokens.hpp"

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

// Mixing works on the Oklab axes, not on the hue angle, so there is no wrap at 360 degrees to
// handle.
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
    default: return {{{0.74f, 0.09f, std::fmod(180.0f + hue, 360.0f)}, {0.87f, 0.02f, hue}, {0.78f, 0.12f, hue}}};
  }
}

// Nine values bound eight segments. The last equals the first because hue 360 is hue 0, so both
// ends of the spectrum have the same colour.
constexpr float kSpectrumLightness[9] = {0.72f, 0.78f, 0.80f, 0.78f, 0.70f, 0.70f, 0.72f, 0.74f, 0.72f};

}  // namespace

ui::kit::Color32 ramp_colour(RampKind kind, float hue, float t) {
  // A NaN would pass through the clamp, and converting it to an index is undefined.
  if (std::isnan(t)) t = 0.0f;
  if (!std::isfinite(hue)) hue = 0.0f;
  if (kind == RampKind::Spectrum) {
    // The cap below 8 keeps `i` at 7 or less, so `i + 1` stays inside the table at t = 1. At t =
    // 0.3, u is 2.4: the colour lies 0.4 of the way from 90 to 135 degrees.
    const float u = std::min(std::clamp(t, 0.0f, 1.0f) * 8.0f, 7.9999f);
    const float k = std::floor(u);
    const auto i = static_cast<std::size_t>(k);
    const Vec3 a = lab({kSpectrumLightness[i], 0.16f, 45.0f * k});
    const Vec3 b = lab({kSpectrumLightness[i + 1], 0.16f, 45.0f * (k + 1.0f)});
    return opaque(mix(a, b, u - k));
  }
  const auto [low, centre, high] = stops(kind, hue);
  if (t <= 0.5f) return opaque(mix(lab(low), lab(centre), std::clamp(2.0f * t, 0.0f, 1.0f)));
  return opaque(mix(lab(centre), lab(high), std::clamp(2.0f * (t - 0.5f), 0.0f, 1.0f)));
}

std::optional<ui::kit::Color32> readout_tint(RampKind kind, bool high, float hue) {
  if (kind == RampKind::Spectrum) return std::nullopt;
  if (!std::isfinite(hue)) hue = 0.0f;
  const auto s = stops(kind, hue);
  return opaque(lab(high ? s[2] : s[0]));
}

std::optional<ui::kit::Mesh> ramp_mesh(const TrackGround& ground, ui::kit::Rect rect, float radius) {
  if (!ground.is_ramp()) return std::nullopt;
  const float width = rect.width(), height = rect.height();
  const float strips = std::ceil(width / theme::metric(&theme::Metrics::track_strip_w));
  // At least 8 strips keep the gradient and the round ends smooth on a narrow track, and 512
  // bounds the mesh on a huge or infinite width.
  const auto n = static_cast<std::uint32_t>(std::clamp(std::isnan(strips) ? 0.0f : strips, 8.0f, 512.0f));
  float r = std::min(radius, height / 2.0f);
  if (std::isnan(r)) r = radius;
  r = std::max(r, 0.0f);  // a NaN radius insets nothing
  const Vec3 a = lab({ground.pair[0], ground.pair[1], ground.pair[2]});
  const Vec3 b = lab({ground.pair[3], ground.pair[4], ground.pair[5]});

  ui::kit::Mesh mesh;
  mesh.vertices.reserve(2 * std::size_t{n} + 2);
  mesh.indices.reserve(6 * std::size_t{n});
  for (std::uint32_t i = 0; i <= n; ++i) {
    const float t = static_cast<float>(i) / static_cast<float>(n);
    const float x = width * t;
    // How far the column reaches into either rounded end; zero or less between them.
    float d = std::max(r - x, x - width + r);
    if (std::isnan(d)) d = r - x;
    d = std::max(d, 0.0f);
    // The circle's edge at that depth. With r = 10 and x = 4, d is 6 and the inset 10 - sqrt(100 -
    // 36) = 2. A NaN radius fails `r > 0` and so yields 0.
    const float inset = r > 0.0f && d > 0.0f ? r - std::sqrt(std::max(r * r - d * d, 0.0f)) : 0.0f;
    ui::kit::Color32 top, bottom;
    if (ground.kind == TrackKind::Ramp) {
      top = bottom = ramp_colour(ground.ramp, ground.parameter, t);
    } else {
      // The edges run in opposite directions: at the left B is on top and A below, at the right
      // the reverse, and halfway both edges match.
      top = opaque(mix(b, a, t));
      bottom = opaque(mix(a, b, t));
    }
    // Column i owns vertices 2i (top) and 2i + 1 (bottom). From the second column on, two
    // triangles join it to the previous one, which the indices below rely on.
    mesh.vertices.push_back({{rect.min.x + x, rect.min.y + inset}, {}, top});
    mesh.vertices.push_back({{rect.min.x + x, rect.max.y - inset}, {}, bottom});
    if (i >= 1) {
      mesh.add_triangle(2 * i - 2, 2 * i - 1, 2 * i);
      mesh.add_triangle(2 * i - 1, 2 * i, 2 * i + 1);
    }
  }
  return mesh;
}

bool paint_ramp(const TrackGround& ground, const ui::kit::Painter& painter, ui::kit::Rect rect, float radius) {
  const auto mesh = ramp_mesh(ground, rect, radius);
  if (!mesh) return false;
  painter.mesh(*mesh);
  return true;
}

}  // namespace talvane::sidebar::widgets::track
