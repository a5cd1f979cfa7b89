/*
 * Holds a picture as a host frame, a device image or a deferred step over a device image, and
 * moves it between those forms. A deferred image costs no device work until to_device runs its
 * step; the result is then kept in the image under a mutex, so later conversions reuse it.
 * Downloading, sampling, texture and byte output all go through to_device for pictures that are
 * not on the host. Images are shared as const, and release_host_frame is the one way here to take
 * the pixels back out.
 */
#include "film_simulation/core/frame.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "film_simulation/core/device.hpp"
#include "util/assert.hpp"

namespace talvane::film_simulation {

namespace {

// Counting starts at 1, so 0 is not handed out as an identity. Relaxed order is enough because
// only the uniqueness of the number matters, not the order of other memory accesses.
std::uint64_t next_identity() {
  static std::atomic<std::uint64_t> counter{1};
  return counter.fetch_add(1, std::memory_order_relaxed);
}

// Truncates rather than rounds: 0.5 becomes 127.5 and then 127. The clamp must come before the
// cast, since converting an out-of-range float to an integer is undefined.
std::uint8_t quantise(float v) {
  const float scaled = v * 255.0f;
  if (!(scaled > 0.0f)) return 0;  // NaN too
  return static_cast<std::uint8_t>(std::min(scaled, 255.0f));
}

#if defined(__x86_64__)
// quantise over four pixels (twelve values) with SSE4.1, written as four RGBA pixels with
// alpha 255: every lane takes quantise's steps, a value not above 0 (NaN too) giving 0.
__attribute__((target("sse4.1"))) void quantise_four(const float* in, std::uint8_t* out) {
  const __m128 top = _mm_set1_ps(255.0f), zero = _mm_setzero_ps();
  __m128i q[3];
  for (int k = 0; k < 3; ++k) {
    const __m128 scaled = _mm_mul_ps(_mm_loadu_ps(in + 4 * k), top);
    // For NaN, _mm_min_ps returns its second operand, 255, so this mask is what turns NaN into 0.
    // It also clears the negative lanes.
    const __m128i kept = _mm_castps_si128(_mm_cmpgt_ps(scaled, zero));
    q[k] = _mm_and_si128(_mm_cvttps_epi32(_mm_min_ps(scaled, top)), kept);
  }
  // Narrows 32-bit lanes to 16 and then 8 bits. The second q[2] is only filler: the twelve wanted
  // bytes are 0 to 11, and the shuffle ignores the rest. Its -1 entries leave zero bytes where
  // alpha is then set.
  const __m128i rgb = _mm_packus_epi16(_mm_packus_epi32(q[0], q[1]), _mm_packus_epi32(q[2], q[2]));
  const __m128i spread = _mm_shuffle_epi8(rgb, _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1));
  const __m128i rgba = _mm_or_si128(spread, _mm_set1_epi32(static_cast<int>(0xFF000000u)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), rgba);
}
#endif

}  // namespace

template <class... A>
StageImage::StageImage(Key, A&&... a) : content_(std::forward<A>(a)...), identity_(next_identity()) {}

ImagePtr StageImage::host(HostFrame frame) {
  return std::make_shared<StageImage>(Key{}, std::in_place_index<0>, Host{std::move(frame), nullptr});
}

// No pixels are copied. The frame may have other holders, which is why release_host_frame refuses
// an image made this way.
ImagePtr StageImage::host_shared(std::shared_ptr<const HostFrame> frame) {
  TALVANE_ASSERT(frame != nullptr, "a shared host image holds a frame");
  return std::make_shared<StageImage>(Key{}, std::in_place_index<0>, Host{HostFrame{}, std::move(frame)});
}

ImagePtr StageImage::device(std::shared_ptr<const GpuImage> image) {
  TALVANE_ASSERT(image != nullptr, "a device image holds a GpuImage");
  return std::make_shared<StageImage>(Key{}, std::in_place_index<1>, std::move(image));
}

ImagePtr StageImage::deferred(std::shared_ptr<const GpuImage> source, Step step) {
  TALVANE_ASSERT(source != nullptr, "a deferred image holds its source");
  // The content is built empty in place and filled afterwards, while this function is still the
  // only holder, so no lock is needed.
  auto image = std::make_shared<StageImage>(Key{}, std::in_place_index<2>);
  auto& d = std::get<2>(image->content_);
  d.source = std::move(source);
  d.step = std::move(step);
  return image;
}

