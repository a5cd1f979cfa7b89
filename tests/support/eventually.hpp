#pragma once
// Waiting for what another thread or process does: the condition itself is polled, for
// as long as only a hang takes, never for a guess at how long the work needs on a quick
// machine.
#include <chrono>
#include <thread>

namespace talvane::testing {

// A wait that only a hang outlasts.
inline constexpr std::chrono::minutes kHangTime{2};

// Whether `done` holds, polled every millisecond until it does or `kHangTime` has passed.
template <class Done>
bool eventually(Done&& done) {
  const auto until = std::chrono::steady_clock::now() + kHangTime;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace talvane::testing
