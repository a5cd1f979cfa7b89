/*
 * Holds a picture whose host pixels and thumbnail are filled at most once, at creation or on
 * demand. Each cell has its own once-flag, so concurrent readers wait for one fill and then share
 * its result. A thumbnail request can trigger the host download when the device cannot meter the
 * picture. The host cell also has an atomic flag, which lets a caller ask whether the pixels are
 * there without starting a download.
 */
#include "imageload/develop.hpp"

#include <algorithm>
#include <cmath>

#include "image_processing/resize.hpp"
#include "imageload/develop_device.hpp"
#include "logging/logging.hpp"
#include "util/assert.hpp"

namespace talvane::imageload {

namespace {

const auto& log() {
  static const auto logger = logging::logger("talvane::imageload");
  return logger;
}

}  // namespace

Develop::Develop(Key, std::shared_ptr<const HostFrame> host, std::shared_ptr<const GpuImage> device,
                 std::uint32_t width, std::uint32_t height)
    : device_(std::move(device)), width_(width), height_(height) {
  // Leaving the once-flag unspent lets host() download the pixels later.
  if (!host) return;
  std::call_once(host_once_, [&] {
    host_ = std::move(host);
    host_filled_.store(true, std::memory_order_release);
  });
}

DevelopPtr Develop::from_host(HostFrame image) {
  // The size is read before the move below, which may leave the image without it.
  const auto w = static_cast<std::uint32_t>(image.width());
  const auto h = static_cast<std::uint32_t>(image.height());
  auto develop = std::make_shared<Develop>(Key{}, std::make_shared<HostFrame>(std::move(image)), nullptr, w, h);
  develop->owns_host_ = true;
  return develop;
}

std::optional<HostFrame> Develop::release_host(DevelopPtr&& develop) {
  // Both counts must be 1: a second holder of the develop or of its pixels could still read the
  // frame being moved out.
  if (!develop || develop.use_count() != 1 || !develop->owns_host_ || develop->host_.use_count() != 1)
    return std::nullopt;
  // The frame was made mutable by from_host, and nothing else can reach it.
  HostFrame frame = std::move(const_cast<HostFrame&>(*develop->host_));
  develop.reset();
  return frame;
}

DevelopPtr Develop::from_device(std::shared_ptr<const GpuImage> image, std::shared_ptr<const HostFrame> thumbnail) {
  TALVANE_ASSERT(image != nullptr, "a device develop has a device image");
  const auto w = static_cast<std::uint32_t>(image->width());
  const auto h = static_cast<std::uint32_t>(image->height());
  auto develop = std::make_shared<const Develop>(Key{}, nullptr, std::move(image), w, h);
  return with_thumbnail(std::move(develop), std::move(thumbnail));
}

DevelopPtr Develop::with_thumbnail(DevelopPtr develop, std::shared_ptr<const HostFrame> thumbnail) {
  // A null thumbnail leaves the flag unspent, so thumbnail() can still make one; once the cell is
  // filled, a later one is dropped.
  if (thumbnail) std::call_once(develop->thumbnail_once_, [&] { develop->thumbnail_ = std::move(thumbnail); });
  return develop;
}

const std::shared_ptr<const HostFrame>& Develop::host() const {
  std::call_once(host_once_, [&] {
    TALVANE_ASSERT(device_ != nullptr, "a develop with no device left its pixels on the host");
    auto pixels = device_->context().download(*device_);
    TALVANE_ASSERT(pixels.has_value(), "the frame comes home in its own shape");
    TALVANE_ASSERT(pixels->value_count() >= std::size_t{width_} * height_ * 3,
                   "the sample buffer is width * height * 3 by construction");
    host_ = std::make_shared<const HostFrame>(std::move(*pixels));
    // Set after the pointer is stored, with release order, so a reader that sees true through
    // host_in_hand() also sees the pixels.
    host_filled_.store(true, std::memory_order_release);
  });
  return host_;
}

const std::shared_ptr<const HostFrame>& Develop::thumbnail() const {
  std::call_once(thumbnail_once_, [&] {
    // A develop on a device with the development's kernels meters there, leaving its
    // pixels where they are.
    if (const auto device = device_ ? develop_device(device_->context()) : nullptr) {
      auto frame = device->metering_thumbnail(*device_);
      if (frame) {
        thumbnail_ = std::make_shared<const HostFrame>(std::move(*frame));
        return;
      }
      log()->warn("thumbnail: from the host pixels, the device failed: {}", frame.error());
    }
    // Reached without a device, without its kernels, or after a metering failure. host() uses a
    // separate once-flag, so calling it inside this one does not wait on itself.
    thumbnail_ = std::make_shared<const HostFrame>(make_thumbnail(*host()));
  });
  return thumbnail_;
}

HostFrame make_thumbnail(const HostFrame& picture) {
  // Clamped to 0..1 with NaN giving 0, as the device's metering kernel does.
  const auto clamped = [](HostFrame frame) {
    for (float& v : frame.values()) v = v > 0.0f ? std::min(v, 1.0f) : 0.0f;
    return frame;
  };
  const auto [w, h] = image_processing::thumbnail_size(picture.width(), picture.height());
  // An unchanged size means the picture already fits; it is cloned because the clamp writes in
  // place and the source is const.
  if (w == picture.width() && h == picture.height()) return clamped(picture.clone());
  HostFrame out = image_processing::resize_nearest(picture, w, h);
  TALVANE_ASSERT(out.value_count() == std::size_t{w} * h * 3, "an Rgb32F buffer is height x width x 3");
  return clamped(std::move(out));
}

}  // namespace talvane::imageload
