#pragma once
// Capture sharpening: Richardson-Lucy deconvolution of the picture's luminance (ProPhoto
// Y) by a Gaussian point-spread function; every pixel's RGB is scaled by the ratio of
// the restored to the source luminance, weighted by a mask that spares flat areas (a
// contrast threshold on CIE L*), the two pixels nearest every edge and the surroundings
// of clipped pixels.
//
// Float-to-integer conversions saturate; min and max skip a NaN operand. Every parallel
// task writes only its own outputs, so results do not depend on scheduling.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "image_processing/host_frame.hpp"
#include "imageload/develop.hpp"
#include "imageload/load_message.hpp"

namespace talvane::capture_sharpen {

using film_simulation::GpuImage;
using film_simulation::HostFrame;

// The most the sharpening runs, whatever it is handed: the tops of the Iterations
// control and of the Radius control (2 px). A stored radius beyond it costs no more than
// the widest the control offers; wider point-spread functions add nothing a capture's
// blur needs, and each iteration's work grows with the width.
inline constexpr std::uint64_t MAX_ITERATIONS = 100;
inline constexpr float MAX_SIGMA = 2.0f;

// What the development hands to the sharpening.
struct CaptureSettings {
  std::uint32_t has_clip = 0;  // 1 when the decode knows the level its channels clip at
  float clip = 0.0f;
  std::uint64_t iterations = 0;
  float sigma = 0.0f;     // of the point-spread function, in pixels of this decode
  float contrast = 0.0f;  // mask threshold on L*, in percent
};

// ProPhoto (ROMM) RGB to Y.
float luminance(float r, float g, float b);
// CIE L* of a relative luminance, white at 1.
float lightness(float y);
// Algebraic sigmoid of the local contrast: one half at the threshold.
float blend_factor(float contrast, float threshold);
// exp(-k^2 / (2 sigma^2)) for each k from `first` to `last`; none for an empty range.
std::vector<float> gaussian_taps(std::int64_t first, std::int64_t last, float sigma);

// The point-spread function of a sigma above 0: 2 half + 1 Gaussian weights normalised
// to sum 1 (summed first to last), half = ceil(3 sigma) held to 1 .. ceil(3 MAX_SIGMA);
// a sigma beyond MAX_SIGMA is taken as MAX_SIGMA, so the list is never empty.
struct CaptureTaps {
  std::vector<float> weights;
  std::size_t half = 1;
};
CaptureTaps capture_taps(float sigma);

// Settings that sharpen nothing: sigma not above 0 (NaN included: its taps would all be
// NaN) or no iterations.
bool degenerate(const CaptureSettings& settings);
// The settings with the iterations held to MAX_ITERATIONS and sigma to MAX_SIGMA (an
// infinite or NaN contrast gives 0, no mask threshold); both sharpening paths run these.
CaptureSettings bounded(CaptureSettings settings);

// A new picture; unchanged (a copy) when sigma is not above 0, there are no iterations,
// or no mask value exceeds 0.01. `progress` receives fractions 0 to 1.
HostFrame capture_sharpen_on_host(const HostFrame& source, const CaptureSettings& settings,
                                  const std::function<void(float)>& progress);

// The driver of the development: sharpens the develop's pixels into a new develop that
// carries `thumbnail`, reporting Sharpening fractions on `progress`. With a device that
// has the development's kernels and takes the frame, the work runs there and the result
// stays resident; otherwise (or when the device fails) on the host. Degenerate settings
// return the develop itself and touch no device.
imageload::DevelopPtr capture_sharpen(const imageload::DevelopPtr& develop, const CaptureSettings& settings,
                                      std::shared_ptr<const HostFrame> thumbnail,
                                      const imageload::ProgressSender* progress,
                                      film_simulation::GpuContext* gpu = nullptr);

}  // namespace talvane::capture_sharpen
