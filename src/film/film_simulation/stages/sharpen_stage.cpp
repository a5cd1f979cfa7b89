/*
 * Decodes an sRGB frame to linear light, adds a share of its difference from a blurred copy, and
 * encodes the result. The device takes the work when the radius is above 0; the host function
 * otherwise runs whole-frame passes in a fixed order, since the blur needs the complete linear
 * frame and the final pass needs the complete blur. The luminance mix decides whether one plane or
 * three are blurred. The radius follows the size of the full picture, not that of the frame being
 * processed.
 */
#include "film_simulation/stages/sharpen_stage.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "film_simulation/film/blur.hpp"
#include "film_simulation/core/device.hpp"
#include "film_simulation/core/run_context.hpp"
#include "film_simulation/core/stage_base.hpp"
#include "util/for_rows.hpp"

namespace talvane::film_simulation::stages {

namespace {

constexpr std::size_t kTableSteps = 4096;

float clamp01(float x) { return std::clamp(x, 0.0f, 1.0f); }

float luma(const std::array<float, 3>& x) { return LUMA[0] * x[0] + LUMA[1] * x[1] + LUMA[2] * x[2]; }

// The sRGB transfer as two 4097-entry tables read with linear interpolation; the encoding
// table is spaced by square root so that dark values keep their precision.
struct TransferTables {
  std::vector<float> decode;
  std::vector<float> encode;

  TransferTables() : decode(kTableSteps + 1), encode(kTableSteps + 1) {
    for (std::size_t i = 0; i <= kTableSteps; ++i) {
      const float x = static_cast<float>(i) / static_cast<float>(kTableSteps);
      decode[i] = x <= 0.04045f ? x / 12.92f : std::pow((x + 0.055f) / 1.055f, 2.4f);
      // Entry i holds the encoding of (i / 4096) squared: entry 64 stands for 0.000244, which even
      // spacing would already reach at entry 1.
      const float y = x * x;
      encode[i] = clamp01(y <= 0.0031308f ? 12.92f * y : 1.055f * std::pow(y, 1.0f / 2.4f) - 0.055f);
    }
  }

  // Expects t in 0..4096. Holding k to 4095 keeps table[k + 1] inside the table: t = 4096 reads
  // entry 4095 with a fraction of 1, which is the last entry. A NaN t indexes entry 0 but still
  // gives NaN through the fraction.
  static float read(const std::vector<float>& table, float t) {
    std::size_t k = 0;
    if (t >= 1.0f) k = std::min(static_cast<std::size_t>(t), kTableSteps - 1);  // NaN stays at 0
    return table[k] + (t - static_cast<float>(k)) * (table[k + 1] - table[k]);
  }
  float to_linear(float x) const { return read(decode, std::clamp(x, 0.0f, 1.0f) * static_cast<float>(kTableSteps)); }
  // The square root must match the spacing of the table: 0.25 becomes 0.5 x 4096 = 2048, the entry
  // that was built from 0.25.
  float to_encoded(float y) const {
    return read(encode, std::sqrt(std::clamp(y, 0.0f, 1.0f)) * static_cast<float>(kTableSteps));
  }
};

using util::for_rows;

Plane blurred(const Plane& source, float radius_px) {
  Plane temp{source.height, source.width, PlaneValues(source.values.size())};
  Plane out{source.height, source.width, PlaneValues(source.values.size())};
  blur_into(PlaneView::of(source), temp, out, radius_px, 4.0f);
  return out;
}

class SharpenStage final : public StageBase<SharpenSettings> {
 public:
  using StageBase::StageBase;

 protected:
  using StageBase::process_on_device;

  // The unsharp mask on the device; a radius that is not above 0 declines to the host,
  // whose blur of it is a copy.
  Result<std::optional<ImagePtr>> process_on_device(const RunContext& run, const ImagePtr& input,
                                                    GpuContext& gpu) override {
    const float radius = sharpen_radius_px(settings_, run.placement);
    // The empty optional is no error: it leaves the frame to process_on_host. The negated
    // comparison makes a NaN radius decline as well.
    if (!settings_.enabled || !(radius > 0.0f)) return std::optional<ImagePtr>{};
    auto image = to_device(input, gpu, run.precision);
    if (!image) return fail(image.error());
    auto sharpened = gpu.sharpen_on_device(**image, radius, settings_.amount, settings_.luma_mix);
    if (!sharpened) return fail(sharpened.error());
    return std::optional(StageImage::device(std::move(*sharpened)));
  }

