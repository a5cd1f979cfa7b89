#include "util/close_signals.hpp"

#include <pthread.h>

#include <cstdlib>
#include <utility>

#include "util/thread_name.hpp"

namespace talvane {

CloseSignals::CloseSignals(std::function<void()> wake) : wake_(std::move(wake)) {
  sigemptyset(&set_);
  for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&set_, s);
  pthread_sigmask(SIG_BLOCK, &set_, &previous_);
  thread_ = std::thread([this] { watch(); });
}

CloseSignals::~CloseSignals() {
  stop_.store(true);
  thread_.join();
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

void CloseSignals::watch() {
  set_current_thread_name("close-signals");
  constexpr timespec kTick{0, 100'000'000};
  while (!stop_.load()) {
    siginfo_t info{};
    const int signal = sigtimedwait(&set_, &info, &kTick);
    if (signal < 0) continue;
    if (requested_.exchange(true)) std::_Exit(128 + signal);
    if (wake_) wake_();
  }
}

}  // namespace talvane
