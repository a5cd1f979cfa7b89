#pragma once
// Chroma denoise on the device, the host's twin: cell moments and chroma ranges of the
// stabilised YCoCg picture, their box means, the guided filter's model per cell, its box
// mean, and the per-pixel apply, all in one submission.
#include "chroma_denoise/chroma_denoise.hpp"
#include "gpu/context.hpp"

namespace talvane::gpu {

// The noise estimate's tile samples of a 32-bit image, row by row of tiles, and the model
// fitted to them; waits for the device.
Result<std::vector<chroma_denoise::NoiseSample>> measure_noise_on_device(VulkanContext& context, const GpuImage& source);
Result<chroma_denoise::NoiseModel> estimate_noise_on_device(VulkanContext& context, const GpuImage& source);

// A new 32-bit image of the source's size. The source must be 32-bit and the subsample at
// least 1.
Result<GpuImagePtr> chroma_denoise_on_device(VulkanContext& context, const GpuImage& source,
                                             const chroma_denoise::DerivedSettings& settings,
                                             const chroma_denoise::Stabiliser& stabiliser);

}  // namespace talvane::gpu
