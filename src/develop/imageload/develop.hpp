#pragma once
// The developed linear picture that enters the pipeline: three channels of 32-bit float,
// on the host, on the device, or both. Shared by reference counting and immutable apart
// from two once-filled cells (the host pixels of a device develop, the thumbnail).
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "film_simulation/core/device.hpp"
#include "image_processing/host_frame.hpp"

namespace talvane::imageload {

using film_simulation::GpuImage;
using film_simulation::HostFrame;

class Develop;
using DevelopPtr = std::shared_ptr<const Develop>;

class Develop {
 public:
  static DevelopPtr from_host(HostFrame image);
  static DevelopPtr from_device(std::shared_ptr<const GpuImage> image, std::shared_ptr<const HostFrame> thumbnail);
  // Fills the develop's thumbnail with `thumbnail` when it is still empty.
  static DevelopPtr with_thumbnail(DevelopPtr develop, std::shared_ptr<const HostFrame> thumbnail);
  // The pixels of a host develop (from_host) that nothing else holds, taken over without a
  // copy; none when the develop or its pixels are held elsewhere or came from the device.
  // `develop` is emptied only when the pixels are taken.
  static std::optional<HostFrame> release_host(DevelopPtr&& develop);

  // The host pixels, downloaded from the device on first use.
  const std::shared_ptr<const HostFrame>& host() const;
  // A copy of at most 256 pixels on the longer side, made on first use.
  const std::shared_ptr<const HostFrame>& thumbnail() const;
  const std::shared_ptr<const GpuImage>& device() const { return device_; }
  // Whether the host pixels are in hand: always for a host develop, for a device develop
  // once host() has downloaded them.
  bool host_in_hand() const { return host_filled_.load(std::memory_order_acquire); }
  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }

  struct Key {
   private:
    friend class Develop;
    Key() = default;
  };
  Develop(Key, std::shared_ptr<const HostFrame> host, std::shared_ptr<const GpuImage> device, std::uint32_t width,
          std::uint32_t height);

 private:
  mutable std::once_flag host_once_;
  mutable std::shared_ptr<const HostFrame> host_;
  mutable std::atomic<bool> host_filled_{false};
  mutable std::once_flag thumbnail_once_;
  mutable std::shared_ptr<const HostFrame> thumbnail_;
  std::shared_ptr<const GpuImage> device_;
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  bool owns_host_ = false;  // host_ was built here, as a frame that may be taken over
};

// The thumbnail rule of a host picture: as it is when its longer side is at most 256,
// else resized to fit 256 by nearest-neighbour sampling; every value clamped to 0..1, as
// the device's metering kernel clamps, so both meter the same picture.
HostFrame make_thumbnail(const HostFrame& picture);

}  // namespace talvane::imageload
