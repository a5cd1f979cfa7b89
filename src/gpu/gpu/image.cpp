/*
 * Moves frames and raw buffers between host memory and the device, and runs single passes that
 * write a new image. Uploads fill a mapped staging buffer and pass it to the context for copying.
 * Downloads and buffer reads all go through read_back, which waits for the device, records a copy,
 * waits again and lets a callback read the mapped bytes. Large host copies and half-float
 * conversions are split over threads by in_chunks. Both directions add to the context's shared
 * transfer counters. Padding to 4 bytes is added in image_bytes and upload_storage, and code
 * handling elements has to leave it out.
 */
#include "gpu/image.hpp"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>

#include <fmt/format.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include "util/assert.hpp"
#include "util/half.hpp"

namespace talvane::gpu {

namespace {

using Clock = std::chrono::steady_clock;

// A negative duration would become a huge number in the unsigned cast, so it counts as 0.
std::uint64_t micros_since(Clock::time_point start) {
  const auto d = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
  return d.count() < 0 ? 0 : static_cast<std::uint64_t>(d.count());
}

// Calls `part(begin, end)` over 0 … n: at once below 1,048,576 elements, else in as many
// equal chunks as the thread pool has threads, in parallel.
void in_chunks(std::size_t n, const std::function<void(std::size_t, std::size_t)>& part) {
  constexpr std::size_t kParallelFrom = 1'048'576;
  if (n < kParallelFrom) {
    part(0, n);
    return;
  }
  const std::size_t threads = std::max(1, tbb::this_task_arena::max_concurrency());
  // Rounded up so that the chunks cover all of n. For n = 1,048,577 and 8 threads a chunk is
  // 131,073 elements, and the last one gets the remaining 131,066.
  const std::size_t chunk = (n + threads - 1) / threads;
  tbb::parallel_for(std::size_t{0}, threads, [&](std::size_t k) {
    // Both ends are capped at n, so a late chunk may be short or empty but never runs past the
    // end. `part` is called from several threads at once and may write only to its own range.
    const std::size_t begin = std::min(n, k * chunk);
    part(begin, std::min(n, begin + chunk));
  });
}

}  // namespace

// Blocks twice: once for work already under way, once for the copy. The first wait is timed apart,
// so readback_micros covers only the staging buffer, the copy and `consume`. A failed readback is
// not counted as one, though its first wait may already have been added.
Status read_back(VulkanContext& context, std::uint64_t bytes,
                 const std::function<void(Encoder&, const DeviceBuffer& staging)>& record,
                 const std::function<void(const std::byte*)>& consume) {
  Statistics& stats = context.counters();
  const auto waiting = Clock::now();
  if (auto s = context.wait_idle(); !s) return s;
  stats.wait_micros.fetch_add(micros_since(waiting), std::memory_order_relaxed);

  const auto start = Clock::now();
  auto staging = context.acquire_buffer(bytes, kMapRead);
  if (!staging) return fail(staging.error());
  // Vulkan does not allow a copy region of size 0, so an empty readback records nothing; `consume`
  // is still called.
  if (bytes > 0) {
    auto encoder = context.encoder();
    if (!encoder) return fail(encoder.error());
    // The barriers on either side order earlier device writes before the copy, and the copy before
    // the host's read.
    encoder->barrier();
    record(*encoder, **staging);
    encoder->barrier();
    auto value = context.submit(std::move(*encoder), false);
    if (!value) return fail(value.error());
    if (auto s = context.wait(*value); !s) return s;
  }
  // The mapped pointer is good only during this call, since the staging buffer is released right
  // after it. A consumer must copy what it wants to keep.
  consume((*staging)->mapped());
  staging->reset();
  stats.readback_micros.fetch_add(micros_since(start), std::memory_order_relaxed);
  stats.readbacks.fetch_add(1, std::memory_order_relaxed);
  stats.transfers.fetch_add(1, std::memory_order_relaxed);
  return {};
}

namespace {

// The first `bytes` of a buffer, copied through a staging buffer.
Status read_buffer(VulkanContext& context, const DeviceBuffer& source, std::uint64_t bytes,
                   const std::function<void(const std::byte*)>& consume) {
  // Checked before anything is recorded, because a copy region reaching past its source buffer is
  // invalid in Vulkan.
  TALVANE_ASSERT(bytes <= source.size(), "a readback stays inside its buffer");
  return read_back(
      context, bytes,
      [&](Encoder& encoder, const DeviceBuffer& staging) {
        const VkBufferCopy region{0, 0, bytes};
        vkCmdCopyBuffer(encoder.commands(), source.handle(), staging.handle(), 1, &region);
      },
      consume);
}

// The element count is rounded down: 10 bytes read as floats give 2 elements, and the last 2 bytes
// are dropped.
template <class Elements>
Result<Elements> read_elements(VulkanContext& context, const DeviceBuffer& buffer, std::uint64_t bytes) {
  using T = typename Elements::value_type;
  Elements out(bytes / sizeof(T));
  auto done = read_buffer(context, buffer, bytes, [&](const std::byte* mapped) {
    in_chunks(out.size(), [&](std::size_t begin, std::size_t end) {
      std::memcpy(out.data() + begin, mapped + begin * sizeof(T), (end - begin) * sizeof(T));
    });
  });
  if (!done) return fail(done.error());
  return out;
}

}  // namespace

// A 3 x 3 image at half precision has 27 values, or 54 bytes, and gets 56. At full precision the
// size is already a multiple of 4.
std::uint64_t image_bytes(std::uint64_t width, std::uint64_t height, Precision precision) {
  const std::uint64_t bytes = width * height * 3 * film_simulation::texel_bytes(precision);
  return (bytes + 3) / 4 * 4;
}

// The pointer form of the cast gives null for another kind of buffer instead of throwing, which
// lets the assertion report it.
const DeviceBuffer& buffer_of(const GpuImage& image) {
  const auto* buffer = dynamic_cast<const DeviceBuffer*>(&image.buffer());
  TALVANE_ASSERT(buffer != nullptr, "an image on the Vulkan device holds a device buffer");
  return *buffer;
}

// Nothing here clears the buffer, so a kernel must write each texel before a later pass reads it.
// The image also holds the context's handle.
Result<GpuImagePtr> new_image(VulkanContext& context, std::uint64_t width, std::uint64_t height,
                                                  Precision precision) {
  auto buffer = context.acquire_buffer(image_bytes(width, height, precision), kImageUsage);
  if (!buffer) return fail(buffer.error());
  return std::make_shared<const GpuImage>(context.handle(), std::move(*buffer), width, height, precision);
}

Result<GpuImagePtr> upload_image(VulkanContext& context, const HostFrame& frame,
                                                     Precision precision) {
  const std::uint64_t bytes = image_bytes(frame.width(), frame.height(), precision);
  // Tested before any buffer is taken, so an oversized frame fails with a clear message and costs
  // nothing.
  if (bytes > context.max_storage_buffer_range())
    return fail(fmt::format("a {}x{} frame of {} bytes exceeds the device's {} byte storage binding", frame.width(),
                            frame.height(), bytes, context.max_storage_buffer_range()));
  const auto start = Clock::now();
  auto staging = context.acquire_buffer(bytes, kMapWrite);
  if (!staging) return fail(staging.error());
  const auto values = frame.values();
  std::byte* mapped = (*staging)->mapped();
  if (precision == Precision::Full) {
    in_chunks(values.size(), [&](std::size_t begin, std::size_t end) {
      std::memcpy(mapped + begin * 4, values.data() + begin, (end - begin) * 4);
    });
  } else {
    // At half precision the conversion writes straight into the mapped staging memory, with no
    // host copy in between. The chunks do not overlap, so the threads need no lock.
    auto* halves = reinterpret_cast<std::uint16_t*>(mapped);
    in_chunks(values.size(), [&](std::size_t begin, std::size_t end) {
      to_half_bits(values.subspan(begin, end - begin), std::span(halves + begin, end - begin));
    });
    // With an odd count the rounded size leaves one spare 16-bit slot, which is zeroed so that no
    // old staging content is uploaded. For 27 values that is halves[27], the last two of the 56
    // bytes.
    if (values.size() % 2 == 1) halves[values.size()] = 0;
  }
  auto buffer = context.acquire_buffer(bytes, kImageUsage);
  if (!buffer) return fail(buffer.error());
  // Ownership of the staging buffer passes to the context here, so it must not be used afterwards.
  if (auto s = context.write_buffer((*buffer)->handle(), std::move(*staging), bytes); !s) return fail(s.error());
  // Reached only when the steps before it succeeded; the time includes filling the staging buffer.
  count_upload(context, start);
  return std::make_shared<const GpuImage>(context.handle(), std::move(*buffer), frame.width(), frame.height(),
                                          precision);
}

void count_upload(VulkanContext& context, Clock::time_point start) {
  Statistics& stats = context.counters();
  stats.transfers.fetch_add(1, std::memory_order_relaxed);
  stats.uploads.fetch_add(1, std::memory_order_relaxed);
  stats.upload_micros.fetch_add(micros_since(start), std::memory_order_relaxed);
}

// Sizes round up to 4 with a minimum of 4: 0 bytes become 4, and 5 become 8. Unlike upload_image,
// it does not call count_upload.
Result<std::unique_ptr<DeviceBuffer>> upload_storage(VulkanContext& context, std::span<const std::byte> bytes) {
  const std::uint64_t size = std::max<std::uint64_t>((bytes.size() + 3) / 4 * 4, 4);
  auto staging = context.acquire_buffer(size, kMapWrite);
  if (!staging) return fail(staging.error());
  // Clears the whole buffer first, which covers both the padding and the empty case.
  std::memset((*staging)->mapped(), 0, size);
  // An empty span may have a null pointer, which memcpy must not be given even for zero bytes.
  if (!bytes.empty()) std::memcpy((*staging)->mapped(), bytes.data(), bytes.size());
  auto buffer = context.acquire_buffer(size, kStorage | kCopyDestination);
  if (!buffer) return fail(buffer.error());
  if (auto s = context.write_buffer((*buffer)->handle(), std::move(*staging), size); !s) return fail(s.error());
  return std::move(*buffer);
}

// The bindings come from a callback because they need the output image and the launch's row
// stride, neither of which exists before this call. On failure the new image is dropped and only
// the error is returned.
Result<GpuImagePtr> image_pass(VulkanContext& context, Kernel kernel, std::string_view label, Precision precision,
                               std::uint64_t width, std::uint64_t height, const PassBindings& bindings) {
  auto out = new_image(context, width, height, precision);
  if (!out) return fail(out.error());
  const Launch launch = context.launch(width * height);
  const std::vector<Bind> binds = bindings(**out, launch);
  if (auto s = context.dispatch(context.pipeline(kernel, precision), binds, {launch.x, launch.y}, label); !s)
    return fail(s.error());
  return out;
}

Result<HostFrame> download_image(VulkanContext& context, const GpuImage& image) {
  const DeviceBuffer& buffer = buffer_of(image);
  // Counts the real values without padding, so the conversion below stops before the spare bytes
  // that `bytes` includes.
  const std::uint64_t values = std::uint64_t{image.width()} * image.height() * 3;
  const std::uint64_t bytes = image_bytes(image.width(), image.height(), image.precision());
  // A larger buffer is accepted; only one too small for the frame is an error.
  if (buffer.size() < bytes)
    return fail(fmt::format("gpu output shape: {} bytes for {}x{}x3 texels", buffer.size(), image.height(),
                            image.width()));
  // The frame can start uninitialised because a successful read writes all its values, and a
  // failed one returns the error instead of the frame.
  HostFrame frame = HostFrame::uninitialised(image.width(), image.height());
  const std::span<float> out = frame.values();
  auto done = read_buffer(context, buffer, bytes, [&](const std::byte* mapped) {
    if (image.precision() == Precision::Full) {
      in_chunks(values, [&](std::size_t begin, std::size_t end) {
        std::memcpy(out.data() + begin, mapped + begin * 4, (end - begin) * 4);
      });
    } else {
      const auto* halves = reinterpret_cast<const std::uint16_t*>(mapped);
      in_chunks(values, [&](std::size_t begin, std::size_t end) {
        from_half_bits(std::span(halves + begin, end - begin), out.subspan(begin, end - begin));
      });
    }
  });
  if (!done) return fail(done.error());
  return frame;
}

Result<std::vector<float>> read_buffer_f32(VulkanContext& context, const DeviceBuffer& buffer, std::uint64_t bytes) {
  return read_elements<std::vector<float>>(context, buffer, bytes);
}

Result<image_processing::PictureBytes> read_buffer_bytes(VulkanContext& context, const DeviceBuffer& buffer,
                                                         std::uint64_t bytes) {
  return read_elements<image_processing::PictureBytes>(context, buffer, bytes);
}

Result<GpuImagePtr> convert_image(VulkanContext& context, const GpuImage& image,
                                                      Precision precision) {
  // Asking for the precision the image already has is a caller's mistake, not a copy; check before
  // calling.
  TALVANE_ASSERT(image.precision() != precision, "a conversion changes the precision");
  const Kernel kernel = precision == Precision::Half ? Kernel::PrecisionF32ToF16 : Kernel::PrecisionF16ToF32;
  // Checked before the output image is allocated, so a device without these kernels gets an error
  // instead of a dispatch.
  if (!context.has_pipeline(kernel)) return fail("this device has no 16-bit floats");
  auto out = new_image(context, image.width(), image.height(), precision);
  if (!out) return fail(out.error());
  const std::uint64_t n = std::uint64_t{image.width()} * image.height();
  const Launch launch = context.launch(n);
  const Bind bindings[] = {Bind::image(image), Bind::image(**out),
                           Bind::uniform(FlatParams{static_cast<std::uint32_t>(n), launch.row_stride})};
  // No precision is passed for the pipeline, since the kernel itself already fixes the direction
  // of the conversion.
  if (auto s = context.dispatch(context.pipeline(kernel), bindings, {launch.x, launch.y}, "precision convert"); !s)
    return fail(s.error());
  return out;
}

}  // namespace talvane::gpu
