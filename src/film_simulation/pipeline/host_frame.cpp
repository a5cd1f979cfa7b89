#include "film_simulation/pipeline/host_frame.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include <sys/mman.h>

#include "util/assert.hpp"

namespace talvane::film_simulation {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kHugeFrom = std::size_t{8} << 20;

// Large frames are placed on huge pages where the kernel grants them: the first touch
// of a fresh 24-megapixel frame in 4 KiB pages costs about ten times a copy of it
// (bench/exposure_stage_bench.cpp), and every stage output is a fresh frame.
float* allocate_values(std::size_t count) {
  const std::size_t bytes = std::max<std::size_t>(count * sizeof(float), 1);
  void* p = nullptr;
  if (bytes >= kHugeFrom) {
    const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    p = std::aligned_alloc(kHugePage, rounded);
    if (p != nullptr) madvise(p, rounded, MADV_HUGEPAGE);  // advice only; refusal is harmless
  } else {
    p = std::malloc(bytes);
  }
  if (p == nullptr) throw std::bad_alloc();
  return static_cast<float*>(p);
}

}  // namespace

void HostFrame::FreeValues::operator()(float* p) const noexcept { std::free(p); }

HostFrame HostFrame::uninitialised(std::size_t width, std::size_t height) {
  return HostFrame(width, height, Values(allocate_values(width * height * 3)));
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

HostFrame HostFrame::clone() const {
  HostFrame f = uninitialised(width_, height_);
  std::copy(data_.get(), data_.get() + value_count(), f.data_.get());
  return f;
}

}  // namespace talvane::film_simulation
