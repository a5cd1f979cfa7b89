/*
 * Decides whether a step can run on the device and signals the host fallback with an empty result.
 * A process-wide factory yields the kernels for a context, then the frame size is checked, the
 * pixels are put on the device where needed, and the work runs. Upload and work failures are
 * logged here, so callers only test for an empty result.
 */
#include "imageload/develop_device.hpp"

#include <mutex>
#include <utility>

#include "logging/logging.hpp"

namespace talvane::imageload {

namespace {

const auto& log() {
  static const auto logger = logging::logger("talvane::imageload");
  return logger;
}

struct FactorySlot {
  std::mutex guard;
  DevelopDeviceFactory factory;
};

FactorySlot& factory_slot() {
  static FactorySlot slot;
  return slot;
}

}  // namespace

void set_develop_device_factory(DevelopDeviceFactory factory) {
  FactorySlot& slot = factory_slot();
  const std::lock_guard hold(slot.guard);
  slot.factory = std::move(factory);
}

std::shared_ptr<DevelopDevice> develop_device(film_simulation::GpuContext& gpu) {
  FactorySlot& slot = factory_slot();
  DevelopDeviceFactory factory;
  {
    const std::lock_guard hold(slot.guard);
    // Copied under the lock and called after its release, so a slow factory does not hold up
    // others and one that registers another cannot deadlock.
    factory = slot.factory;
  }
  return factory ? factory(gpu) : nullptr;
}

std::optional<DeviceSource> device_source(film_simulation::GpuContext* gpu, const DevelopPtr& develop,
                                          std::string_view what) {
  auto device = gpu ? develop_device(*gpu) : nullptr;
  // A device implies a non-null gpu, so the second test may dereference it.
  if (!device || !gpu->takes_frame(develop->width(), develop->height())) return std::nullopt;
  std::shared_ptr<const GpuImage> source = develop->device();
  // An image of another precision is not used: host() supplies the pixels, downloading them if
  // needed, and they go up at full precision. The develop does not keep the new image, so a later
  // call uploads again.
  if (!source || source->precision() != film_simulation::Precision::Full) {
    auto uploaded = gpu->upload(*develop->host(), film_simulation::Precision::Full);
    if (!uploaded) {
      log()->warn("{}: on the host, the upload failed: {}", what, uploaded.error());
      return std::nullopt;
    }
    source = *uploaded;
  }
  return DeviceSource{std::move(device), std::move(source)};
}

std::shared_ptr<const GpuImage> run_on_device(film_simulation::GpuContext* gpu, const DevelopPtr& develop,
                                              std::string_view what, const DeviceWork& work) {
  const auto on_device = device_source(gpu, develop, what);
  if (!on_device) return nullptr;
  // on_device holds both shared pointers until the work returns.
  auto result = work(*on_device->device, *on_device->image);
  if (!result) {
    log()->warn("{}: on the host, the device failed: {}", what, result.error());
    return nullptr;
  }
  return *result;
}

std::shared_ptr<const GpuImage> develop_raw_on_device(film_simulation::GpuContext* gpu,
                                                      raw_decode::BayerMosaic& mosaic,
                                                      const raw_processing::WhiteBalanceFacts& wb,
                                                      raw_processing::DevelopMode mode,
                                                      raw_processing::HighlightMode highlights, std::int32_t flip,
                                                      float boost) {
  const auto device = gpu ? develop_device(*gpu) : nullptr;
  if (!device || !gpu->takes_frame(mosaic.width, mosaic.height)) return nullptr;
  // This follows the size check, so a mosaic the device will not take is not copied here.
  mosaic.own();  // the device uploads photosites of its own
  auto result = device->develop_raw(mosaic, wb, mode, highlights, flip, boost);
  if (!result) {
    log()->warn("raw development: on the host, the device failed: {}", result.error());
    return nullptr;
  }
  return *result;
}

}  // namespace talvane::imageload
