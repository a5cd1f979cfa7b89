#pragma once
// The unsharp mask on the device: a display-encoded image decoded into linear light
// ("sharpen decode"), blurred by one Gaussian, pulled away from its blur per channel and
// on its luminance, the two mixed by the luma share and encoded again ("sharpen apply").
#include "gpu/context.hpp"

namespace talvane::gpu {

// A new image of the source's shape and precision; "an unsharp mask at sigma {}" unless
// sigma > 0 (nothing is dispatched then); the blur's errors pass through.
Result<GpuImagePtr> sharpen_on_device(VulkanContext& context, const GpuImage& image, float sigma, float amount,
                                      float luma_mix);

}  // namespace talvane::gpu
