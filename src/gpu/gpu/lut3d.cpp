/*
 * Makes 3-D float textures, fills them from host tables and runs images through them. An upload
 * goes through a mapped staging buffer, and the layout change and the copy are recorded in one
 * encoder; the resulting GpuLut3D owns the volume, and apply_lut3d binds its view and input warp
 * for a compute pass. Volumes move once from undefined to the general layout, and the copy here
 * relies on that layout. A dropped table does not destroy its volume directly but retires it,
 * because submitted work may still read it.
 */
#include "gpu/lut3d.hpp"

#include <cstring>

#include <fmt/format.h>

#include "gpu/image.hpp"
#include "util/assert.hpp"

namespace talvane::gpu {

// Must be recorded before the first write to the image and not again afterwards, because a
// transition from the undefined layout lets the driver discard the contents. There is no earlier
// access to wait for, hence the empty source mask and the top-of-pipe source stage.
void volume_to_general(const Encoder& encoder, VkImage image) {
  VkImageMemoryBarrier b{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
  // Covers both ways a volume is filled, a transfer from staging or a compute pass, as well as
  // later shader reads.
  b.dstAccessMask = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT | VK_ACCESS_TRANSFER_WRITE_BIT;
  b.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  b.newLayout = VK_IMAGE_LAYOUT_GENERAL;
  b.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  b.image = image;
  // One mip level and one array layer are the whole volume: the depth slices of a 3-D image are
  // not layers.
  b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  vkCmdPipelineBarrier(encoder.commands(), VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
                       VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0, nullptr,
                       1, &b);
}

// For a volume that a pass will write and no upload precedes. The submission's value is dropped,
// so the caller learns only whether submitting worked.
Status to_general(VulkanContext& context, const RawVolume& volume) {
  auto encoder = context.encoder();
  if (!encoder) return fail(encoder.error());
  volume_to_general(*encoder, volume.image);
  if (auto value = context.submit(std::move(*encoder), false); !value) return fail(value.error());
  return {};
}

// The caller owns the returned handles and must move the image to the general layout before use,
// since it is created undefined. On failure nothing is left behind.
Result<RawVolume> VulkanContext::create_volume(std::uint32_t side, bool storage) {
  RawVolume v;
  v.side = side;
  VkImageCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
  info.imageType = VK_IMAGE_TYPE_3D;
  info.format = VK_FORMAT_R32G32B32A32_SFLOAT;
  info.extent = {side, side, side};
  info.mipLevels = 1;
  info.arrayLayers = 1;
  info.samples = VK_SAMPLE_COUNT_1_BIT;
  info.tiling = VK_IMAGE_TILING_OPTIMAL;
  info.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
  if (storage) info.usage |= VK_IMAGE_USAGE_STORAGE_BIT;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  // Nothing exists yet if this fails, so it returns directly instead of going through the clean-up
  // below.
  if (auto s = vk_check(vkCreateImage(device_, &info, nullptr, &v.image), "vkCreateImage"); !s) return fail(s.error());
  // The steps that follow the image's creation sit in one lambda, so that a failure in any of them
  // reaches the single clean-up after it. The order is fixed: Vulkan wants memory bound before a
  // view is made.
  auto made = [&]() -> Status {
    VkMemoryRequirements needs;
    vkGetImageMemoryRequirements(device_, v.image, &needs);
    auto memory = allocate(needs, false, false);
    if (!memory) return fail(memory.error());
    v.memory = *memory;
    if (auto s = vk_check(vkBindImageMemory(device_, v.image, v.memory, 0), "vkBindImageMemory"); !s) return s;
    VkImageViewCreateInfo view{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    view.image = v.image;
    view.viewType = VK_IMAGE_VIEW_TYPE_3D;
    view.format = VK_FORMAT_R32G32B32A32_SFLOAT;
    view.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    return vk_check(vkCreateImageView(device_, &view, nullptr, &v.view), "vkCreateImageView");
  }();
  // The volume may be half made here, with no memory or no view; destroy_volume skips a null
  // handle for those two.
  if (!made) {
    destroy_volume(v);
    return fail(fmt::format("a {}³ table: {}", side, made.error()));
  }
  return v;
}

// Destroys at once, the view before its image and the image before its memory. The device must
// have finished with the volume; otherwise use retire_volume.
void VulkanContext::destroy_volume(const RawVolume& v) {
  if (v.view != VK_NULL_HANDLE) vkDestroyImageView(device_, v.view, nullptr);
  vkDestroyImage(device_, v.image, nullptr);
  if (v.memory != VK_NULL_HANDLE) vkFreeMemory(device_, v.memory, nullptr);
}

// Captures the handles by value, because the owner is usually being destroyed and the callback may
// run much later.
void VulkanContext::retire_volume(const RawVolume& volume) {
  retire(submitted(), [this, volume] { destroy_volume(volume); });
}

Status VulkanContext::build_table_defaults() {
  VkSamplerCreateInfo sampler{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
  sampler.magFilter = VK_FILTER_LINEAR;
  sampler.minFilter = VK_FILTER_LINEAR;
  sampler.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
  // An input outside the grid reads the nearest edge texel instead of wrapping round to the
  // opposite side of the table.
  sampler.addressModeU = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
  sampler.addressModeV = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
  sampler.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
  sampler.minLod = 0.0f;
  sampler.maxLod = 32.0f;
  sampler.maxAnisotropy = 1.0f;
  if (auto s = vk_check(vkCreateSampler(device_, &sampler, nullptr, &lut3d_sampler_), "vkCreateSampler"); !s) return s;

  auto volume = create_volume(1, false);
  if (!volume) return fail(volume.error());
  lut3d_dummy_ = *volume;
  auto encoder = this->encoder();
  if (!encoder) return fail(encoder.error());
  // A new volume has an undefined layout, and even this one-texel volume has to be in the general
  // layout before a shader may be given it.
  volume_to_general(*encoder, lut3d_dummy_.image);
  if (auto value = submit(std::move(*encoder), false); !value) return fail(value.error());
  auto pq = create_buffer(4, kStorage);
  if (!pq) return fail(pq.error());
  pq_dummy_ = *pq;
  return {};
}

// Delegates first, while the shared pointer still holds the context, and only then moves it into
// keeper_.
GpuLut3D::GpuLut3D(std::shared_ptr<VulkanContext> context, RawVolume volume, std::unique_ptr<DeviceBuffer> pq,
                   const TableGrid& grid)
    : GpuLut3D(*context, volume, std::move(pq), grid) {
  keeper_ = std::move(context);
}

// Leaves keeper_ empty and holds just a plain pointer, so the context must still exist when the
// destructor calls it.
GpuLut3D::GpuLut3D(VulkanContext& context, RawVolume volume, std::unique_ptr<DeviceBuffer> pq, const TableGrid& grid)
    : context_(&context),
      volume_(volume),
      pq_(std::move(pq)),
      uniform_grid_(grid.uniform_grid),
      input_min_(grid.input_min),
      inv_range_(grid.inv_range) {}

// The body runs before the members go, so keeper_ still holds the context here. As the first
// member declared, keeper_ is also the last destroyed, after pq_ has released its buffer.
GpuLut3D::~GpuLut3D() { context_->retire_volume(volume_); }

// Checks the table, fills the staging buffer, creates the objects, then records and submits the
// copy. An early error return leaks nothing, since each object has an owner by the time a later
// step can fail.
Result<std::shared_ptr<const GpuLut3D>> upload_lut3d(VulkanContext& context, const film_simulation::Lut3D& table) {
  const std::uint64_t n = table.resolution;
  const std::uint64_t entries = n * n * n;
  const bool warp_missing = !table.uniform_grid && table.pq.size() != film_simulation::Lut3D::PQ_ENTRIES;
  // The side is tested before the data size, so an oversized resolution is refused whatever its
  // cube comes to. A 33-wide grid has 35,937 entries and needs 107,811 floats.
  if (n == 0 || n > context.max_volume_side() || table.data.size() != entries * 3 || warp_missing)
    return fail(fmt::format("a table of {} entries for a {}-wide grid", table.data.size() / 3, n));
  const std::uint32_t side = static_cast<std::uint32_t>(n);
  // Four 32-bit floats a texel: 35,937 entries take 574,992 bytes.
  const std::uint64_t bytes = entries * 16;
  auto staging = context.acquire_buffer(bytes, kMapWrite);
  if (!staging) return fail(staging.error());
  auto* texels = reinterpret_cast<float*>((*staging)->mapped());
  for (std::uint64_t i = 0; i < entries; ++i) {
    // Widens three floats to four. Entry 2 is read from floats 6 to 8 and lands in floats 8 to 10,
    // with its alpha in float 11.
    std::memcpy(texels + 4 * i, table.data.data() + 3 * i, 12);
    // The staging buffer may come from the pool with old bytes in it, so alpha has to be written
    // as well.
    texels[4 * i + 3] = 0.0f;
  }
  auto pq = upload_storage(context, std::span<const float>(table.pq));
  if (!pq) return fail(pq.error());
  auto volume = context.create_volume(side, false);
  if (!volume) return fail(volume.error());
  // From here on the table owns the volume, which it retires when dropped.
  auto out = std::make_shared<const GpuLut3D>(context.handle(), *volume, std::move(*pq), TableGrid::of(table));
  auto encoder = context.encoder();
  if (!encoder) return fail(encoder.error());
  volume_to_general(*encoder, volume->image);
  VkBufferImageCopy region{};
  // The zeroed row length and image height mean tightly packed texels, so red varies fastest, then
  // green, then blue, as in the host table.
  region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  region.imageExtent = {side, side, side};
  vkCmdCopyBufferToImage(encoder->commands(), (*staging)->handle(), volume->image, VK_IMAGE_LAYOUT_GENERAL, 1,
                         &region);
  // If the buffer were dropped here instead, it would return to the pool stamped before this
  // submission and could be overwritten before the copy has read it.
  encoder->keep(std::move(*staging));
  if (auto value = context.submit(std::move(*encoder), false); !value) return fail(value.error());
  return out;
}

const GpuLut3D& device_table(const film_simulation::DeviceLut& table) {
  const auto* t = dynamic_cast<const GpuLut3D*>(&table);
  TALVANE_ASSERT(t != nullptr, "a table on the Vulkan device is one of its uploads");
  return *t;
}

namespace {

// Two groups of four 32-bit values followed by two four-lane vectors. The padding brings each
// vector to a 16-byte boundary: input_min is at byte 32 and inv_range at byte 48.
struct ApplyParams {
  std::uint32_t n = 0;
  std::uint32_t row_stride = 0;
  std::uint32_t pad0 = 0;
  std::uint32_t pad1 = 0;
  float resolution = 0.0f;
  std::uint32_t uniform_grid = 0;
  std::uint32_t tetrahedral = 0;
  std::uint32_t pad2 = 0;
  std::array<float, 4> input_min{};
  std::array<float, 4> inv_range{};
};
static_assert(sizeof(ApplyParams) == 64);

}  // namespace

Result<GpuImagePtr> apply_lut3d(VulkanContext& context, const GpuImage& image, const GpuLut3D& table,
                                bool tetrahedral) {
  // Refuses before a pipeline or an output image is made.
  if (!tetrahedral && !context.float32_filterable())
    return fail("this device cannot filter 32-bit float tables for a trilinear read");
  const std::uint32_t constants[] = {tetrahedral ? 1u : 0u};
  auto pipeline = context.specialised(Kernel::Lut3dApply, image.precision(), constants);
  if (!pipeline) return fail(pipeline.error());
  auto out = new_image(context, image.width(), image.height(), image.precision());
  if (!out) return fail(out.error());
  const std::uint64_t n = std::uint64_t{image.width()} * image.height();
  const Launch launch = context.launch(n);
  const ApplyParams p{.n = static_cast<std::uint32_t>(n),
                      .row_stride = launch.row_stride,
                      .resolution = table.resolution(),
                      .uniform_grid = table.uniform_grid() ? 1u : 0u,
                      .tetrahedral = tetrahedral ? 1u : 0u,
                      .input_min = lanes(table.input_min()),
                      .inv_range = lanes(table.inv_range())};
  // The order must match kTableApply, the slots in the kernel's row: two buffers, texture,
  // sampler, warp, parameters.
  const Bind bindings[] = {Bind::image(image),
                           Bind::image(**out),
                           Bind::sampled_image(table.view()),
                           Bind::sampler_of(context.lut3d_sampler()),
                           Bind::whole(table.pq()),
                           Bind::uniform(p)};
  if (auto s = context.dispatch(**pipeline, bindings, {launch.x, launch.y}, "lut3d"); !s) return fail(s.error());
  return out;
}

}  // namespace talvane::gpu
