#pragma once
// A finished device picture taken out of the device in the forms its consumers want:
// packed 8-bit RGBA bytes, and a small float thumbnail for exposure metering. Both agree
// value for value with their host twins. (Render textures: texture.hpp; histograms:
// histogram.hpp.)
#include <cstdint>
#include <vector>

#include "gpu/context.hpp"

namespace talvane::gpu {

// Width x height words whose little-endian bytes are R, G, B, 255, each channel
// clamp(v x 255, 0, 255) truncated (NaN gives 0), as the host quantises.
Result<image_processing::PictureBytes> quantise_to_bytes(VulkanContext& context, const GpuImage& image);

// The frame sampled at the nearest pixel onto image_processing::thumbnail_size, as the
// host's make_thumbnail samples it, each channel clamped to 0 … 1 (NaN 0); "the
// thumbnail did not fill its shape: {}" when the values read fall short.
Result<HostFrame> metering_thumbnail(VulkanContext& context, const GpuImage& image);

}  // namespace talvane::gpu
