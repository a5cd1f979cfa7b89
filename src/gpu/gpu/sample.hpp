#pragma once
// Small arithmetic on device images, each one pass into a new image at the (first)
// input's precision: a rectangle cut out, per-channel gains, every n-th pixel, and a
// per-channel linear combination of two images.
#include <array>
#include <cstdint>
#include <memory>

#include "gpu/context.hpp"
#include "imageload/extent.hpp"

namespace talvane::gpu {

// The extent's pixels; "{}x{} at ({}, {}) is not inside a {}x{} frame" for an extent that
// leaves the image or has no pixels.
Result<GpuImagePtr> sub_rect(VulkanContext& context, const GpuImage& image, const Extent& extent);

// Channel c times factors[c].
Result<GpuImagePtr> scale_channels(VulkanContext& context, const GpuImage& image, const std::array<float, 3>& factors);

// The top-left pixel of every stride x stride block: ⌈height / stride⌉ x ⌈width / stride⌉.
Result<GpuImagePtr> stride_sample(VulkanContext& context, const GpuImage& image, std::uint32_t stride);

// a x k0 + b x k1 per channel, the products added in that order; "combining a {}x{} frame
// with a {}x{} one" (heights, then widths) when the shapes differ.
Result<GpuImagePtr> linear_combine(VulkanContext& context, const GpuImage& a, const GpuImage& b,
                                const std::array<float, 3>& k0, const std::array<float, 3>& k1);

}  // namespace talvane::gpu
