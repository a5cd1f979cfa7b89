// Recording and submitting work: encoders, the one pass routine, sync mode's timing and
// the frame timestamps of each thread.
#include <chrono>

#include <fmt/format.h>

#include "gpu/context.hpp"
#include "gpu/image.hpp"
#include "util/assert.hpp"

namespace talvane::gpu {

namespace {

// Records compute passes into command buffers, submits them to one queue and measures how long
// they take. An encoder borrows a command slot, passes are recorded into it, and submission
// signals the next value of a timeline semaphore. That value stamps the slot, which is taken up
// again only once the device has reached it. Timestamps are kept per thread: between beginning and
// ending a frame, each pass recorded on that thread takes a pair of queries from its pool, and the
// ended frame becomes an object that can be polled for the results.
constexpr std::uint32_t kFrameQueries = 256;

// The count is clamped at zero before the cast, since a negative value would turn into a huge
// unsigned one.
std::uint64_t micros_since(std::chrono::steady_clock::time_point start) {
  const auto d = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  return d.count() < 0 ? 0 : static_cast<std::uint64_t>(d.count());
}

}  // namespace

// The device's timestamps of one run: readable once the device has reached the last
// submission made while the run was timed.
class FrameTiming final : public film_simulation::FrameTimestamps {
 public:
  FrameTiming(std::shared_ptr<VulkanContext> context, std::vector<std::string> labels, VkQueryPool queries,
              std::uint32_t used, std::uint64_t stamp)
      : context_(std::move(context)), labels_(std::move(labels)), queries_(queries), used_(used), stamp_(stamp) {}
  // The pool is retired under the stamp instead of destroyed here, because the device may still be
  // writing to it if the timing is dropped early.
  ~FrameTiming() override { context_->destroy_queries(stamp_, queries_); }

  // Meant for polling: it never blocks, and returns nothing until the device has reached the
  // stamp. The summary is handed out once, and later calls return nothing again.
  std::optional<film_simulation::TimestampSummary> read() override {
    if (delivered_ || context_->completed() < stamp_) return std::nullopt;
    std::vector<std::uint64_t> ticks(used_);
    // Without the wait flag the call reports not ready if a query has no result yet. That leaves
    // delivered_ false, so a later read can try again.
    const VkResult r = vkGetQueryPoolResults(context_->device_, queries_, 0, used_, used_ * sizeof(std::uint64_t),
                                             ticks.data(), sizeof(std::uint64_t), VK_QUERY_RESULT_64_BIT);
    if (r != VK_SUCCESS) return std::nullopt;
    // A queue may support fewer than 64 timestamp bits, so the ticks are masked before differences
    // are taken from them.
    for (std::uint64_t& t : ticks) t &= context_->timestamp_mask_;
    delivered_ = true;
    return summarise_timestamps(ticks, labels_, context_->timestamp_period_, per_pass, per_label);
  }

