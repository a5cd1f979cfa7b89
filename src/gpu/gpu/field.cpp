/*
 * Allocates a pooled device buffer for a grid of cells with several four-byte floats each.
 */
#include "gpu/field.hpp"

#include "gpu/image.hpp"

namespace talvane::gpu {

Result<Field> new_field(VulkanContext& context, std::uint32_t width, std::uint32_t height, std::uint32_t bands) {
  // Widened first so the product is taken in 64 bits: 20000 x 20000 x 4 bands is 6.4 billion
  // bytes.
  auto buffer = context.acquire_buffer(std::uint64_t{width} * height * bands * 4, kImageUsage);
  if (!buffer) return fail(buffer.error());
  return Field{width, height, bands, std::move(*buffer)};
}

}  // namespace talvane::gpu
