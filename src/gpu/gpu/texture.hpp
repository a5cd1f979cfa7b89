#pragma once
// Render textures: 8-bit RGBA images with a full mip chain that the viewport shows,
// filled from host bytes or, without leaving the device, from a device image ("quantise
// to texture"); their smaller levels are rebuilt by the viewport reduction, which
// averages in linear light. Pooled by size: dropping one gives it back.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "gpu/context.hpp"

namespace talvane::gpu {

class DeviceTexture final : public film_simulation::RenderTexture {
 public:
  DeviceTexture(std::shared_ptr<VulkanContext> context, RawTexture texture);
  ~DeviceTexture() override;
  DeviceTexture(const DeviceTexture&) = delete;
  DeviceTexture& operator=(const DeviceTexture&) = delete;

  std::size_t width() const override { return texture_.width; }
  std::size_t height() const override { return texture_.height; }
  std::uint32_t mip_levels() const { return texture_.mip_levels; }
  const RawTexture& raw() const { return texture_; }

 private:
  std::shared_ptr<VulkanContext> context_;
  RawTexture texture_;
};

using TexturePtr = std::shared_ptr<const DeviceTexture>;

// "{}x{} exceeds the {} px texture limit" beyond the device's largest 2-D image.
Result<TexturePtr> create_render_texture(VulkanContext& context, std::uint64_t width, std::uint64_t height);
// "{}x{} of RGBA is not {} bytes" unless the bytes are width x height x 4, rows top to
// bottom.
Result<TexturePtr> texture_from_rgba(VulkanContext& context, std::uint32_t width, std::uint32_t height,
                                     std::span<const std::uint8_t> rgba);
Result<TexturePtr> texture_from_image(VulkanContext& context, const GpuImage& image);

// Records the rebuild of levels 1 … mip_levels − 1 from level 0, one pass a level.
Status reduce_for_viewport(VulkanContext& context, Encoder& encoder, const DeviceTexture& texture);

// The RGBA bytes of one level, rows top to bottom (waits for the device).
Result<std::vector<std::uint8_t>> read_texture_level(VulkanContext& context, const DeviceTexture& texture,
                                                     std::uint32_t level);

}  // namespace talvane::gpu
