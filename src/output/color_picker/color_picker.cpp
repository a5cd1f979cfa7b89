/*
 * Turns a clicked spot of a picture into white-balance gains in two independent steps. The first
 * collects the pixels of a disc and takes a median for each channel; the second divides the
 * largest channel by each channel and scales the result to the limit. No state is kept between
 * calls, and the caller carries the sampled colour from one step to the other.
 */
#include "color_picker/color_picker.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include <fmt/format.h>

namespace talvane::color_picker {

namespace {

// Truncated towards zero; negative and NaN values give 0.
std::size_t to_index(float v) { return v > 0.0f ? static_cast<std::size_t>(v) : 0; }

// Sorts the caller's vector in place and needs at least one value, which the emptiness check
// before the calls ensures.
float median(std::vector<float>& values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) * 0.5f;
}

}  // namespace

std::optional<std::array<float, 3>> sample_disc_median(const film_simulation::HostFrame& image, float cx, float cy,
                                                       float radius) {
  if (image.width() == 0 || image.height() == 0) return std::nullopt;
  // Truncation can take in one column or row too many, which the distance test drops: cx 10.5 with
  // radius 2 gives columns 8 to 12, and column 8 lies 2.5 away.
  const std::size_t x0 = to_index(std::max(cx - radius, 0.0f));
  const std::size_t x1 = to_index(std::min(cx + radius, static_cast<float>(image.width() - 1)));
  const std::size_t y0 = to_index(std::max(cy - radius, 0.0f));
  const std::size_t y1 = to_index(std::min(cy + radius, static_cast<float>(image.height() - 1)));
  if (x1 < x0 || y1 < y0) return std::nullopt;
  std::array<std::vector<float>, 3> channels;
  const float r2 = radius * radius;
  for (std::size_t y = y0; y <= y1; ++y)
    for (std::size_t x = x0; x <= x1; ++x) {
      const float dx = static_cast<float>(x) - cx, dy = static_cast<float>(y) - cy;
      if (dx * dx + dy * dy > r2) continue;
      for (std::size_t c = 0; c < 3; ++c) channels[c].push_back(image.at(y, x, c));
    }
  if (channels[0].empty()) return std::nullopt;
  return std::array{median(channels[0]), median(channels[1]), median(channels[2])};
}

std::array<float, 3> gains_from_sample(float r, float g, float b, std::ostream& out) {
  auto clean = [](float v) { return std::isnan(v) ? 0.0f : std::max(v, 0.0f); };
  const std::array<float, 3> c{clean(r), clean(g), clean(b)};
  const float m = std::max({c[0], c[1], c[2]});
  if (m <= 0.001f) {
    out << fmt::format("[WB Picker] Warning: Sampled area too dark (max={:.6f}), returning neutral WB\n", m);
    return {1.0f, 1.0f, 1.0f};
  }
  // For (0.2, 0.4, 0.1) the gains are 2, 1 and 4; the 4 exceeds 3, so all are multiplied by 0.75
  // to 1.5, 0.75 and 3, which keeps their ratios.
  std::array<float, 3> gains{};
  for (std::size_t i = 0; i < 3; ++i) gains[i] = c[i] > 0.0001f ? m / c[i] : WB_MAX;
  out << fmt::format("[WB Picker] Sampled RGB: R={:.3f}, G={:.3f}, B={:.3f}\n", c[0], c[1], c[2]);
  out << fmt::format("[WB Picker] Raw WB (unclamped): R={:.3f}, G={:.3f}, B={:.3f}\n", gains[0], gains[1], gains[2]);
  float largest = 0.0f;
  for (const float v : gains)
    if (!std::isnan(v)) largest = std::max(largest, v);
  if (largest > WB_MAX) {
    const float s = WB_MAX / largest;
    for (float& v : gains) v *= s;
    out << fmt::format("[WB Picker] Scaled by {:.3f}\u00d7 to fit WB_MAX: R={:.3f}, G={:.3f}, B={:.3f}\n", s, gains[0],
                       gains[1], gains[2]);
  }
  return gains;
}

}  // namespace talvane::color_picker
