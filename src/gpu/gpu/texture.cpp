/*
 * Creates mipmapped 8-bit textures, fills level 0 from host bytes or from a device image, derives
 * the smaller levels and reads a level back. Both fill functions record the fill and the reduction
 * into one encoder and submit once, so the levels stay in step with each other. Every level is put
 * in the general layout at creation, and the later passes and copies rely on that instead of
 * changing layouts. VulkanContext makes and destroys the raw handles, while a DeviceTexture holds
 * them during use and gives them back when dropped.
 */
#include "gpu/texture.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include <fmt/format.h>

#include "gpu/image.hpp"
#include "util/assert.hpp"

namespace talvane::gpu {

namespace {

// The two pads round the block up to 16 bytes.
struct SizeParams {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t pad0 = 0;
  std::uint32_t pad1 = 0;
};

// The level being written comes first, then the level being read. reduce_for_viewport fills the
// fields by position, so their order matters there too.
struct ReduceParams {
  std::uint32_t dst_w = 0;
  std::uint32_t dst_h = 0;
  std::uint32_t src_w = 0;
  std::uint32_t src_h = 0;
};

// Halves the side once per level, rounding down and stopping at 1, as Vulkan sizes its mip levels:
// a side of 5 gives 5, 2, 1, 1. The level must stay below 32, the width of the shifted value.
std::uint32_t level_side(std::uint32_t side, std::uint32_t level) { return std::max(side >> level, 1u); }

// Without the chained usage info a view inherits all usages of its image. The images here allow
// storage writes, which sRGB formats often do not support, so each view names just the one usage
// it needs.
Result<VkImageView> make_view(VkDevice device, VkImage image, VkFormat format, std::uint32_t first, std::uint32_t count,
                              VkImageUsageFlags usage) {
  VkImageViewUsageCreateInfo usage_info{VK_STRUCTURE_TYPE_IMAGE_VIEW_USAGE_CREATE_INFO};
  usage_info.usage = usage;
  VkImageViewCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
  info.pNext = &usage_info;
  info.image = image;
  info.viewType = VK_IMAGE_VIEW_TYPE_2D;
  info.format = format;
  info.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, first, count, 0, 1};
  VkImageView view = VK_NULL_HANDLE;
  if (auto s = vk_check(vkCreateImageView(device, &info, nullptr, &view), "vkCreateImageView"); !s)
    return fail(s.error());
  return view;
}

}  // namespace

// The bit width of the longer side is the number of halvings down to 1, plus one. 1920 x 1080
// needs 11 bits and so has 11 levels; the 1 in the maximum gives an empty size one level.
std::uint32_t mip_levels(std::uint64_t width, std::uint64_t height) {
  return static_cast<std::uint32_t>(std::bit_width(std::max<std::uint64_t>({width, height, 1})));
}

// Adds four bytes a pixel for each level until both sides are 1. A 4 x 2 image takes 32 + 8 + 4 =
// 44 bytes. The level is added before the test, so the 1 x 1 level is counted.
std::uint64_t mip_chain_bytes(std::uint64_t width, std::uint64_t height) {
  std::uint64_t bytes = 0;
  for (;;) {
    bytes += width * height * 4;
    if (width <= 1 && height <= 1) return bytes;
    width = std::max<std::uint64_t>(width / 2, 1);
    height = std::max<std::uint64_t>(height / 2, 1);
  }
}

