// The development's kernels behind the back end's device interface.
#include <mutex>

#include "gpu/blur.hpp"
#include "gpu/capture_sharpen.hpp"
#include "gpu/context.hpp"
#include "gpu/denoise.hpp"
#include "gpu/output.hpp"
#include "gpu/raw_develop.hpp"
#include "gpu/sample.hpp"
#include "imageload/develop_device.hpp"

namespace talvane::gpu {

namespace {

// Puts the development kernels behind an interface that callers can use without knowing the back
// end. Each override hands its arguments on unchanged to a free function, along with the context,
// which the adapter shares in owning so that it lives at least as long. The registered factory
// makes such an adapter for a Vulkan context and returns null for any other kind.
class VulkanDevelop final : public imageload::DevelopDevice {
 public:
  explicit VulkanDevelop(std::shared_ptr<VulkanContext> context) : context_(std::move(context)) {}

  Result<GpuImagePtr> develop_raw(const raw_decode::BayerMosaic& mosaic, const raw_processing::WhiteBalanceFacts& wb,
                                  raw_processing::DevelopMode mode, raw_processing::HighlightMode highlights,
                                  std::int32_t flip, float boost) override {
    return demosaic_on_device(*context_, mosaic, wb, mode, highlights, flip, boost);
  }

  Result<GpuImagePtr> capture_sharpen(const GpuImage& image,
                                      const capture_sharpen::CaptureSettings& settings) override {
    return capture_sharpen_on_device(*context_, image, settings);
  }

  Result<GpuImagePtr> sub_rect(const GpuImage& image, const Extent& extent) override {
    // The namespace is spelled out because the member of the same name hides the free function
    // inside this class; decimate and metering_thumbnail need it for the same reason.
    return gpu::sub_rect(*context_, image, extent);
  }

  Result<GpuImagePtr> decimate(const GpuImage& image, std::uint32_t factor) override {
    return gpu::decimate(*context_, image, factor);
  }

  Result<HostFrame> metering_thumbnail(const GpuImage& image) override {
    return gpu::metering_thumbnail(*context_, image);
  }

  Result<chroma_denoise::NoiseModel> estimate_noise(const GpuImage& image) override {
    return estimate_noise_on_device(*context_, image);
  }

  Result<GpuImagePtr> chroma_denoise(const GpuImage& image, const chroma_denoise::DerivedSettings& settings,
                                     const chroma_denoise::Stabiliser& stabiliser) override {
    return chroma_denoise_on_device(*context_, image, settings, stabiliser);
  }

 private:
  std::shared_ptr<VulkanContext> context_;
};

}  // namespace

std::shared_ptr<imageload::DevelopDevice> VulkanContext::develop_device() {
  return std::make_shared<VulkanDevelop>(handle());
}

void VulkanContext::register_develop_device() {
  // The flag lets the registration be called repeatedly and from several threads while the factory
  // is set just once.
  static std::once_flag once;
  std::call_once(once, [] {
    imageload::set_develop_device_factory(
        [](film_simulation::GpuContext& gpu) -> std::shared_ptr<imageload::DevelopDevice> {
          // The cast yields null for a context of another back end, and the caller then gets no
          // develop device.
          auto* vulkan = dynamic_cast<VulkanContext*>(&gpu);
          return vulkan ? vulkan->develop_device() : nullptr;
        });
  });
}

}  // namespace talvane::gpu