  Result<HostFrame> process_on_host(const RunContext& run, const HostFrame& input) override {
    return sharpen_on_host(settings_, input, sharpen_radius_px(settings_, run.placement));
  }
};

}  // namespace

// With v = 0.5, a blurred value of 0.4 and an amount of 0.7 the result is 0.57; where the blur
// equals v nothing changes.
float sharpened1(float v, float blurred_value, float amount) { return clamp01(v + amount * (v - blurred_value)); }

std::array<float, 3> toward_luma(const std::array<float, 3>& v, float l, float s) {
  std::array<float, 3> out;
  // Going from l = 0.2 to s = 0.3 multiplies each channel by 1.5, so 0.4 becomes 0.6, while 0.8
  // would be 1.2 and is cut to 1, which shifts the hue a little. Near black the ratio s / l would
  // blow up, hence the plain offset.
  for (std::size_t c = 0; c < 3; ++c) out[c] = clamp01(l > 1e-8f ? v[c] * (s / l) : v[c] + (s - l));
  return out;
}

float sharpen_radius_px(const SharpenSettings& s, const Placement& placement) {
  // A 6000 x 4000 picture at 0.0375 percent gives 2.25 pixels.
  return static_cast<float>(std::max(placement.full_width, placement.full_height)) * s.radius_pct / 100.0f;
}

HostFrame sharpen_on_host(const SharpenSettings& s, const HostFrame& input, float radius_px) {
  if (!s.enabled) return input.clone();
  const TransferTables tables;
  const std::size_t w = input.width(), h = input.height();
  const float m = std::clamp(s.luma_mix, 0.0f, 1.0f);
  // The exact comparison is sound because of the clamp before it: a setting of 1 or more becomes
  // exactly 1 and needs one blurred plane instead of three.
  const bool luma_only = m == 1.0f;

  HostFrame linear = HostFrame::uninitialised(w, h);
  for_rows(h, [&](std::size_t y) {
    const auto in = input.row(y);
    auto out = linear.row(y);
    for (std::size_t i = 0; i < in.size(); ++i) out[i] = tables.to_linear(in[i]);
  });
  const auto pixel = [&](std::size_t y, std::size_t x) {
    return std::array<float, 3>{linear.at(y, x, 0), linear.at(y, x, 1), linear.at(y, x, 2)};
  };

  // Luminance of the blur: blurred luminance on the luminance-only path, the luminance of
  // the blurred channels on the mixed path (the two agree, the blur being linear).
  std::array<Plane, 3> channel_blur;
  Plane luma_blur;
  if (luma_only) {
    Plane lum{h, w, PlaneValues(w * h)};
    for_rows(h, [&](std::size_t y) {
      for (std::size_t x = 0; x < w; ++x) lum.values[y * w + x] = luma(pixel(y, x));
    });
    luma_blur = blurred(lum, radius_px);
  } else {
    for (std::size_t c = 0; c < 3; ++c) {
      Plane plane{h, w, PlaneValues(w * h)};
      for_rows(h, [&](std::size_t y) {
        for (std::size_t x = 0; x < w; ++x) plane.values[y * w + x] = linear.at(y, x, c);
      });
      channel_blur[c] = blurred(plane, radius_px);
    }
  }

  HostFrame out = HostFrame::uninitialised(w, h);
  // Each row writes its own part of the output and reads planes that are already finished, so the
  // order of the rows does not matter.
  for_rows(h, [&](std::size_t y) {
    for (std::size_t x = 0; x < w; ++x) {
      const std::array<float, 3> v = pixel(y, x);
      const float lv = luma(v);
      std::array<float, 3> result;
      if (luma_only) {
        result = toward_luma(v, lv, sharpened1(lv, luma_blur.values[y * w + x], s.amount));
      } else {
        const std::array<float, 3> b{channel_blur[0].values[y * w + x], channel_blur[1].values[y * w + x],
                                     channel_blur[2].values[y * w + x]};
        const std::array<float, 3> lum = toward_luma(v, lv, sharpened1(lv, luma(b), s.amount));
        // Both results are clamped before they are mixed, so the blend stays in 0..1: with m =
        // 0.25, a channel result of 0.6 and a luminance result of 0.4 give 0.55.
        for (std::size_t c = 0; c < 3; ++c) result[c] = sharpened1(v[c], b[c], s.amount) * (1.0f - m) + lum[c] * m;
      }
      for (std::size_t c = 0; c < 3; ++c) out.at(y, x, c) = tables.to_encoded(result[c]);
    }
  });
  return out;
}

std::unique_ptr<Stage> make_sharpen_stage(std::shared_ptr<StageCache> output_cache) {
  return std::make_unique<SharpenStage>(std::move(output_cache));
}

}  // namespace talvane::film_simulation::stages
