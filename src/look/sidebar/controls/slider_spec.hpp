#pragma once
// The static descriptor of a slider: how its value maps onto the track, how it reads
// out and what its track shows. The same record drives the row's drawing and dragging,
// the readout, and the description `--set` and the title-bar pins read.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace talvane::sidebar::controls {

enum class SliderScaleKind : std::uint8_t { Linear, Log, Reciprocal };
struct SliderScale {
  SliderScaleKind kind = SliderScaleKind::Linear;
  float pivot = 0.0f;  // Reciprocal only
  static constexpr SliderScale linear() { return {}; }
  static constexpr SliderScale log() { return {SliderScaleKind::Log, 0.0f}; }
  static constexpr SliderScale reciprocal(float pivot) { return {SliderScaleKind::Reciprocal, pivot}; }
  friend bool operator==(const SliderScale&, const SliderScale&) = default;
};

enum class TrackPaintKind : std::uint8_t { Plain, ColourRamp, GrainTexture, Hue, Blend };
struct TrackPaint {
  TrackPaintKind kind = TrackPaintKind::Plain;
  std::uint32_t ramp = 0;                  // ColourRamp
  float hue = 0.0f;                        // Hue, degrees
  std::array<float, 6> blend{};            // Blend: L, C, h of the first colour, then of the second
  static constexpr TrackPaint plain() { return {}; }
  static constexpr TrackPaint colour_ramp(std::uint32_t n) { return {TrackPaintKind::ColourRamp, n, 0.0f, {}}; }
  static constexpr TrackPaint grain_texture() { return {TrackPaintKind::GrainTexture, 0, 0.0f, {}}; }
  static constexpr TrackPaint tinted(float hue) { return {TrackPaintKind::Hue, 0, hue, {}}; }
  static constexpr TrackPaint blended(std::array<float, 6> lch) { return {TrackPaintKind::Blend, 0, 0.0f, lch}; }
  friend bool operator==(const TrackPaint&, const TrackPaint&) = default;
};

// The static descriptor of a slider.
struct SliderSpec {
  std::optional<float> origin;  // neutral value of a two-sided slider
  std::optional<float> step;    // value quantum of a plain drag
  SliderScale scale;
  std::string_view label;
  std::string prefix;  // filled from the context when drawn; empty in descriptions
  std::string_view unit;
  std::optional<std::string_view> short_name;
  std::size_t decimals = 0;
  TrackPaint track;
  float min = 0.0f;
  float max = 1.0f;
  float factor = 1.0f;  // readout only
  std::uint32_t marks = 0;
  bool percent = false;
  bool signed_readout = false;
  friend bool operator==(const SliderSpec&, const SliderSpec&) = default;
};

}  // namespace talvane::sidebar::controls
