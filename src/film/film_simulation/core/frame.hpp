#pragma once
// StageImage: the image handed between stages, shared by reference counting and never
// changed once built. It is a host frame, a device image, or a deferred device result
// whose one pending step is run on its first conversion (and kept).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

#include "film_simulation/core/precision.hpp"
#include "film_simulation/core/step.hpp"
#include "image_processing/bytes.hpp"
#include "image_processing/host_frame.hpp"
#include "util/result.hpp"

namespace talvane::film_simulation {

class GpuContext;
class GpuImage;
class RenderTexture;

class StageImage;
using ImagePtr = std::shared_ptr<const StageImage>;

class StageImage {
 public:
  enum class Kind : std::uint8_t { Host, Device, Deferred };

  static ImagePtr host(HostFrame frame);
  // A host frame that others hold too (a developed picture's pixels): read without a
  // copy, never taken over.
  static ImagePtr host_shared(std::shared_ptr<const HostFrame> frame);
  static ImagePtr device(std::shared_ptr<const GpuImage> image);
  // `source` with `step` still to be applied.
  static ImagePtr deferred(std::shared_ptr<const GpuImage> source, Step step);

  Kind kind() const { return static_cast<Kind>(content_.index()); }
  std::size_t width() const;
  std::size_t height() const;

  // Unique to this image within the process: no two built images share it, so a key
  // made from it names this very picture.
  std::uint64_t identity() const { return identity_; }

  const HostFrame& host_frame() const;                       // a Host image
  const std::shared_ptr<const GpuImage>& device_image() const;  // a Device image
  const std::shared_ptr<const GpuImage>& deferred_source() const;  // a Deferred image
  const Step& deferred_step() const;                          // a Deferred image
  // The deferred image's result once a conversion has made it, else null.
  std::shared_ptr<const GpuImage> materialised() const;

  // Bytes the image holds: host values at 4 bytes, device texels at their precision; a
  // deferred image counts its source, its result once made, and its inhibitor field.
  std::uint64_t bytes() const;

  struct Host {
    HostFrame own;                            // when `shared` is null
    std::shared_ptr<const HostFrame> shared;  // a frame held elsewhere too
  };

  struct Deferred {
    std::shared_ptr<const GpuImage> source;
    Step step;
    mutable std::mutex mutex;
    mutable std::shared_ptr<const GpuImage> materialised;
  };

  // Built through the factories above only.
  class Key {
    friend class StageImage;
    Key() = default;
  };
  template <class... A>
  StageImage(Key, A&&... a);

 private:
  friend std::optional<HostFrame> release_host_frame(ImagePtr&& image);
  friend Result<std::shared_ptr<const GpuImage>> to_device(const ImagePtr&, GpuContext&, Precision);

  // Fills an empty slot; a filled one keeps its image.
  void store_materialised(const std::shared_ptr<const GpuImage>& image) const;

  std::variant<Host, std::shared_ptr<const GpuImage>, Deferred> content_;
  std::uint64_t identity_;
};

// A host view: a Host image's own frame, or a download.
Result<std::shared_ptr<const HostFrame>> to_host(const ImagePtr& image);

// A device image: a Host image is uploaded at `precision`, a Device image passed on, a
// Deferred image's result made once (outside any lock; the first result is kept).
Result<std::shared_ptr<const GpuImage>> to_device(const ImagePtr& image, GpuContext& gpu, Precision precision);

// Rows and columns 0, n, 2n, ...
Result<HostFrame> sample_to_host(const ImagePtr& image, std::size_t n);

// A render texture of a device or deferred image that fits the device's largest 2-D
// texture; none for a host image or a frame too large.
Result<std::optional<std::shared_ptr<const RenderTexture>>> to_texture(const ImagePtr& image);

// Packed RGBA bytes, alpha 255: a host frame truncates clamp(v x 255, 0, 255) (NaN gives
// 0), a device frame is quantised on the device.
Result<image_processing::PictureBytes> frame_to_rgba8(const ImagePtr& image);

// The frame of a Host image that nobody else holds, without a copy; none otherwise (a
// shared host frame is never taken).
std::optional<HostFrame> release_host_frame(ImagePtr&& image);

}  // namespace talvane::film_simulation
