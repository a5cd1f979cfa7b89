/*
 * Runs one piece of develop work on the GPU, with the device image as its source or, when that is
 * missing or below full precision, a fresh upload of the host pixels. A null result leaves the
 * work to the host.
 */
#include "imageload/develop_device.hpp"

#include "logging/logging.hpp"

namespace talvane::imageload {

namespace {

const auto& log() {
  static const auto logger = logging::logger("talvane::imageload");
  return logger;
}

}  // namespace

std::shared_ptr<const GpuImage> run_on_device(film_simulation::GpuContext* gpu, const DevelopPtr& develop,
                                              std::string_view what, const DeviceWork& work) {
  const auto device = gpu ? gpu->develop_device() : nullptr;
  // A missing device or a frame the GPU does not take is no fault, so nothing is logged.
  if (!device || !gpu->takes_frame(develop->width(), develop->height())) return nullptr;
  std::shared_ptr<const GpuImage> source = develop->device();
  if (!source || source->precision() != film_simulation::Precision::Full) {
    auto uploaded = gpu->upload(*develop->host(), film_simulation::Precision::Full);
    if (!uploaded) {
      log()->warn("{}: on the host, the upload failed: {}", what, uploaded.error());
      return nullptr;
    }
    source = *uploaded;
  }
  auto result = work(*device, *source);
  if (!result) {
    log()->warn("{}: on the host, the device failed: {}", what, result.error());
    return nullptr;
  }
  return *result;
}

}  // namespace talvane::imageload
