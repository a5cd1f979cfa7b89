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

// The box of inputs a table covers and how its grid lies over it.
struct TableGrid {
  bool uniform_grid = false;
  std::array<float, 3> input_min{};
  std::array<float, 3> inv_range{};

  static TableGrid of(const film_simulation::Lut3D& table) {
    return {table.uniform_grid, table.input_min, table.inv_range};
  }
};

class GpuLut3D final : public film_simulation::DeviceLut {
 public:
  // A table that keeps its context alive.
  GpuLut3D(std::shared_ptr<VulkanContext> context, RawVolume volume, std::unique_ptr<DeviceBuffer> pq,
           const TableGrid& grid);
  // A table the context keeps itself (the composed tables), which must not keep the
  // context alive; it lives no longer than the runs on that context that hold it.
  GpuLut3D(VulkanContext& context, RawVolume volume, std::unique_ptr<DeviceBuffer> pq, const TableGrid& grid);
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
  std::shared_ptr<VulkanContext> keeper_;
  VulkanContext* context_;
  RawVolume volume_;
  std::unique_ptr<DeviceBuffer> pq_;
  bool uniform_grid_;
  std::array<float, 3> input_min_;
  std::array<float, 3> inv_range_;
};

// Every level and layer of a volume moves from undefined contents to the general layout:
// recorded, or submitted on its own ahead of the passes that write the volume.
void volume_to_general(const Encoder& encoder, VkImage image);
Status to_general(VulkanContext& context, const RawVolume& volume);

// "a table of {} entries for a {}-wide grid" when the data does not fill N³ triples or a
// warped table lacks its 65,536-entry warp.
Result<std::shared_ptr<const GpuLut3D>> upload_lut3d(VulkanContext& context, const film_simulation::Lut3D& table);

// The table of a step or stage on this device.
const GpuLut3D& device_table(const film_simulation::DeviceLut& table);

// Every pixel through the table ("lut3d apply"), tetrahedrally or by the sampler's
// trilinear read, into a new image of the input's shape and precision. A trilinear read
// fails on a device that cannot filter 32-bit float textures.
Result<GpuImagePtr> apply_lut3d(VulkanContext& context, const GpuImage& image, const GpuLut3D& table,
                                bool tetrahedral);

}  // namespace talvane::gpu
