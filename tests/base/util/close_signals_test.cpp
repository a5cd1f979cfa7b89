#include "util/close_signals.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace talvane {
namespace {

// Runs `body` in a child process and gives its exit status (or 128 + the signal that
// ended it).
template <class F>
int in_child(F&& body) {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(body());
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 200 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return done();
}

TEST(CloseSignals, TheFirstSignalAsksToCloseAndTheSecondEndsAtOnce) {
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    // The first: a request and a wake-up; the process lives on and ends on its own.
    EXPECT_EQ(in_child([signal] {
                std::atomic<int> woken{0};
                const CloseSignals signals([&] { ++woken; });
                ::kill(::getpid(), signal);
                return eventually([&] { return signals.requested() && woken == 1; }) ? 0 : 1;
              }),
              0)
        << signal;
    // The second ends the process with 128 + its number, whatever it was doing.
    EXPECT_EQ(in_child([signal] {
                const CloseSignals signals([] {});
                ::kill(::getpid(), SIGTERM);
                if (!eventually([&] { return signals.requested(); })) return 1;
                ::kill(::getpid(), signal);
                std::this_thread::sleep_for(std::chrono::seconds(5));
                return 2;
              }),
              128 + signal)
        << signal;
  }
  // Once it is gone the signals act as before: the default action ends the process.
  EXPECT_EQ(in_child([] {
              { const CloseSignals signals([] {}); }
              ::kill(::getpid(), SIGTERM);
              std::this_thread::sleep_for(std::chrono::seconds(5));
              return 2;
            }),
            128 + SIGTERM);
}

}  // namespace
}  // namespace talvane
