/*
 * Makes frames whose values lie either in a large block of their own or in an adopted plane, and
 * releases each the way it was obtained. Zeroed, copied and cloned frames all take their block
 * from uninitialised and then fill it.
 */
#include "image_processing/host_frame.hpp"

#include <algorithm>
#include <cstring>

#include "util/assert.hpp"
#include "util/large_block.hpp"

namespace talvane::image_processing {

void HostFrame::FreeValues::operator()(float* p) const noexcept {
  // With an owner, p points into the plane's own storage, so deleting the plane releases it and p
  // must not be freed as well.
  if (owner != nullptr)
    delete owner;
  else
    free_large_block(p);
}

HostFrame HostFrame::uninitialised(std::size_t width, std::size_t height) {
  auto* values = static_cast<float*>(allocate_large_block(width * height * 3 * sizeof(float)));
  return HostFrame(width, height, Values(values));
}

HostFrame HostFrame::zeros(std::size_t width, std::size_t height) {
  HostFrame f = uninitialised(width, height);
  std::memset(f.data_.get(), 0, f.value_count() * sizeof(float));
  return f;
}

HostFrame HostFrame::from_values(std::size_t width, std::size_t height, std::span<const float> values) {
  TALVANE_ASSERT(values.size() == width * height * 3, "a frame's values are height x width x 3");
  HostFrame f = uninitialised(width, height);
  std::copy(values.begin(), values.end(), f.data_.get());
  return f;
}

HostFrame HostFrame::adopt(std::size_t width, std::size_t height, Plane&& values) {
  TALVANE_ASSERT(values.size() == width * height * 3, "a frame's values are height x width x 3");
  if (values.empty()) return HostFrame(width, height, Values());
  // Moving the vector hands over its buffer, so the values keep their address; the plane itself
  // lives on the heap until the deleter runs.
  auto* owner = new Plane(std::move(values));
  return HostFrame(width, height, Values(owner->data(), FreeValues{owner}));
}

HostFrame HostFrame::clone() const {
  HostFrame f = uninitialised(width_, height_);
  std::copy(data_.get(), data_.get() + value_count(), f.data_.get());
  return f;
}

}  // namespace talvane::image_processing
