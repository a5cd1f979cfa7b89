#pragma once
// Capture sharpening on the device, the host's twin: luminance and L* planes, the mask
// (with a flag raised by any value above 0.01), Richardson-Lucy iterations of separable
// Gaussian passes, and the apply pass, all in one submission.
#include "gpu/context.hpp"
#include "imageload/capture_sharpen.hpp"

namespace talvane::gpu {

// A new 32-bit image of the source's size; the source's own values when no mask value
// exceeds 0.01. The settings must not be degenerate and the source must be 32-bit.
Result<GpuImagePtr> capture_sharpen_on_device(VulkanContext& context, const GpuImage& source,
                                              const capture_sharpen::CaptureSettings& settings);

}  // namespace talvane::gpu
