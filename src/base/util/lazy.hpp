#pragma once
// A process-wide value built by its first reader and kept until the process ends.
//
//   extern const Lazy<Table> TABLE;                  // header
//   constinit const Lazy<Table> TABLE{&build_table};  // source
//   TABLE->values[i]
//
// Concurrent first readers wait for one build. The value is never freed, so threads that
// outlive static destruction may still read it.
#include <atomic>
#include <mutex>

namespace talvane {

template <class T>
class Lazy {
 public:
  using Builder = T (*)();

  constexpr explicit Lazy(Builder build) : build_(build) {}
  Lazy(const Lazy&) = delete;
  Lazy& operator=(const Lazy&) = delete;

  const T& get() const {
    if (const T* v = value_.load(std::memory_order_acquire)) return *v;
    std::call_once(once_, [this] { value_.store(new T(build_()), std::memory_order_release); });
    return *value_.load(std::memory_order_acquire);
  }
  const T& operator*() const { return get(); }
  const T* operator->() const { return &get(); }

  bool is_built() const { return value_.load(std::memory_order_acquire) != nullptr; }

 private:
  Builder build_;
  mutable std::once_flag once_;
  mutable std::atomic<const T*> value_{nullptr};
};

}  // namespace talvane
