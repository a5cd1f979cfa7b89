/*
 * Keeps used scratch buffers of one frame size on three stacks and hands them out again. A take
 * pops the newest buffer or allocates one of the current size; a give compares the shape with the
 * current size, since a buffer taken before fit changed the size may come back afterwards. One
 * mutex guards the stacks and the size. The size is 0 x 0 until fit has set it, so fit has to come
 * before the first take.
 */
#include "film_simulation/core/buffer_pool.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "image_processing/uninitialised.hpp"
#include "logging/logging.hpp"

namespace talvane::film_simulation {

namespace {

const std::shared_ptr<spdlog::logger>& log() {
  static const auto logger = logging::logger("talvane::film_simulation::buffer_pool");
  return logger;
}

}  // namespace

PlaneValues zero_values(std::size_t n) {
  // Constructing the vector does not clear it, which take_plane relies on; the zeros come from the
  // parallel fill.
  PlaneValues values(n);
  image_processing::fill_parallel(values, 0.0f);
  return values;
}

std::size_t BufferPool::height() const {
  std::lock_guard lock(mutex_);
  return height_;
}

std::size_t BufferPool::width() const {
  std::lock_guard lock(mutex_);
  return width_;
}

std::size_t BufferPool::max_spectral() const {
  std::lock_guard lock(mutex_);
  return max_spectral_;
}

std::size_t BufferPool::max_temp_2d() const {
  std::lock_guard lock(mutex_);
  return max_temp_2d_;
}

std::size_t BufferPool::pooled_spectral() const {
  std::lock_guard lock(mutex_);
  return spectral_.size();
}

std::size_t BufferPool::pooled_temp_2d() const {
  std::lock_guard lock(mutex_);
  return temp_2d_.size();
}

std::size_t BufferPool::pooled_frames() const {
  std::lock_guard lock(mutex_);
  return frames_.size();
}

// The caller must hold mutex_, which is not recursive, so code under the lock uses this and not
// spectral_rows(). At width 6000 a row takes 6000 * 81 * 4 = 1944000 bytes, and 34 rows fit in the
// 64 MiB strip.
std::size_t BufferPool::strip_rows_locked() const {
  const std::uint64_t row_bytes = std::uint64_t{width_} * kBands * sizeof(float);
  // A zero width would otherwise divide by zero below.
  if (row_bytes == 0) return height_;
  // A row larger than the whole strip budget still gets a strip of one row, which also keeps the
  // loop in spectral_strips advancing.
  const std::uint64_t fit = std::max<std::uint64_t>(kSpectralStripBytes / row_bytes, 1);
  return static_cast<std::size_t>(std::min<std::uint64_t>(fit, height_));
}

std::size_t BufferPool::spectral_rows() const {
  std::lock_guard lock(mutex_);
  return strip_rows_locked();
}

std::vector<RowRange> BufferPool::spectral_strips() const {
  std::size_t height, rows;
  {
    // Height and strip rows are read under one lock, so a concurrent fit cannot make them belong
    // to different frame sizes.
    std::lock_guard lock(mutex_);
    height = height_;
    rows = strip_rows_locked();
  }
  std::vector<RowRange> strips;
  // With 4000 rows in strips of 34 this gives 117 full strips and a last one of 22 rows; a height
  // of 0 gives none.
  for (std::size_t first = 0; first < height; first += rows)
    strips.push_back({first, std::min(rows, height - first)});
  return strips;
}

SpectralBuffer BufferPool::take_spectral() {
  std::size_t rows, width;
  {
    std::lock_guard lock(mutex_);
    // A pooled buffer needs no shape check here: give_spectral admits only the current shape, and
    // fit empties the stack when the size changes.
    if (!spectral_.empty()) {
      SpectralBuffer b = std::move(spectral_.back());
      spectral_.pop_back();
      return b;
    }
    rows = strip_rows_locked();
    width = width_;
  }
  const std::uint64_t mib = (std::uint64_t{rows} * width * kBands * sizeof(float)) >> 20;
  log()->debug("[BufferPool] Allocating new spectral buffer {}×{}×81 (~{} MB)", rows, width, mib);
  return SpectralBuffer{rows, width, zero_values(rows * width * kBands)};
}

void BufferPool::give_spectral(SpectralBuffer buffer) {
  std::unique_lock lock(mutex_);
  const std::size_t rows = strip_rows_locked();
  if (buffer.rows == rows && buffer.width == width_ && buffer.values.size() == rows * width_ * kBands) {
    if (spectral_.size() < max_spectral_) spectral_.push_back(std::move(buffer));
    return;  // a buffer beyond the maximum is freed by the caller's scope
  }
  // Copied while still locked, so the message shows the size that was compared and the logger runs
  // without the lock.
  const std::size_t width = width_;
  lock.unlock();
  log()->debug("[BufferPool] WARNING: Spectral buffer dimension mismatch ({}, {}, 81) != ({}, {}, 81), dropping",
               buffer.rows, buffer.width, rows, width);
}

// Zeros come only with a newly allocated plane; a reused one holds its last user's values, so a
// caller that needs zeros must clear it.
Plane BufferPool::take_temp_2d() { return pooled_plane(true); }

Plane BufferPool::take_plane() { return pooled_plane(false); }

Plane BufferPool::pooled_plane(bool cleared) {
  std::size_t height, width;
  {
    std::lock_guard lock(mutex_);
    if (!temp_2d_.empty()) {
      Plane p = std::move(temp_2d_.back());
      temp_2d_.pop_back();
      return p;
    }
    height = height_;
    width = width_;
  }
  return Plane{height, width, cleared ? zero_values(height * width) : PlaneValues(height * width)};
}

void BufferPool::give_temp_2d(Plane plane) {
  std::unique_lock lock(mutex_);
  // The value count is tested as well, because a plane whose values were moved out still carries
  // its height and width.
  if (plane.height == height_ && plane.width == width_ && plane.values.size() == height_ * width_) {
    if (temp_2d_.size() < max_temp_2d_) temp_2d_.push_back(std::move(plane));
    return;
  }
  const std::size_t height = height_, width = width_;
  lock.unlock();
  log()->debug("[BufferPool] WARNING: Temp 2D buffer dimension mismatch ({}, {}) != ({}, {}), dropping", plane.height,
               plane.width, height, width);
}

HostFrame BufferPool::take_frame() {
  std::size_t height, width;
  {
    std::lock_guard lock(mutex_);
    if (!frames_.empty()) {
      HostFrame f = std::move(frames_.back());
      frames_.pop_back();
      return f;
    }
    height = height_;
    width = width_;
  }
  return HostFrame::uninitialised(width, height);
}

void BufferPool::give_frame(HostFrame frame) {
  std::lock_guard lock(mutex_);
  if (frame.height() == height_ && frame.width() == width_ && frames_.size() < kMaxFrames)
    frames_.push_back(std::move(frame));
}

void BufferPool::clear() {
  // Locals are destroyed in reverse order, so these must be declared before the lock to outlive
  // it; other threads then do not wait while large blocks are freed.
  std::vector<SpectralBuffer> spectral;
  std::vector<Plane> temp;
  std::vector<HostFrame> frames;
  std::lock_guard lock(mutex_);
  spectral.swap(spectral_);  // freed after the lock, with their storage
  temp.swap(temp_2d_);
  frames.swap(frames_);
}

void BufferPool::fit(std::size_t height, std::size_t width, bool pooling) {
  std::vector<SpectralBuffer> spectral;
  std::vector<Plane> temp;
  std::vector<HostFrame> frames;
  {
    std::lock_guard lock(mutex_);
    // At an unchanged size the stacks are left alone, which is what carries buffers from one
    // render to the next.
    if (height_ != height || width_ != width) {
      spectral.swap(spectral_);
      temp.swap(temp_2d_);
      frames.swap(frames_);
      height_ = height;
      width_ = width;
      max_spectral_ = kMaxSpectral;
      max_temp_2d_ = kMaxTemp2d;
    }
  }
  // clear() takes the mutex itself, so calling it inside the block above would deadlock.
  if (!pooling) clear();
}

}  // namespace talvane::film_simulation
