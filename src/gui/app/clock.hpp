#pragma once
// The window's monotonic clock: the steady clock, unless a test holds it at a time of its
// own, so that the window's frames see time pass only as the test moves it. Its time
// points are the steady clock's.
#include <atomic>
#include <chrono>
#include <limits>

namespace talvane::app {

struct Clock {
  using duration = std::chrono::steady_clock::duration;
  using rep = duration::rep;
  using period = duration::period;
  using time_point = std::chrono::steady_clock::time_point;
  static constexpr bool is_steady = true;

  static time_point now() {
    const rep held = held_.load(std::memory_order_relaxed);
    return held == kFree ? std::chrono::steady_clock::now() : time_point(duration(held));
  }
  // The clock stands at `t` until held elsewhere or let go.
  static void hold(time_point t) { held_.store(t.time_since_epoch().count(), std::memory_order_relaxed); }
  static void let_go() { held_.store(kFree, std::memory_order_relaxed); }

 private:
  static constexpr rep kFree = std::numeric_limits<rep>::min();
  static inline std::atomic<rep> held_{kFree};
};

}  // namespace talvane::app