Result<RawTexture> VulkanContext::create_texture(std::uint32_t width, std::uint32_t height) {
  RawTexture t;
  t.width = width;
  t.height = height;
  t.mip_levels = mip_levels(width, height);
  // The image is created as UNORM but is also viewed as sRGB. The mutable-format flag permits
  // that, and the list tells the driver that these two formats are the only ones views will use.
  const VkFormat formats[] = {VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_R8G8B8A8_SRGB};
  VkImageFormatListCreateInfo list{VK_STRUCTURE_TYPE_IMAGE_FORMAT_LIST_CREATE_INFO};
  list.viewFormatCount = 2;
  list.pViewFormats = formats;
  VkImageCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
  info.pNext = &list;
  info.flags = VK_IMAGE_CREATE_MUTABLE_FORMAT_BIT;
  info.imageType = VK_IMAGE_TYPE_2D;
  info.format = VK_FORMAT_R8G8B8A8_UNORM;
  info.extent = {width, height, 1};
  info.mipLevels = t.mip_levels;
  info.arrayLayers = 1;
  info.samples = VK_SAMPLE_COUNT_1_BIT;
  info.tiling = VK_IMAGE_TILING_OPTIMAL;
  info.usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT |
               VK_IMAGE_USAGE_STORAGE_BIT;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  if (auto s = vk_check(vkCreateImage(device_, &info, nullptr, &t.image), "vkCreateImage"); !s) return fail(s.error());
  // The steps that can fail after the image exists run inside this lambda, so each of their errors
  // reaches the single cleanup below. Handles are stored in t as soon as they are made, which lets
  // that cleanup find them.
  auto made = [&]() -> Status {
    VkMemoryRequirements needs;
    vkGetImageMemoryRequirements(device_, t.image, &needs);
    auto memory = allocate(needs, false, false);
    if (!memory) return fail(memory.error());
    t.memory = *memory;
    if (auto s = vk_check(vkBindImageMemory(device_, t.image, t.memory, 0), "vkBindImageMemory"); !s) return s;
    auto view = make_view(device_, t.image, VK_FORMAT_R8G8B8A8_UNORM, 0, t.mip_levels, VK_IMAGE_USAGE_SAMPLED_BIT);
    if (!view) return fail(view.error());
    t.view = *view;
    // Each level gets a UNORM view for writing and an sRGB view for sampling. Sampling through the
    // sRGB view yields linear values, which the reduction needs for its averages.
    for (std::uint32_t level = 0; level < t.mip_levels; ++level) {
      auto storage = make_view(device_, t.image, VK_FORMAT_R8G8B8A8_UNORM, level, 1, VK_IMAGE_USAGE_STORAGE_BIT);
      if (!storage) return fail(storage.error());
      t.storage_levels.push_back(*storage);
      auto srgb = make_view(device_, t.image, VK_FORMAT_R8G8B8A8_SRGB, level, 1, VK_IMAGE_USAGE_SAMPLED_BIT);
      if (!srgb) return fail(srgb.error());
      t.srgb_levels.push_back(*srgb);
    }
    // Every level lives in the general layout: storage writes, sampling and copies.
    auto encoder = this->encoder();
    if (!encoder) return fail(encoder.error());
    VkImageMemoryBarrier b{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    b.dstAccessMask = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT | VK_ACCESS_TRANSFER_READ_BIT |
                      VK_ACCESS_TRANSFER_WRITE_BIT;
    // An undefined old layout lets the driver discard the contents, which is fine for a new image,
    // and with nothing written yet there is no source access to wait for.
    b.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    b.newLayout = VK_IMAGE_LAYOUT_GENERAL;
    b.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.image = t.image;
    b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, t.mip_levels, 0, 1};
    vkCmdPipelineBarrier(encoder->commands(), VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
                         VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0,
                         nullptr, 1, &b);
    if (auto value = submit(std::move(*encoder), false); !value) return fail(value.error());
    return {};
  }();
  if (!made) {
    destroy_texture(t);
    return fail(fmt::format("a {}x{} texture: {}", width, height, made.error()));
  }
  return t;
}

// Also accepts a half-built texture: the view lists may be short, and a null view or memory is
// skipped. Views go before the image they refer to, and the image before the memory bound to it.
void VulkanContext::destroy_texture(const RawTexture& t) {
  for (const auto* views : {&t.storage_levels, &t.srgb_levels})
    for (VkImageView v : *views) vkDestroyImageView(device_, v, nullptr);
  if (t.view != VK_NULL_HANDLE) vkDestroyImageView(device_, t.view, nullptr);
  vkDestroyImage(device_, t.image, nullptr);
  if (t.memory != VK_NULL_HANDLE) vkFreeMemory(device_, t.memory, nullptr);
}

DeviceTexture::DeviceTexture(std::shared_ptr<VulkanContext> context, RawTexture texture)
    : context_(std::move(context)), texture_(std::move(texture)) {}

// The handles go back through the context, which context_ keeps alive until this call is done.
DeviceTexture::~DeviceTexture() { context_->release_texture(std::move(texture_)); }

