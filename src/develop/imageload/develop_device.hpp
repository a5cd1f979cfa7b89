#pragma once
// The development's work on a compute device: what a back end that has the development's
// kernels offers beside the pipeline's device interface, through the factory it registers.
// Image results are queued work behind new images; only the noise estimate and the
// thumbnail wait for the device.
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "chroma_denoise/chroma_denoise.hpp"
#include "film_simulation/core/device.hpp"
#include "imageload/capture_sharpen.hpp"
#include "imageload/develop.hpp"
#include "imageload/extent.hpp"
#include "raw_processing/raw_processing.hpp"
#include "util/result.hpp"

namespace talvane::imageload {

class DevelopDevice {
 public:
  virtual ~DevelopDevice() = default;

  // The own development of a Bayer mosaic of at least 2 x 2 photosites, as
  // raw_processing::develop_raw_on_host makes it: a new 32-bit image in the raw's
  // orientation.
  virtual Result<std::shared_ptr<const GpuImage>> develop_raw(const raw_decode::BayerMosaic& mosaic,
                                                              const raw_processing::WhiteBalanceFacts& wb,
                                                              raw_processing::DevelopMode mode,
                                                              raw_processing::HighlightMode highlights,
                                                              std::int32_t flip, float boost) = 0;

  // Capture sharpening of a 32-bit image whose settings are not degenerate: a new 32-bit
  // image of its size, the source's own values wherever no mask value exceeds 0.01.
  virtual Result<std::shared_ptr<const GpuImage>> capture_sharpen(const GpuImage& image,
                                                                  const capture_sharpen::CaptureSettings& settings) = 0;
  // The extent's pixels as a new image; fails for an extent that leaves the image or has
  // no pixels.
  virtual Result<std::shared_ptr<const GpuImage>> sub_rect(const GpuImage& image, const Extent& extent) = 0;
  // Box means onto a grid `factor` (at least 2) times coarser: a new image of ceil(width /
  // factor) x ceil(height / factor), partial boxes at the right and bottom edges.
  virtual Result<std::shared_ptr<const GpuImage>> decimate(const GpuImage& image, std::uint32_t factor) = 0;
  // The metering thumbnail of an image: at most 256 pixels on the longer side, sampled at
  // the nearest pixel, each channel clamped to 0..1.
  virtual Result<HostFrame> metering_thumbnail(const GpuImage& image) = 0;
  // The noise model of a 32-bit image, fitted to its tile samples; waits for the device.
  virtual Result<chroma_denoise::NoiseModel> estimate_noise(const GpuImage& image) = 0;
  // Chroma denoise of a 32-bit image: a new 32-bit image of its size.
  virtual Result<std::shared_ptr<const GpuImage>> chroma_denoise(const GpuImage& image,
                                                                 const chroma_denoise::DerivedSettings& settings,
                                                                 const chroma_denoise::Stabiliser& stabiliser) = 0;
};

// The development's kernels of a device context, as the factory registered by the device
// layer makes them; none without a factory or when it has none for the context.
using DevelopDeviceFactory = std::function<std::shared_ptr<DevelopDevice>(film_simulation::GpuContext&)>;
void set_develop_device_factory(DevelopDeviceFactory factory);
std::shared_ptr<DevelopDevice> develop_device(film_simulation::GpuContext& gpu);

using DeviceWork = std::function<Result<std::shared_ptr<const GpuImage>>(DevelopDevice&, const GpuImage&)>;

// A device with the development's kernels and the develop's 32-bit image on it (uploaded
// when it has none). None, and the caller runs on the host, when there is no such device,
// the frame is beyond it, or the upload fails (logged under `what`).
struct DeviceSource {
  std::shared_ptr<DevelopDevice> device;
  std::shared_ptr<const GpuImage> image;
};
std::optional<DeviceSource> device_source(film_simulation::GpuContext* gpu, const DevelopPtr& develop,
                                          std::string_view what);

// `work` on the develop's 32-bit device image (uploaded when it has none). None, and the
// caller runs on the host, when there is no device with the development's kernels, the
// frame is beyond the device, or the upload or the work fails (logged under `what`).
std::shared_ptr<const GpuImage> run_on_device(film_simulation::GpuContext* gpu, const DevelopPtr& develop,
                                              std::string_view what, const DeviceWork& work);

// The own development on the device. None, and the caller develops on the host, when
// there is no device with the development's kernels, the mosaic is beyond the device, or
// the device fails (logged). Photosites the mosaic borrows are copied into its own before
// the device takes them.
std::shared_ptr<const GpuImage> develop_raw_on_device(film_simulation::GpuContext* gpu,
                                                      raw_decode::BayerMosaic& mosaic,
                                                      const raw_processing::WhiteBalanceFacts& wb,
                                                      raw_processing::DevelopMode mode,
                                                      raw_processing::HighlightMode highlights, std::int32_t flip,
                                                      float boost);

}  // namespace talvane::imageload
