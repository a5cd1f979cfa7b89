#pragma once
// Host scratch buffers of one frame size, kept for reuse between renders: spectral
// buffers (one 81-band spectrum per pixel), temporary planes (one f32 per pixel) and
// frames (three f32 per pixel) that a run no longer reads.
//
// A spectral buffer covers a strip of rows, never a whole large frame: a full 81-band
// buffer of a 6000 x 4000 frame would take 7.4 GiB. The strip is the whole frame when
// it fits in kSpectralStripBytes, and otherwise as many whole rows as fit (at least
// one); spectral work walks the frame strip by strip (spectral_strips), each strip with
// the same per-pixel arithmetic as a whole frame would get.
//
// Buffers keep the values their last user left in them. Every operation takes the
// pool's lock for one pop or push; allocation happens outside it.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "image_processing/host_frame.hpp"
#include "util/large_block.hpp"

namespace talvane::film_simulation {

using PlaneValues = std::vector<float, LargeBlockAllocator<float>>;

struct SpectralBuffer {
  std::size_t rows = 0;
  std::size_t width = 0;
  PlaneValues values;  // rows x width x 81
};

struct Plane {
  std::size_t height = 0;
  std::size_t width = 0;
  PlaneValues values;  // height x width
};

// n values, all zero, cleared in parallel blocks.
PlaneValues zero_values(std::size_t n);

struct RowRange {
  std::size_t first = 0;
  std::size_t count = 0;
};

class BufferPool {
 public:
  static constexpr std::size_t kBands = 81;
  static constexpr std::size_t kMaxSpectral = 4;
  static constexpr std::size_t kMaxTemp2d = 8;
  static constexpr std::size_t kMaxFrames = 2;
  static constexpr std::uint64_t kSpectralStripBytes = std::uint64_t{64} << 20;

  BufferPool() = default;

  std::size_t height() const;
  std::size_t width() const;
  std::size_t max_spectral() const;
  std::size_t max_temp_2d() const;
  std::size_t pooled_spectral() const;
  std::size_t pooled_temp_2d() const;
  std::size_t pooled_frames() const;

  // Rows of one spectral strip for the pool's frame size.
  std::size_t spectral_rows() const;
  // The strips that cover the frame's rows in order, each spectral_rows() high but the
  // last.
  std::vector<RowRange> spectral_strips() const;

  // The most recently returned strip buffer, or a new zeroed one (logged at debug level).
  SpectralBuffer take_spectral();
  // Pooled when it has the strip shape and fewer than max_spectral are pooled.
  void give_spectral(SpectralBuffer buffer);

  Plane take_temp_2d();
  // A returned plane, or a new one whose values are left as they are: the caller writes
  // every value.
  Plane take_plane();
  void give_temp_2d(Plane plane);

  // A frame of the pool's size whose values are left as they are: a returned one (the
  // most recent first) or a new one. The caller writes every value.
  HostFrame take_frame();
  // Pooled when it has the pool's size and fewer than kMaxFrames are pooled.
  void give_frame(HostFrame frame);

  // Frees every pooled buffer; the frame size and the maxima stay.
  void clear();

  // Before a render: a new frame size drops every pooled buffer and resets the maxima;
  // with pooling off the pool is emptied even at the same size.
  void fit(std::size_t height, std::size_t width, bool pooling);

 private:
  std::size_t strip_rows_locked() const;
  // A returned plane, else a new one zero-filled when `cleared`.
  Plane pooled_plane(bool cleared);

  mutable std::mutex mutex_;
  std::vector<SpectralBuffer> spectral_;
  std::vector<Plane> temp_2d_;
  std::vector<HostFrame> frames_;
  std::size_t height_ = 0;
  std::size_t width_ = 0;
  std::size_t max_spectral_ = kMaxSpectral;
  std::size_t max_temp_2d_ = kMaxTemp2d;
};

}  // namespace talvane::film_simulation