Result<TexturePtr> create_render_texture(VulkanContext& context, std::uint64_t width, std::uint64_t height) {
  const std::uint32_t limit = context.max_texture_dimension_2d();
  // The 64-bit sizes are compared before they are narrowed, so a width of 4,294,967,297 is refused
  // here and does not become 1 in the cast below.
  if (width > limit || height > limit)
    return fail(fmt::format("{}x{} exceeds the {} px texture limit", width, height, limit));
  if (width == 0 || height == 0) return fail(fmt::format("a {}x{} texture has no pixels", width, height));
  auto texture = context.acquire_texture(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
  if (!texture) return fail(texture.error());
  return std::make_shared<const DeviceTexture>(context.handle(), std::move(*texture));
}

Result<TexturePtr> texture_from_rgba(VulkanContext& context, std::uint32_t width, std::uint32_t height,
                                     std::span<const std::uint8_t> rgba) {
  // Widening the width first makes the whole product 64-bit.
  const std::uint64_t bytes = std::uint64_t{width} * height * 4;
  if (rgba.size() != bytes) return fail(fmt::format("{}x{} of RGBA is not {} bytes", width, height, rgba.size()));
  auto texture = create_render_texture(context, width, height);
  if (!texture) return fail(texture.error());
  auto staging = context.acquire_buffer(bytes, kMapWrite);
  if (!staging) return fail(staging.error());
  // The image uses optimal tiling, whose memory layout the host cannot address, so the bytes
  // travel through a mapped buffer and a device copy.
  std::memcpy((*staging)->mapped(), rgba.data(), bytes);
  auto encoder = context.encoder();
  if (!encoder) return fail(encoder.error());
  encoder->barrier();
  // The zeroed row length and image height mean tightly packed rows, which matches the byte count
  // checked above.
  VkBufferImageCopy region{};
  region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  region.imageExtent = {width, height, 1};
  vkCmdCopyBufferToImage(encoder->commands(), (*staging)->handle(), (*texture)->raw().image, VK_IMAGE_LAYOUT_GENERAL,
                         1, &region);
  // The copy has only been recorded at this point, so the encoder takes over the staging buffer;
  // dropping it here would give it up before the device has read it.
  encoder->keep(std::move(*staging));
  if (auto s = reduce_for_viewport(context, *encoder, **texture); !s) return fail(s.error());
  if (auto value = context.submit(std::move(*encoder)); !value) return fail(value.error());
  return texture;
}

Result<TexturePtr> texture_from_image(VulkanContext& context, const GpuImage& image) {
  auto texture = create_render_texture(context, image.width(), image.height());
  if (!texture) return fail(texture.error());
  auto encoder = context.encoder();
  if (!encoder) return fail(encoder.error());
  const SizeParams params{static_cast<std::uint32_t>(image.width()), static_cast<std::uint32_t>(image.height())};
  // The pass writes level 0 through its UNORM view, so the values are stored without an sRGB
  // conversion by the hardware.
  const Bind bindings[] = {Bind::image(image), Bind::storage_image((*texture)->raw().storage_levels[0]),
                           Bind::uniform(params)};
  const auto [gx, gy] = tiles_8x8(image.width(), image.height());
  if (auto s = context.encode_pass(*encoder, context.pipeline(Kernel::QuantiseToTexture, image.precision()), bindings,
                                   {gx, gy}, "quantise to texture");
      !s)
    return fail(s.error());
  if (auto s = reduce_for_viewport(context, *encoder, **texture); !s) return fail(s.error());
  if (auto value = context.submit(std::move(*encoder)); !value) return fail(value.error());
  return texture;
}

// Only records; the caller submits. Each level is read from the one just written, so the passes
// have to run in ascending order. A 5 x 3 texture takes two passes, 5 x 3 to 2 x 1 and then 2 x 1
// to 1 x 1, and a texture with one level takes none.
Status reduce_for_viewport(VulkanContext& context, Encoder& encoder, const DeviceTexture& texture) {
  const RawTexture& t = texture.raw();
  for (std::uint32_t level = 1; level < t.mip_levels; ++level) {
    const ReduceParams params{level_side(t.width, level), level_side(t.height, level), level_side(t.width, level - 1),
                              level_side(t.height, level - 1)};
    const Bind bindings[] = {Bind::sampled_image(t.srgb_levels[level - 1]),
                             Bind::storage_image(t.storage_levels[level]), Bind::uniform(params)};
    const auto [gx, gy] = tiles_8x8(params.dst_w, params.dst_h);
    if (auto s = context.encode_pass(encoder, context.pipeline(Kernel::ReduceForViewport), bindings, {gx, gy},
                                     "reduce for the viewport");
        !s)
      return s;
  }
  return {};
}

Result<std::vector<std::uint8_t>> read_texture_level(VulkanContext& context, const DeviceTexture& texture,
                                                     std::uint32_t level) {
  const RawTexture& t = texture.raw();
  TALVANE_ASSERT(level < t.mip_levels, "a texture level read is one of its levels");
  const std::uint32_t w = level_side(t.width, level), h = level_side(t.height, level);
  std::vector<std::uint8_t> out(std::size_t{w} * h * 4);
  // The first callback records the copy into the staging buffer and the second receives the mapped
  // bytes. Both capture the locals by reference, so they must have run by the time read_back
  // returns.
  auto done = read_back(
      context, out.size(),
      [&](Encoder& encoder, const DeviceBuffer& staging) {
        VkBufferImageCopy region{};
        region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, level, 0, 1};
        region.imageExtent = {w, h, 1};
        vkCmdCopyImageToBuffer(encoder.commands(), t.image, VK_IMAGE_LAYOUT_GENERAL, staging.handle(), 1, &region);
      },
      [&](const std::byte* mapped) { std::memcpy(out.data(), mapped, out.size()); });
  if (!done) return fail(done.error());
  return out;
}

}  // namespace talvane::gpu
