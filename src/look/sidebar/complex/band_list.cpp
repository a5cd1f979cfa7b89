/*
 * Works out what the end of a band's head strip shows, from the band's data alone. The sweep takes
 * the band's hue range, asks the selective stage for its adjustment at both ends and records where
 * hue and chroma land. The swatch turns a target hue into sRGB and dims it for the dark palette.
 */
#include "sidebar/complex/band_list.hpp"

#include <algorithm>
#include <cmath>

#include "film_simulation/stages/bands.hpp"
#include "gamut/oklab.hpp"

namespace talvane::sidebar::complex {

namespace {

constexpr float RADIANS = 0.017453292f;

float window_middle(const fs::AxisWindow& w, float otherwise) {
  return w.enabled ? (w.handles[0] + w.handles[3]) / 2.0f : otherwise;
}

}  // namespace

StripTail selective_sweep(const SelectiveBand& band) {
  const fs::Qualifier& q = band.qualifier;
  StripTail tail;
  tail.kind = StripTail::Sweep;
  const bool hue_on = q.hue && q.hue->enabled;
  // Handles 1 and 2 bound the plateau; the outer two hold the fall-off and are left out.
  tail.from_a = hue_on ? q.hue->handles[1] : 0.0f;
  tail.from_b = hue_on ? q.hue->handles[2] : 360.0f;
  const float l = window_middle(q.lightness, 0.62f);
  const float c = window_middle(q.chroma, 0.185f);
  const auto a = fs::selective_band_adjustment(band, l, c, tail.from_a);
  const auto b = fs::selective_band_adjustment(band, l, c, tail.from_b);
  // The shifted hues are not wrapped: 350 shifted by 20 stays 370.
  tail.to_a = tail.from_a + a[0];
  tail.to_b = tail.from_b + b[0];
  tail.from_chroma = c;
  // Each end is floored at zero before averaging, so a gain below -1 cannot pull the mean down:
  // gains of -1.5 and 0 at chroma 0.2 give 0 and 0.2, hence 0.1.
  tail.to_chroma = (std::max((1.0f + a[1]) * c, 0.0f) + std::max((1.0f + b[1]) * c, 0.0f)) / 2.0f;
  return tail;
}

std::array<std::uint8_t, 3> dark_dimmed(std::array<std::uint8_t, 3> rgb) {
  for (auto& ch : rgb) ch = static_cast<std::uint8_t>(std::clamp(static_cast<float>(ch) * 0.62f, 0.0f, 255.0f));
  return rgb;
}

StripTail colorize_swatch(const ColorizeBand& band, bool light) {
  StripTail tail;
  tail.kind = StripTail::Swatch;
  const float h = band.target_hue_deg * RADIANS;
  const auto rgb = gamut::oklab_to_srgb({0.62f, 0.16f * std::cos(h), 0.16f * std::sin(h)});
  tail.colour = light ? rgb : dark_dimmed(rgb);
  return tail;
}

}  // namespace talvane::sidebar::complex
