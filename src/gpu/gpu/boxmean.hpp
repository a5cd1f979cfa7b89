#pragma once
// The separable box mean over a field of f32 bands, with edges that repeat the border
// cell, so every output is the mean of exactly 2 radius + 1 cells along each axis.
#include <cstdint>
#include <memory>

#include "gpu/context.hpp"

namespace talvane::gpu {

// width x height cells of `bands` f32 each, row-major, the bands of one cell adjacent.
struct Field {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t bands = 0;
  std::unique_ptr<DeviceBuffer> buffer;
};

// "box mean {bands}", built for 2, 4 and 6 bands; any other count is a programming error.
const Pipeline& box_mean_pipeline(VulkanContext& context, std::uint32_t bands);

// Records the mean along x, then along y, into the encoder (the caller submits); the
// input is left as it was.
Result<Field> box_mean(VulkanContext& context, Encoder& encoder, const Field& field, std::int32_t radius);

}  // namespace talvane::gpu
