#pragma once
// Large working planes are allocated without being zeroed and then written by the rows of
// a parallel loop, so that neither the clearing nor the first touch of their pages runs
// on one thread. Every user writes each element before reading it, or fills the plane
// with `fill_parallel` first.
#include <cstddef>
#include <memory>
#include <new>
#include <span>
#include <vector>

namespace talvane::image_processing {

template <class T>
struct UninitialisedAllocator {
  using value_type = T;
  UninitialisedAllocator() = default;
  template <class U>
  UninitialisedAllocator(const UninitialisedAllocator<U>&) {}
  T* allocate(std::size_t n) { return std::allocator<T>{}.allocate(n); }
  void deallocate(T* p, std::size_t n) { std::allocator<T>{}.deallocate(p, n); }
  // Value-initialisation (vector(n)) leaves the element as it is; copies still copy.
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... A>
  void construct(U* p, A&&... a) {
    ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
  }
  friend bool operator==(const UninitialisedAllocator&, const UninitialisedAllocator&) { return true; }
};

using Plane = std::vector<float, UninitialisedAllocator<float>>;

// Every element set to `value`, in parallel blocks.
void fill_parallel(std::span<float> values, float value);

// A plane of n elements, all `value`.
Plane filled_plane(std::size_t n, float value);

// A copy made in parallel blocks.
Plane copied_plane(std::span<const float> values);

}  // namespace talvane::image_processing
