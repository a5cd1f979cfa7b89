// The development's kernels behind the back end's device interface.
#include "gpu/capture_sharpen.hpp"
#include "gpu/context.hpp"
#include "gpu/denoise.hpp"
#include "imageload/develop_device.hpp"

namespace talvane::gpu {

namespace {

// Forwards each development call to the matching device function with the context it holds, and
// returns that function's result, errors included. It keeps no other state.
class VulkanDevelop final : public imageload::DevelopDevice {
 public:
  explicit VulkanDevelop(std::shared_ptr<VulkanContext> context) : context_(std::move(context)) {}

  Result<GpuImagePtr> capture_sharpen(const GpuImage& image,
                                      const capture_sharpen::CaptureSettings& settings) override {
    return capture_sharpen_on_device(*context_, image, settings);
  }

  Result<GpuImagePtr> chroma_denoise(const GpuImage& image, const chroma_denoise::DerivedSettings& settings,
                                     const chroma_denoise::Stabiliser& stabiliser) override {
    return chroma_denoise_on_device(*context_, image, settings, stabiliser);
  }

 private:
  // Shared ownership keeps the context alive for as long as a caller holds the develop device.
  std::shared_ptr<VulkanContext> context_;
};

}  // namespace

// Each call makes a new adapter. It is given handle() rather than `this`, so the adapter becomes a
// co-owner of the context.
std::shared_ptr<imageload::DevelopDevice> VulkanContext::develop_device() {
  return std::make_shared<VulkanDevelop>(handle());
}

}  // namespace talvane::gpu
