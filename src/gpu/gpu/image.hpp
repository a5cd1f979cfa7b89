#pragma once
// Device images and the transfers between host and device: uploads and downloads of
// height x width x 3 frames at 32-bit or 16-bit float (IEEE binary16, rounded to nearest
// even on the host), the general readbacks of a device buffer, and the conversion of an
// image to the other precision.
//
// An image's buffer holds height x width x 3 texels, row-major, channels interleaved,
// its byte size rounded up to a multiple of 4 (an odd count of half texels leaves two
// unused bytes). Readbacks wait for the device; uploads do not.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "gpu/context.hpp"

namespace talvane::gpu {

inline constexpr std::uint32_t kImageUsage = kStorage | kCopySource | kCopyDestination;

std::uint64_t image_bytes(std::uint64_t width, std::uint64_t height, Precision precision);

// The buffer of an image of this back end.
const DeviceBuffer& buffer_of(const GpuImage& image);

// A new pooled image for a kernel to write.
Result<GpuImagePtr> new_image(VulkanContext& context, std::uint64_t width, std::uint64_t height,
                                                  Precision precision);

Result<GpuImagePtr> upload_image(VulkanContext& context, const HostFrame& frame,
                                                     Precision precision);
// "gpu output shape: {}" when the values read do not fill the frame.
Result<HostFrame> download_image(VulkanContext& context, const GpuImage& image);

// Counts an upload that began at `start` in the context's transfer statistics.
void count_upload(VulkanContext& context, std::chrono::steady_clock::time_point start);

// A pooled storage buffer holding `bytes` (at least 4 bytes: an empty one holds a 0),
// copied in through a staging buffer.
Result<std::unique_ptr<DeviceBuffer>> upload_storage(VulkanContext& context, std::span<const std::byte> bytes);
template <class T>
Result<std::unique_ptr<DeviceBuffer>> upload_storage(VulkanContext& context, std::span<const T> values) {
  return upload_storage(context, std::as_bytes(values));
}

// One pass of `kernel` at `precision` over a new width x height image: `bindings` lists
// the pass's bindings given the new image and the launch over its pixels.
using PassBindings = std::function<std::vector<Bind>(const GpuImage& out, const Launch& launch)>;
Result<GpuImagePtr> image_pass(VulkanContext& context, Kernel kernel, std::string_view label, Precision precision,
                               std::uint64_t width, std::uint64_t height, const PassBindings& bindings);

// The first `bytes` bytes of a buffer the device wrote (a multiple of 4 for floats).
Result<std::vector<float>> read_buffer_f32(VulkanContext& context, const DeviceBuffer& buffer, std::uint64_t bytes);
Result<image_processing::PictureBytes> read_buffer_bytes(VulkanContext& context, const DeviceBuffer& buffer,
                                                         std::uint64_t bytes);

// Waits for the device, has `record` copy `bytes` into a fresh staging buffer, waits for
// the copy and hands the mapped bytes to `consume`; counted as one readback.
Status read_back(VulkanContext& context, std::uint64_t bytes,
                 const std::function<void(Encoder&, const DeviceBuffer& staging)>& record,
                 const std::function<void(const std::byte*)>& consume);

// The image at the other precision ("precision f32 to f16", "precision f16 to f32");
// the device must have 16-bit floats.
Result<GpuImagePtr> convert_image(VulkanContext& context, const GpuImage& image,
                                                      Precision precision);

}  // namespace talvane::gpu