std::size_t StageImage::width() const {
  switch (kind()) {
    case Kind::Host: return host_frame().width();
    case Kind::Device: return std::get<1>(content_)->width();
    // A deferred image reports its source's size, so its step must keep the dimensions.
    case Kind::Deferred: return std::get<2>(content_).source->width();
  }
  return 0;
}

std::size_t StageImage::height() const {
  switch (kind()) {
    case Kind::Host: return host_frame().height();
    case Kind::Device: return std::get<1>(content_)->height();
    case Kind::Deferred: return std::get<2>(content_).source->height();
  }
  return 0;
}

const HostFrame& StageImage::host_frame() const {
  TALVANE_ASSERT(kind() == Kind::Host, "the image is a host frame");
  const Host& h = std::get<0>(content_);
  return h.shared ? *h.shared : h.own;
}

const std::shared_ptr<const GpuImage>& StageImage::device_image() const {
  TALVANE_ASSERT(kind() == Kind::Device, "the image is a device image");
  return std::get<1>(content_);
}

const std::shared_ptr<const GpuImage>& StageImage::deferred_source() const {
  TALVANE_ASSERT(kind() == Kind::Deferred, "the image is a deferred image");
  return std::get<2>(content_).source;
}

const Step& StageImage::deferred_step() const {
  TALVANE_ASSERT(kind() == Kind::Deferred, "the image is a deferred image");
  return std::get<2>(content_).step;
}

// Returns a copy of the pointer taken under the lock, so the result stays alive for the caller.
// Null means either not yet computed or not a deferred image.
std::shared_ptr<const GpuImage> StageImage::materialised() const {
  if (kind() != Kind::Deferred) return nullptr;
  const auto& d = std::get<2>(content_);
  std::lock_guard lock(d.mutex);
  return d.materialised;
}

// Call this only on a deferred image; std::get throws for the other kinds. A result already stored
// is kept, so the slot never changes once filled.
void StageImage::store_materialised(const std::shared_ptr<const GpuImage>& image) const {
  const auto& d = std::get<2>(content_);
  std::lock_guard lock(d.mutex);
  if (!d.materialised) d.materialised = image;
}

std::uint64_t StageImage::bytes() const {
  switch (kind()) {
    case Kind::Host: return std::uint64_t{host_frame().value_count()} * 4;
    case Kind::Device: return std::get<1>(content_)->bytes();
    case Kind::Deferred: {
      const auto& d = std::get<2>(content_);
      std::uint64_t n = d.source->bytes();
      // Calls materialised() without holding the mutex, since that method locks it itself. The
      // total therefore grows once the step has been run.
      if (auto m = materialised()) n += m->bytes();
      // Adds 12 bytes per pixel at either precision: a 6000 x 4000 source adds 288,000,000 bytes.
      if (d.step.is_curve_less()) n += std::uint64_t{d.source->width()} * d.source->height() * 12;
      return n;
    }
  }
  return 0;
}

Result<std::shared_ptr<const HostFrame>> to_host(const ImagePtr& image) {
  if (image->kind() == StageImage::Kind::Host)
    return std::shared_ptr<const HostFrame>(image, &image->host_frame());
  const auto* gpu_image = image->kind() == StageImage::Kind::Device ? image->device_image().get()
                                                                     : image->deferred_source().get();
  GpuContext& gpu = gpu_image->context();
  auto device = to_device(image, gpu, gpu_image->precision());
  if (!device) return fail(device.error());
  auto frame = gpu.download(**device);
  if (!frame) return fail(frame.error());
  return std::make_shared<const HostFrame>(std::move(*frame));
}

// The precision applies to host uploads only. A device image comes back at its own precision, and
// a deferred one at whatever run_chain yields, so callers needing an exact precision must convert
// afterwards.
Result<std::shared_ptr<const GpuImage>> to_device(const ImagePtr& image, GpuContext& gpu, Precision precision) {
  switch (image->kind()) {
    case StageImage::Kind::Host: return gpu.upload(image->host_frame(), precision);
    case StageImage::Kind::Device: return image->device_image();
    case StageImage::Kind::Deferred: break;
  }
  if (auto done = image->materialised()) return done;
  const Step step = image->deferred_step();
  // No lock is held during the device work, so two threads that both find the slot empty each run
  // the step. A failure stores nothing, and the next call tries again.
  auto made = gpu.run_chain(*image->deferred_source(), std::span<const Step>(&step, 1));
  if (!made) return fail(made.error());
  // The first conversion to finish fills the slot; each returns what it computed.
  image->store_materialised(*made);
  return *made;
}

