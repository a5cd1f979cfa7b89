#pragma once
// SIGTERM, SIGINT and SIGHUP as a request to close: while a CloseSignals lives, the first
// of them sets a flag and calls `wake` (from a thread of its own, so `wake` need not be
// safe in a signal handler), and a second one runs the work registered to come before a
// forced end (`BeforeForcedExit`) and then ends the process at once with 128 + its
// number. Made before any other thread starts, every later thread leaves the signals to
// it; when it goes, the signals are as they were.
#include <atomic>
#include <functional>
#include <thread>

#include <signal.h>

namespace talvane {

// Work a second close signal does before it ends the process, such as keeping what is
// not yet saved; registered while this lives, run on the signals' thread in the order
// registered. It must not wait for the thread that is closing the program.
class BeforeForcedExit {
 public:
  explicit BeforeForcedExit(std::function<void()> work);
  ~BeforeForcedExit();
  BeforeForcedExit(const BeforeForcedExit&) = delete;
  BeforeForcedExit& operator=(const BeforeForcedExit&) = delete;

  // Runs every registered work; the registrations stay until the process ends.
  static void run_all();

 private:
  std::function<void()> work_;
};

class CloseSignals {
 public:
  explicit CloseSignals(std::function<void()> wake);
  ~CloseSignals();
  CloseSignals(const CloseSignals&) = delete;
  CloseSignals& operator=(const CloseSignals&) = delete;

  bool requested() const { return requested_.load(); }

 private:
  void watch();

  std::function<void()> wake_;
  sigset_t set_{};
  sigset_t previous_{};
  std::atomic<bool> stop_{false};
  std::atomic<bool> requested_{false};
  std::thread thread_;
};

}  // namespace talvane
