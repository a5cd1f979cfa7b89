#pragma once
// A value shared between a background thread and the window: each side holds the lock
// only to copy the value in or out.
#include <mutex>
#include <utility>

namespace talvane::updater {

template <class T>
class Shared {
 public:
  explicit Shared(T value) : value_(std::move(value)) {}

  T get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  void set(T value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }

 private:
  mutable std::mutex mutex_;
  T value_;
};

}  // namespace talvane::updater
