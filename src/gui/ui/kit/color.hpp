#pragma once
// Colours as the interface stores them: 8-bit sRGB with alpha, the colour channels
// already multiplied by alpha. The painter converts them for the renderer at paint time.
#include <algorithm>
#include <cmath>
#include <cstdint>

namespace talvane::ui::kit {

struct Color32 {
  std::uint8_t r = 0, g = 0, b = 0, a = 0;  // premultiplied

  static constexpr Color32 from_rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return {r, g, b, 255}; }
  static constexpr Color32 from_gray(std::uint8_t v) { return {v, v, v, 255}; }
  static constexpr Color32 from_rgba_premultiplied(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    return {r, g, b, a};
  }
  // Each channel c becomes round(c * a / 255).
  static Color32 from_rgba_unmultiplied(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    auto times = [a](std::uint8_t c) { return static_cast<std::uint8_t>(std::lround(c * a / 255.0)); };
    return {times(r), times(g), times(b), a};
  }

  // Fainter by `factor` (0..1): all four channels multiplied and rounded.
  Color32 gamma_multiply(float factor) const {
    auto times = [factor](std::uint8_t c) {
      return static_cast<std::uint8_t>(std::lround(std::clamp(c * factor, 0.0f, 255.0f)));
    };
    return {times(r), times(g), times(b), times(a)};
  }

  // The straight-alpha form a blending renderer takes: 0xAABBGGRR. A colour whose alpha
  // is zero is fully transparent in it, whatever its colour channels hold.
  std::uint32_t to_straight_abgr() const {
    if (a == 0) return 0;
    auto unmultiply = [this](std::uint8_t c) {
      return static_cast<std::uint32_t>(std::min<long>(255, std::lround(c * 255.0 / a)));
    };
    return std::uint32_t{a} << 24 | unmultiply(b) << 16 | unmultiply(g) << 8 | unmultiply(r);
  }

  friend constexpr bool operator==(Color32, Color32) = default;
};

inline constexpr Color32 kTransparent{0, 0, 0, 0};
inline constexpr Color32 kWhite{255, 255, 255, 255};
inline constexpr Color32 kBlack{0, 0, 0, 255};

}  // namespace talvane::ui::kit
