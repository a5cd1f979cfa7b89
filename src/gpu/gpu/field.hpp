#pragma once
// Fields of f32 bands on the device, as the box mean reads them.
#include "gpu/boxmean.hpp"

namespace talvane::gpu {

// A new pooled width x height field of `bands` f32 a cell, for kernels to write.
Result<Field> new_field(VulkanContext& context, std::uint32_t width, std::uint32_t height, std::uint32_t bands);

}  // namespace talvane::gpu
