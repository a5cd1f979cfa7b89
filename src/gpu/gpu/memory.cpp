// Device memory: buffers and textures from the context's pools, and the retirement of
// device objects that the device may still be using.
#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "gpu/context.hpp"
#include "util/assert.hpp"

namespace talvane::gpu {

namespace {

// Any one of these bits makes create_buffer choose host-visible memory and map it, so uniform
// buffers are mapped just like staging buffers.
constexpr std::uint32_t kHostVisible = kMapRead | kMapWrite | kUniform;

// The map flags imply a transfer direction: a buffer the host writes is copied from, and one the
// host reads is copied into. kMapWrite alone thus gives a transfer source.
VkBufferUsageFlags vk_usage(std::uint32_t usage) {
  VkBufferUsageFlags flags = 0;
  if (usage & kStorage) flags |= VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
  if (usage & kUniform) flags |= VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT;
  if (usage & (kCopySource | kMapWrite)) flags |= VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
  if (usage & (kCopyDestination | kMapRead)) flags |= VK_BUFFER_USAGE_TRANSFER_DST_BIT;
  return flags;
}

}  // namespace

DeviceBuffer::DeviceBuffer(std::shared_ptr<VulkanContext> context, RawBuffer raw)
    : context_(std::move(context)), raw_(raw) {}

// Hands the buffer back to the pool instead of destroying it. The body runs before context_ is
// released, so the context is still there to take it.
DeviceBuffer::~DeviceBuffer() { context_->release_buffer(raw_); }

// Returns the first allowed type with both the required and the preferred flags, else the first
// with the required ones, else nothing. If type 1 has only the required flags and type 2 has both,
// type 1 becomes the fallback but type 2 is returned.
std::optional<std::uint32_t> VulkanContext::memory_type(std::uint32_t allowed, VkMemoryPropertyFlags required,
                                                        VkMemoryPropertyFlags preferred) const {
  std::optional<std::uint32_t> fallback;
  for (std::uint32_t i = 0; i < memory_.memoryTypeCount; ++i) {
    // Bit i of the mask says whether the resource may live in memory type i.
    if (!(allowed & (1u << i))) continue;
    const VkMemoryPropertyFlags flags = memory_.memoryTypes[i].propertyFlags;
    if ((flags & required) != required) continue;
    if ((flags & preferred) == preferred) return i;
    if (!fallback) fallback = i;
  }
  return fallback;
}

// Makes one allocation for one resource, which callers bind at offset 0; volumes use it as well as
// buffers. Host-visible memory must also be coherent, so mapped writes and reads need no flush or
// invalidate. Cached memory is only preferred, for buffers the host reads back, and device-local
// memory only for those it never maps.
Result<VkDeviceMemory> VulkanContext::allocate(const VkMemoryRequirements& needs, bool host_visible, bool host_read) {
  const VkMemoryPropertyFlags required =
      host_visible ? VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT : 0;
  const VkMemoryPropertyFlags preferred = !host_visible ? VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT
                                          : host_read   ? VK_MEMORY_PROPERTY_HOST_CACHED_BIT
                                                        : 0;
  const auto type = memory_type(needs.memoryTypeBits, required, preferred);
  if (!type) return fail("no memory type for the buffer");
  VkMemoryAllocateInfo info{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
  info.allocationSize = needs.size;
  info.memoryTypeIndex = *type;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  if (auto s = vk_check(vkAllocateMemory(device_, &info, nullptr, &memory), "vkAllocateMemory"); !s)
    return fail(s.error());
  return memory;
}

// The record keeps the size asked for, not the rounded one, because acquire and release use it as
// the pool key. An empty request still gets a 4-byte buffer but is filed under 0.
Result<RawBuffer> VulkanContext::create_buffer(std::uint64_t size, std::uint32_t usage) {
  RawBuffer raw{.size = size, .usage = usage};
  VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
  info.size = std::max<std::uint64_t>(size, 4);  // Vulkan has no empty buffers
  info.usage = vk_usage(usage);
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  if (auto s = vk_check(vkCreateBuffer(device_, &info, nullptr, &raw.buffer), "vkCreateBuffer"); !s)
    return fail(s.error());
  VkMemoryRequirements needs;
  vkGetBufferMemoryRequirements(device_, raw.buffer, &needs);
  const bool host_visible = (usage & kHostVisible) != 0;
  auto memory = allocate(needs, host_visible, (usage & kMapRead) != 0);
  if (!memory) {
    // There is no memory to free yet, so destroy_buffer is not used here.
    vkDestroyBuffer(device_, raw.buffer, nullptr);
    return fail(fmt::format("a buffer of {} bytes: {}", size, memory.error()));
  }
  raw.memory = *memory;
  Status bound = vk_check(vkBindBufferMemory(device_, raw.buffer, raw.memory, 0), "vkBindBufferMemory");
  void* mapped = nullptr;
  // Mapped once and left mapped for the buffer's whole life, including its time in the pool.
  if (bound && host_visible) bound = vk_check(vkMapMemory(device_, raw.memory, 0, VK_WHOLE_SIZE, 0, &mapped), "vkMapMemory");
  if (!bound) {
    destroy_buffer(raw);
    return fail(bound.error());
  }
  // Stays null for a buffer the host cannot see.
  raw.mapped = static_cast<std::byte*>(mapped);
  return raw;
}

// Acts at once, so the device must be done with the buffer; release_buffer goes through retire for
// that reason.
void VulkanContext::destroy_buffer(const RawBuffer& raw) {
  vkDestroyBuffer(device_, raw.buffer, nullptr);
  vkFreeMemory(device_, raw.memory, nullptr);  // unmaps too
}

// Reuse needs an exact match of size and usage, and a reused buffer keeps its old contents, so
// callers must write what they later read.
Result<std::unique_ptr<DeviceBuffer>> VulkanContext::acquire_buffer(std::uint64_t size, std::uint32_t usage) {
  collect_retired();
  // Read before the lock is taken. The value can only fall behind the device, which at worst
  // passes over a buffer that has just become idle.
  const std::uint64_t done = completed();
  std::optional<RawBuffer> idle;
  {
    std::lock_guard lock(buffer_mutex_);
    idle = buffer_pool_.take({size, usage}, [done](const RawBuffer& b) { return b.stamp <= done; });
  }
  if (idle) {
    stats_.pool_hits.fetch_add(1, std::memory_order_relaxed);
    stats_.pool_idle_bytes.fetch_sub(size, std::memory_order_relaxed);
    return std::make_unique<DeviceBuffer>(handle(), *idle);
  }
  stats_.pool_misses.fetch_add(1, std::memory_order_relaxed);
  stats_.pool_miss_bytes.fetch_add(size, std::memory_order_relaxed);
  auto raw = create_buffer(size, usage);
  if (!raw) return fail(raw.error());
  return std::make_unique<DeviceBuffer>(handle(), *raw);
}

// Stamps the buffer with the latest submitted value, and acquire_buffer will not hand it out until
// the device has reached that value. What the pool does not keep is retired under its own stamp.
void VulkanContext::release_buffer(RawBuffer raw) {
  raw.stamp = submitted();
  std::vector<RawBuffer> dropped;
  // Only collects, so that retiring and destroying happen after the lock is released.
  const auto drop = [&](RawBuffer b) { dropped.push_back(b); };
  bool kept = false;
  std::uint64_t evicted = 0;
  {
    std::lock_guard lock(buffer_mutex_);
    kept = buffer_pool_.put({raw.size, raw.usage}, raw, kBuffersPerKey, drop);
    evicted = buffer_pool_.trim(kPoolBytes, drop);
  }
  // Added before the evicted bytes are taken off, since the trim may have evicted the very buffer
  // just put in.
  if (kept) stats_.pool_idle_bytes.fetch_add(raw.size, std::memory_order_relaxed);
  stats_.pool_idle_bytes.fetch_sub(evicted, std::memory_order_relaxed);
  for (const RawBuffer& b : dropped) retire(b.stamp, [this, b] { destroy_buffer(b); });
}

// Takes over the staging buffer and hands it to the encoder, so it cannot be reused before the
// copy is submitted. Vulkan does not allow a copy of zero bytes, hence the early return.
Status VulkanContext::write_buffer(VkBuffer destination, std::unique_ptr<DeviceBuffer> staging, std::uint64_t bytes) {
  if (bytes == 0) return {};
  auto encoder = this->encoder();
  if (!encoder) return fail(encoder.error());
  encoder->barrier();
  const VkBufferCopy region{0, 0, bytes};
  vkCmdCopyBuffer(encoder->commands(), staging->handle(), destination, 1, &region);
  encoder->keep(std::move(staging));
  if (auto value = submit(std::move(*encoder), false); !value) return fail(value.error());
  return {};
}

// Builds a named buffer on first request and returns the same one afterwards; contents is not
// called again, so a name must stand for one set of bytes. The lock is held throughout, so two
// threads asking for the same new name do not both build it.
Result<Bind> VulkanContext::constant_buffer(std::string_view name,
                                            const std::function<std::vector<std::byte>()>& contents) {
  std::lock_guard lock(constants_mutex_);
  if (auto it = constants_.find(std::string(name)); it != constants_.end())
    return Bind::whole(it->second.buffer, it->second.size);
  const std::vector<std::byte> bytes = contents();
  auto staging = acquire_buffer(bytes.size(), kMapWrite);
  if (!staging) return fail(staging.error());
  std::memcpy((*staging)->mapped(), bytes.data(), bytes.size());
  // Kept as a raw buffer outside the pool. A DeviceBuffer holds a shared pointer to its context,
  // and one stored in the context would keep it alive for ever.
  auto raw = create_buffer(bytes.size(), kStorage | kCopyDestination);
  if (!raw) return fail(raw.error());
  if (auto s = write_buffer(raw->buffer, std::move(*staging), bytes.size()); !s) {
    destroy_buffer(*raw);  // never submitted
    return fail(s.error());
  }
  // Stored only once the write has been submitted, so a failed attempt leaves no entry and the
  // next call tries again.
  constants_.emplace(std::string(name), *raw);
  return Bind::whole(raw->buffer, raw->size);
}

// Follows acquire_buffer, but the key is the width and height, and the statistics count the bytes
// of the whole mip chain.
Result<RawTexture> VulkanContext::acquire_texture(std::uint32_t width, std::uint32_t height) {
  collect_retired();
  const std::uint64_t done = completed();
  const std::uint64_t cost = mip_chain_bytes(width, height);
  std::optional<RawTexture> idle;
  {
    std::lock_guard lock(texture_mutex_);
    idle = texture_pool_.take({width, height}, [done](const RawTexture& t) { return t.stamp <= done; });
  }
  if (idle) {
    stats_.pool_hits.fetch_add(1, std::memory_order_relaxed);
    stats_.pool_idle_bytes.fetch_sub(cost, std::memory_order_relaxed);
    return std::move(*idle);
  }
  stats_.pool_misses.fetch_add(1, std::memory_order_relaxed);
  stats_.pool_miss_bytes.fetch_add(cost, std::memory_order_relaxed);
  return create_texture(width, height);
}

void VulkanContext::release_texture(RawTexture texture) {
  texture.stamp = submitted();
  // The cost and the key are taken first, because the texture is moved into the pool below.
  const std::uint64_t cost = mip_chain_bytes(texture.width, texture.height);
  const TextureKey key{texture.width, texture.height};
  std::vector<RawTexture> dropped;
  const auto drop = [&](RawTexture t) { dropped.push_back(std::move(t)); };
  bool kept = false;
  std::uint64_t evicted = 0;
  {
    std::lock_guard lock(texture_mutex_);
    kept = texture_pool_.put(key, std::move(texture), kTexturesPerKey, drop);
    evicted = texture_pool_.trim(kPoolBytes, drop);
  }
  if (kept) stats_.pool_idle_bytes.fetch_add(cost, std::memory_order_relaxed);
  stats_.pool_idle_bytes.fetch_sub(evicted, std::memory_order_relaxed);
  for (RawTexture& t : dropped) {
    // Copied out before the call: the arguments may be evaluated in either order, and the capture
    // moves t.
    const std::uint64_t stamp = t.stamp;
    retire(stamp, [this, t = std::move(t)] { destroy_texture(t); });
  }
}

// A failed query reports 0, so work that has been submitted counts as unfinished and nothing it
// uses is reused or destroyed early.
std::uint64_t VulkanContext::completed() const {
  std::uint64_t value = 0;
  if (vkGetSemaphoreCounterValue(device_, timeline_, &value) != VK_SUCCESS) return 0;
  return value;
}

// Blocks without a time limit until the timeline reaches the value, so it must belong to work that
// has been or will be submitted.
Status VulkanContext::wait(std::uint64_t value) {
  VkSemaphoreWaitInfo info{VK_STRUCTURE_TYPE_SEMAPHORE_WAIT_INFO};
  info.semaphoreCount = 1;
  info.pSemaphores = &timeline_;
  info.pValues = &value;
  const VkResult r = vkWaitSemaphores(device_, &info, UINT64_MAX);
  if (r != VK_SUCCESS) return fail(fmt::format("\ngpu poll: {}", vk_result_name(r)));
  return {};
}

// Runs the callback at once on the calling thread if the device has passed the stamp, and
// otherwise queues it for collect_retired.
void VulkanContext::retire(std::uint64_t stamp, std::function<void()> destroy) {
  if (stamp <= completed()) {
    destroy();
    return;
  }
  std::lock_guard lock(retired_mutex_);
  retired_.push_back({stamp, std::move(destroy)});
}

void VulkanContext::collect_retired() {
  std::vector<Retired> due;
  {
    std::lock_guard lock(retired_mutex_);
    // Saves the semaphore query when nothing is waiting.
    if (retired_.empty()) return;
    const std::uint64_t done = completed();
    // Moves the entries still in use to the front. With 7 completed and stamps 5, 9 and 7, the
    // entry for 9 stays and those for 5 and 7 are due. The order within each group is not kept.
    auto split = std::partition(retired_.begin(), retired_.end(), [done](const Retired& r) { return r.stamp > done; });
    due.assign(std::make_move_iterator(split), std::make_move_iterator(retired_.end()));
    retired_.erase(split, retired_.end());
  }
  // Runs after the lock is released, so other threads can retire objects while these are
  // destroyed.
  for (Retired& r : due) r.destroy();
}

}  // namespace talvane::gpu