 private:
  std::shared_ptr<VulkanContext> context_;
  std::vector<std::string> labels_;
  VkQueryPool queries_;
  // Counts queries, not passes: three timed passes give six queries and three labels.
  std::uint32_t used_;
  std::uint64_t stamp_;
  bool delivered_ = false;
};

Bind Bind::image(const GpuImage& image) { return whole(buffer_of(image)); }

// The source's pool is set to null, so its destructor does not return a slot that now belongs to
// this encoder.
Encoder::Encoder(Encoder&& other) noexcept
    : context_(other.context_),
      pool_(std::exchange(other.pool_, VK_NULL_HANDLE)),
      commands_(std::exchange(other.commands_, VK_NULL_HANDLE)),
      buffers_(std::move(other.buffers_)),
      objects_(std::move(other.objects_)) {}

// An encoder dropped without being submitted gives its slot back with stamp 0. The device never
// saw its commands, so the slot is free for the next encoder at once. After a submission pool_ is
// null and nothing is returned twice.
Encoder::~Encoder() {
  if (pool_ != VK_NULL_HANDLE) context_->return_command_slot({pool_, commands_, 0});
}

// A memory barrier over all buffers, not tied to one resource. It orders everything earlier on the
// queue, including previous submissions, before what follows. Submissions here wait on no
// semaphore, so a pass that reads the output of an earlier submission relies on this barrier.
void Encoder::barrier() const {
  VkMemoryBarrier b{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
  b.srcAccessMask = VK_ACCESS_SHADER_WRITE_BIT | VK_ACCESS_TRANSFER_WRITE_BIT | VK_ACCESS_HOST_WRITE_BIT;
  b.dstAccessMask = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT | VK_ACCESS_TRANSFER_READ_BIT |
                    VK_ACCESS_TRANSFER_WRITE_BIT | VK_ACCESS_HOST_READ_BIT;
  const VkPipelineStageFlags stages =
      VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT | VK_PIPELINE_STAGE_HOST_BIT;
  vkCmdPipelineBarrier(commands_, stages, stages, 0, 1, &b, 0, nullptr, 0, nullptr);
}

void VulkanContext::return_command_slot(CommandSlot slot) {
  std::lock_guard lock(command_mutex_);
  command_slots_.push_back(slot);
}

Result<Encoder> VulkanContext::encoder() {
  collect_retired();
  // Read once, before the lock. An outdated value can only pass over a slot that has just
  // finished, never hand out one still in use.
  const std::uint64_t done = completed();
  std::optional<CommandSlot> slot;
  {
    std::lock_guard lock(command_mutex_);
    for (auto it = command_slots_.begin(); it != command_slots_.end(); ++it) {
      // With 7 reached, a slot stamped 8 is skipped, while one stamped 7 or 0 is taken.
      if (it->stamp > done) continue;
      slot = *it;
      command_slots_.erase(it);
      break;
    }
  }
  if (slot) {
    // Resetting the pool also resets its command buffer, so the buffer can be begun again. The
    // slot has already left the list, so on failure its pool must be destroyed here.
    if (auto s = vk_check(vkResetCommandPool(device_, slot->pool, 0), "vkResetCommandPool"); !s) {
      vkDestroyCommandPool(device_, slot->pool, nullptr);
      return fail(s.error());
    }
  } else {
    slot.emplace();
    VkCommandPoolCreateInfo pool_info{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    pool_info.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
    pool_info.queueFamilyIndex = queue_family_;
    if (auto s = vk_check(vkCreateCommandPool(device_, &pool_info, nullptr, &slot->pool), "vkCreateCommandPool"); !s)
      return fail(s.error());
    VkCommandBufferAllocateInfo alloc{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    alloc.commandPool = slot->pool;
    alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    alloc.commandBufferCount = 1;
    if (auto s = vk_check(vkAllocateCommandBuffers(device_, &alloc, &slot->commands), "vkAllocateCommandBuffers");
        !s) {
      // No encoder owns the pool yet, so it has to be destroyed by hand.
      vkDestroyCommandPool(device_, slot->pool, nullptr);
      return fail(s.error());
    }
  }
  // From here the encoder owns the slot, and if beginning the buffer fails its destructor puts the
  // slot back.
  Encoder encoder(this, slot->pool, slot->commands);
  VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  if (auto s = vk_check(vkBeginCommandBuffer(encoder.commands_, &begin), "vkBeginCommandBuffer"); !s)
    return fail(s.error());
  return encoder;
}

Result<std::uint64_t> VulkanContext::submit(Encoder&& encoder, bool compute) {
  TALVANE_ASSERT(encoder.context_ == this && encoder.pool_ != VK_NULL_HANDLE, "an encoder is submitted once, to its own context");
  if (auto s = vk_check(vkEndCommandBuffer(encoder.commands_), "vkEndCommandBuffer"); !s) return fail(s.error());
  std::uint64_t value = 0;
  {
    // Choosing the value, submitting and publishing it form one step under the lock. Vulkan
    // requires access to a queue to be serialised, and a timeline semaphore's values must rise in
    // submission order. After 41 the next submission signals 42; if it fails, 41 stays published
    // and 42 is used by the next attempt.
    std::lock_guard lock(queue_mutex_);
    value = submitted_.load(std::memory_order_relaxed) + 1;
    VkTimelineSemaphoreSubmitInfo timeline{VK_STRUCTURE_TYPE_TIMELINE_SEMAPHORE_SUBMIT_INFO};
    timeline.signalSemaphoreValueCount = 1;
    timeline.pSignalSemaphoreValues = &value;
    VkSubmitInfo info{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    info.pNext = &timeline;
    info.commandBufferCount = 1;
    info.pCommandBuffers = &encoder.commands_;
    info.signalSemaphoreCount = 1;
    info.pSignalSemaphores = &timeline_;
    if (auto s = vk_check(vkQueueSubmit(queue_, 1, &info, VK_NULL_HANDLE), "vkQueueSubmit"); !s)
      return fail(s.error());
    submitted_.store(value, std::memory_order_release);
  }
  // Taking the pool out of the encoder keeps its destructor from returning the slot a second time
  // with stamp 0, which would let it be reset while the device runs it.
  return_command_slot({std::exchange(encoder.pool_, VK_NULL_HANDLE), encoder.commands_, value});
  // What the work uses goes back stamped with this submission or a later one.
  encoder.buffers_.clear();
  encoder.objects_.clear();
  // Counts submissions, so an encoder holding five passes adds one.
  if (compute) stats_.dispatches.fetch_add(1, std::memory_order_relaxed);
  return value;
}

// Turns each binding into a descriptor write, then records a barrier, the bindings and the
// dispatch. Nothing runs until the encoder is submitted, so several passes can share one encoder.
Status VulkanContext::encode_pass(Encoder& encoder, const Pipeline& pipeline, std::span<const Bind> bindings,
                                  std::pair<std::uint32_t, std::uint32_t> groups, std::string_view label) {
  TALVANE_ASSERT(bindings.size() == pipeline.slots.size(), "a pass binds every slot of its kernel");
  const std::size_t n = bindings.size();
  std::vector<VkWriteDescriptorSet> writes(n, VkWriteDescriptorSet{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET});
  // Sized up front because the writes point into these arrays; growing them in the loop would move
  // the elements and leave those pointers dangling.
  std::vector<VkDescriptorBufferInfo> buffers(n);
  std::vector<VkDescriptorImageInfo> images(n);
  for (std::size_t i = 0; i < n; ++i) {
    const Bind& b = bindings[i];
    const Slot slot = pipeline.slots[i];
    VkWriteDescriptorSet& w = writes[i];
    // The position in the span is the binding number, so callers must list bindings in the order
    // of the kernel's slots.
    w.dstBinding = static_cast<std::uint32_t>(i);
    w.descriptorCount = 1;
    switch (slot) {
      case Slot::Storage:
        TALVANE_ASSERT(b.kind == Bind::Kind::Buffer, "a storage slot is bound to a buffer");
        // An error rather than an assertion, since the size follows from the picture and the limit
        // from the device.
        if (b.size > max_storage_range_)
          return fail(fmt::format("{}: a buffer of {} bytes exceeds the device's {} byte storage binding", label,
                                  b.size, max_storage_range_));
        buffers[i] = {b.buffer, 0, VK_WHOLE_SIZE};
        w.descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
        w.pBufferInfo = &buffers[i];
        break;
      case Slot::Uniform: {
        TALVANE_ASSERT(b.kind == Bind::Kind::Params, "a uniform slot is bound to the pass's parameters");
        TALVANE_ASSERT(b.params.size() <= max_uniform_range_, "a kernel's parameters fit one uniform buffer");
        // The block's size is rounded up to a multiple of 16 bytes: 20 becomes 32, and 48 stays
        // 48.
        auto block = acquire_buffer((b.params.size() + 15) / 16 * 16, kUniform);
        if (!block) return fail(fmt::format("{}: {}", label, block.error()));
        std::memcpy((*block)->mapped(), b.params.data(), b.params.size());
        buffers[i] = {(*block)->handle(), 0, VK_WHOLE_SIZE};
        // The encoder holds the block until submission, because the device reads the parameters
        // only when the pass runs.
        encoder.keep(std::move(*block));
        w.descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
        w.pBufferInfo = &buffers[i];
        break;
      }
      case Slot::StorageImage:
      case Slot::SampledImage:
        TALVANE_ASSERT(b.kind == (slot == Slot::StorageImage ? Bind::Kind::StorageImage : Bind::Kind::SampledImage),
                       "an image slot is bound to a view of its kind");
        images[i] = {VK_NULL_HANDLE, b.view, VK_IMAGE_LAYOUT_GENERAL};
        w.descriptorType = slot == Slot::StorageImage ? VK_DESCRIPTOR_TYPE_STORAGE_IMAGE : VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
        w.pImageInfo = &images[i];
        break;
      case Slot::Sampler:
        TALVANE_ASSERT(b.kind == Bind::Kind::Sampler, "a sampler slot is bound to a sampler");
        images[i] = {b.sampler, VK_NULL_HANDLE, VK_IMAGE_LAYOUT_UNDEFINED};
        w.descriptorType = VK_DESCRIPTOR_TYPE_SAMPLER;
        w.pImageInfo = &images[i];
        break;
    }
  }
  // Queries are reserved after the last point that can fail. A pass that returned early with a
  // reserved pair would leave it unwritten, and the whole frame's results would then never become
  // ready.
  const auto queries = frame_queries(label);
  const VkCommandBuffer cb = encoder.commands();
  // Placed before each pass, so it can read what earlier ones wrote; this pass's own writes are
  // covered by the barrier of the next.
  encoder.barrier();
  if (queries) vkCmdWriteTimestamp(cb, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, queries->first, queries->second);
  vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline.pipeline);
  // Push descriptors are stored in the command buffer itself, so no descriptor set has to be
  // allocated or kept alive, and the arrays above may go when this function returns.
  push_descriptors_(cb, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline.layout, 0, static_cast<std::uint32_t>(n),
                    writes.data());
  vkCmdDispatch(cb, groups.first, groups.second, 1);
  if (queries) vkCmdWriteTimestamp(cb, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, queries->first, queries->second + 1);
  return {};
}

// One pass in its own submission. It returns without waiting for the device unless kernel timing
// is on.
Status VulkanContext::dispatch(const Pipeline& pipeline, std::span<const Bind> bindings,
                               std::pair<std::uint32_t, std::uint32_t> groups, std::string_view label) {
  auto encoder = this->encoder();
  if (!encoder) return fail(encoder.error());
  if (auto s = encode_pass(*encoder, pipeline, bindings, groups, label); !s) return s;
  auto value = submit(std::move(*encoder));
  if (!value) return fail(value.error());
  if (timing_) {
    // The clock starts after the submit call has returned, so the recorded time is that of the
    // wait and leaves out the recording.
    const auto start = std::chrono::steady_clock::now();
    if (auto s = wait(*value); !s) return s;
    timing_->add(label, micros_since(start));
  }
  return {};
}

void VulkanContext::reset_statistics() {
  if (timing_) timing_->clear();
  stats_.reset();
}

std::optional<std::string> VulkanContext::kernel_report() const {
  if (!timing_) return std::nullopt;
  return timing_->report();
}

void VulkanContext::begin_frame_timestamps() {
  if (!timestamps_) return;
  VkQueryPoolCreateInfo info{VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO};
  info.queryType = VK_QUERY_TYPE_TIMESTAMP;
  info.queryCount = kFrameQueries;
  VkQueryPool queries = VK_NULL_HANDLE;
  if (vkCreateQueryPool(device_, &info, nullptr, &queries) != VK_SUCCESS) return;
  // Queries must be reset before they are written; doing it from the host needs no command buffer.
  vkResetQueryPool(device_, queries, 0, kFrameQueries);
  FrameRecord previous;
  {
    std::lock_guard lock(frames_mutex_);
    // A frame begun twice on one thread without an end replaces the first record. Its pool is
    // retired under the latest submission, as passes already submitted may still write to it.
    previous = std::exchange(frames_[std::this_thread::get_id()], FrameRecord{.queries = queries});
  }
  if (previous.queries != VK_NULL_HANDLE) destroy_queries(submitted(), previous.queries);
}

std::optional<std::pair<VkQueryPool, std::uint32_t>> VulkanContext::frame_queries(std::string_view label) {
  if (!timestamps_) return std::nullopt;
  std::lock_guard lock(frames_mutex_);
  auto it = frames_.find(std::this_thread::get_id());
  if (it == frames_.end()) return std::nullopt;
  FrameRecord& record = it->second;
  // The 256 queries hold 128 passes. A 129th gets no pair and marks the record as overflowed, and
  // ending the frame then yields no timing instead of a partial one.
  if (record.next + 2 > kFrameQueries) {
    record.overflowed = true;
    return std::nullopt;
  }
  const std::uint32_t first = record.next;
  record.next += 2;
  record.labels.emplace_back(label);
  return std::pair{record.queries, first};
}

std::unique_ptr<film_simulation::FrameTimestamps> VulkanContext::end_frame_timestamps() {
  if (!timestamps_) return nullptr;
  FrameRecord record;
  {
    std::lock_guard lock(frames_mutex_);
    auto it = frames_.find(std::this_thread::get_id());
    if (it == frames_.end()) return nullptr;
    record = std::move(it->second);
    frames_.erase(it);
  }
  // Taken after this thread's last pass, so it covers each submission the thread made during the
  // frame; it may also include later ones from other threads.
  const std::uint64_t stamp = submitted();
  if (record.next == 0 || record.overflowed) {
    destroy_queries(stamp, record.queries);
    return nullptr;
  }
  return std::make_unique<FrameTiming>(handle(), std::move(record.labels), record.queries, record.next, stamp);
}

// The callback keeps a plain pointer to the context, so it has to run while the context and its
// device still exist.
void VulkanContext::destroy_queries(std::uint64_t stamp, VkQueryPool pool) {
  retire(stamp, [this, pool] { vkDestroyQueryPool(device_, pool, nullptr); });
}

}  // namespace talvane::gpu