Result<HostFrame> sample_to_host(const ImagePtr& image, std::size_t n) {
  TALVANE_ASSERT(n >= 1, "a sampling stride is at least 1");
  if (image->kind() == StageImage::Kind::Host) {
    const HostFrame& in = image->host_frame();
    // Rounds up so that the first pixel of a partial stride counts: width 10 with n = 4 gives 3
    // columns, read at 0, 4 and 8. The last index, (w - 1) * n, stays inside the frame, and an
    // empty frame gives an empty sample.
    const std::size_t w = (in.width() + n - 1) / n;
    const std::size_t h = (in.height() + n - 1) / n;
    HostFrame out = HostFrame::uninitialised(w, h);
    for (std::size_t y = 0; y < h; ++y)
      for (std::size_t x = 0; x < w; ++x)
        for (std::size_t c = 0; c < 3; ++c) out.at(y, x, c) = in.at(y * n, x * n, c);
    return out;
  }
  const auto* gpu_image = image->kind() == StageImage::Kind::Device ? image->device_image().get()
                                                                     : image->deferred_source().get();
  GpuContext& gpu = gpu_image->context();
  auto device = to_device(image, gpu, gpu_image->precision());
  if (!device) return fail(device.error());
  return gpu.stride_sample(**device, n);
}

Result<std::optional<std::shared_ptr<const RenderTexture>>> to_texture(const ImagePtr& image) {
  // An empty optional is a success meaning that no texture can be made from this image; device
  // errors are returned as failures instead.
  if (image->kind() == StageImage::Kind::Host) return std::nullopt;
  const auto* gpu_image = image->kind() == StageImage::Kind::Device ? image->device_image().get()
                                                                     : image->deferred_source().get();
  GpuContext& gpu = gpu_image->context();
  const std::size_t limit = gpu.max_texture_dimension_2d();
  // Checked before to_device, so an oversized deferred image does not run its step for nothing.
  if (image->width() > limit || image->height() > limit) return std::nullopt;
  auto device = to_device(image, gpu, gpu_image->precision());
  if (!device) return fail(device.error());
  auto texture = gpu.texture_from_image(**device);
  if (!texture) return fail(texture.error());
  return std::optional(std::move(*texture));
}

Result<image_processing::PictureBytes> frame_to_rgba8(const ImagePtr& image) {
  if (image->kind() != StageImage::Kind::Host) {
    const auto* gpu_image = image->kind() == StageImage::Kind::Device ? image->device_image().get()
                                                                       : image->deferred_source().get();
    GpuContext& gpu = gpu_image->context();
    auto device = to_device(image, gpu, gpu_image->precision());
    if (!device) return fail(device.error());
    return gpu.quantise_to_bytes(**device);
  }
  const HostFrame& in = image->host_frame();
  image_processing::PictureBytes out(in.pixel_count() * 4);
  const auto values = in.values();
#if defined(__x86_64__)
  static const bool sse41 = __builtin_cpu_supports("sse4.1");
#else
  [[maybe_unused]] constexpr bool sse41 = false;
#endif
  // Each chunk writes only its own pixels' bytes, so the threads need no locking.
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, in.pixel_count(), 16384),
                    [&](const tbb::blocked_range<std::size_t>& r) {
                      std::size_t p = r.begin();
#if defined(__x86_64__)
                      if (sse41)
                        for (; p + 4 <= r.end(); p += 4) quantise_four(values.data() + p * 3, out.data() + p * 4);
#endif
                      for (; p != r.end(); ++p) {
                        for (std::size_t c = 0; c < 3; ++c) out[p * 4 + c] = quantise(values[p * 3 + c]);
                        out[p * 4 + 3] = 255;
                      }
                    });
  return out;
}

// Moves the pixels out without a copy when the caller is the sole holder of an image that owns its
// frame. On refusal the caller's pointer is left untouched and the image remains usable.
std::optional<HostFrame> release_host_frame(ImagePtr&& image) {
  if (!image || image.use_count() != 1 || image->kind() != StageImage::Kind::Host) return std::nullopt;
  if (std::get<0>(image->content_).shared) return std::nullopt;
  // The last holder owns the image, which was built mutable by StageImage::host.
  auto& content = const_cast<StageImage&>(*image).content_;
  HostFrame frame = std::move(std::get<0>(content).own);
  // Drops the emptied image, leaving the caller's pointer null so that the moved-from frame cannot
  // be read through it.
  image.reset();
  return frame;
}

}  // namespace talvane::film_simulation
