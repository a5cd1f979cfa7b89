/*
 * Turns close signals into ordinary calls on a watcher thread. The constructor blocks the signals
 * and starts the thread, which collects them with sigtimedwait until the destructor sets the stop
 * flag. The registry of last-minute work is shared by the whole process, and one mutex guards both
 * its list and the running of its work.
 */
#include "util/close_signals.hpp"

#include <pthread.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

#include "logging/logging.hpp"
#include "util/thread_name.hpp"
#include "util/thread_start.hpp"

namespace talvane {

namespace {

struct Registry {
  std::mutex mutex;
  std::vector<const std::function<void()>*> work;
};

Registry& registry() {
  static Registry r;
  return r;
}

}  // namespace

BeforeForcedExit::BeforeForcedExit(std::function<void()> work) : work_(std::move(work)) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.work.push_back(&work_);
}

BeforeForcedExit::~BeforeForcedExit() {
  // Waits while the work runs: it may still use what its owner holds.
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.work.erase(std::find(r.work.begin(), r.work.end(), &work_));
}

void BeforeForcedExit::run_all() {
  Registry& r = registry();
  // Held while the work runs, so a work must not create or destroy a BeforeForcedExit: this mutex
  // is not recursive.
  std::lock_guard lock(r.mutex);
  for (const std::function<void()>* work : r.work)
    if (*work) (*work)();
}

CloseSignals::CloseSignals(std::function<void()> wake) : wake_(std::move(wake)) {
  sigemptyset(&set_);
  for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&set_, s);
  // Blocked before the thread starts, so the watcher inherits the mask and the signals stay
  // pending for sigtimedwait.
  pthread_sigmask(SIG_BLOCK, &set_, &previous_);
  Result<std::thread> thread = try_start_thread("the close-signal watcher", [this] { watch(); });
  if (!thread) {
    // Without the watcher a close signal does what it did before.
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    logging::logger("talvane::close_signals")->warn("{}; a close signal ends the program at once", thread.error());
    return;
  }
  thread_ = std::move(*thread);
}

CloseSignals::~CloseSignals() {
  stop_.store(true);
  if (!thread_.joinable()) return;
  thread_.join();
  // The mask belongs to the calling thread, so this restores the right one only on the thread that
  // ran the constructor.
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

void CloseSignals::watch() {
  set_current_thread_name("close-signals");
  constexpr timespec kTick{0, 100'000'000};
  while (!stop_.load()) {
    siginfo_t info{};
    const int signal = sigtimedwait(&set_, &info, &kTick);
    // A time-out, every 100 ms, lands here too and lets the loop see the stop flag.
    if (signal < 0) continue;
    if (requested_.exchange(true)) {
      BeforeForcedExit::run_all();
      // Skips static destructors and atexit handlers; SIGTERM, 15, gives status 143.
      std::_Exit(128 + signal);
    }
    if (wake_) wake_();
  }
}

}  // namespace talvane
