#pragma once
// The last stage: an unsharp mask in linear light on the scanner's sRGB-encoded output,
// per channel, on luminance alone (keeping hue), or a mix of the two.
#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>

#include "film_simulation/core/run_context.hpp"
#include "record/field.hpp"
#include "settings/forms.hpp"

namespace talvane::image_processing {
class HostFrame;
}  // namespace talvane::image_processing

namespace talvane::film_simulation {
using image_processing::HostFrame;
class Stage;
class StageCache;
}  // namespace talvane::film_simulation

namespace talvane::film_simulation::stages {

// Rec. 709 luminance weights.
inline constexpr std::array<float, 3> LUMA{0.2126f, 0.7152f, 0.0722f};

struct SharpenSettings {
  static constexpr std::string_view stage_name = "Sharpen";

  bool enabled = false;
  float radius_pct = 0.0375f;  // blur deviation, percent of the picture's larger side
  float amount = 0.7f;
  float luma_mix = 1.0f;  // 0 per channel only, 1 luminance only; used clamped to [0, 1]

  bool is_identity() const { return !enabled; }
  bool drop_spatial() { return std::exchange(enabled, false); }
  // 3 deviations of the blur at the frame's width, in pixels.
  float reach(const ReachContext& frame) const {
    return enabled ? 3.0f * radius_pct / 100.0f * static_cast<float>(frame.frame_width) : 0.0f;
  }

  static constexpr json::Form json_form = settings::lenient_form("SharpenSettings");

  template <class V>
  void visit(V& v) {
    using record::field;
    v(field(enabled, "enabled"));
    v(field(radius_pct, "radius_pct"));
    v(field(amount, "amount"));
    v(field(luma_mix, "luma_mix"));
  }
};

// clamp(v + amount x (v - b), 0, 1).
float sharpened1(float v, float blurred, float amount);
// v moved onto the luminance s from l: scaled when l > 1e-8 (hue survives), lifted
// additively near black; clamped to [0, 1].
std::array<float, 3> toward_luma(const std::array<float, 3>& v, float l, float s);

// The blur deviation in pixels: the picture's larger full side x radius_pct / 100.
float sharpen_radius_px(const SharpenSettings& s, const Placement& placement);

// The host sharpening of an sRGB-encoded frame with blur deviation `radius_px`.
HostFrame sharpen_on_host(const SharpenSettings& s, const HostFrame& input, float radius_px);

std::unique_ptr<Stage> make_sharpen_stage(std::shared_ptr<StageCache> output_cache);

}  // namespace talvane::film_simulation::stages
