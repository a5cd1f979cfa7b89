#pragma once
// Baked 3-D tables on the device: the table as an N x N x N RGBA 32-bit float texture
// (alpha 0), entry r + N (g + N b) of the host table at texel (r, g, b), beside its input
// warp and the box of inputs it covers. Read by the table slots of the pointwise chain.
#include <array>
#include <cstdint>
#include <memory>

#include "film_simulation/tables/lut3d.hpp"
#include "gpu/context.hpp"

namespace talvane::gpu {

class GpuLut3D final : public film_simulation::DeviceLut {
 public:
  GpuLut3D(std::shared_ptr<VulkanContext> context, RawVolume volume, std::unique_ptr<DeviceBuffer> pq,
           const film_simulation::Lut3D& table);
  ~GpuLut3D() override;
  GpuLut3D(const GpuLut3D&) = delete;
  GpuLut3D& operator=(const GpuLut3D&) = delete;

  VkImageView view() const { return volume_.view; }
  const DeviceBuffer& pq() const { return *pq_; }
  float resolution() const { return static_cast<float>(volume_.side); }
  bool uniform_grid() const { return uniform_grid_; }
  const std::array<float, 3>& input_min() const { return input_min_; }
  const std::array<float, 3>& inv_range() const { return inv_range_; }

 private:
  std::shared_ptr<VulkanContext> context_;
  RawVolume volume_;
  std::unique_ptr<DeviceBuffer> pq_;
  bool uniform_grid_;
  std::array<float, 3> input_min_;
  std::array<float, 3> inv_range_;
};

// "a table of {} entries for a {}-wide grid" when the data does not fill N³ triples or a
// warped table lacks its 65,536-entry warp.
Result<std::shared_ptr<const GpuLut3D>> upload_lut3d(VulkanContext& context, const film_simulation::Lut3D& table);

}  // namespace talvane::gpu
