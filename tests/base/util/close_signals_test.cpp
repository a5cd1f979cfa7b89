#include "util/close_signals.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/eventually.hpp"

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

using testing::eventually;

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
                std::this_thread::sleep_for(testing::kHangTime);
                return 2;
              }),
              128 + signal)
        << signal;
  }
  // Before it ends the process, the second runs the work registered for a forced end,
  // but none whose registration has gone.
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  EXPECT_EQ(in_child([&] {
              ::close(pipe_ends[0]);
              const CloseSignals signals([] {});
              { const BeforeForcedExit gone([&] { (void)!::write(pipe_ends[1], "gone ", 5); }); }
              const BeforeForcedExit first([&] { (void)!::write(pipe_ends[1], "first ", 6); });
              const BeforeForcedExit second([&] { (void)!::write(pipe_ends[1], "second", 6); });
              ::kill(::getpid(), SIGTERM);
              if (!eventually([&] { return signals.requested(); })) return 1;
              ::kill(::getpid(), SIGTERM);
              std::this_thread::sleep_for(testing::kHangTime);
              return 2;
            }),
            128 + SIGTERM);
  ::close(pipe_ends[1]);
  std::string said;
  char buffer[32];
  for (ssize_t n; (n = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<std::size_t>(n));
  ::close(pipe_ends[0]);
  EXPECT_EQ(said, "first second");
  // Once it is gone the signals act as before: the default action ends the process.
  EXPECT_EQ(in_child([] {
              { const CloseSignals signals([] {}); }
              ::kill(::getpid(), SIGTERM);
              std::this_thread::sleep_for(testing::kHangTime);
              return 2;
            }),
            128 + SIGTERM);
}

}  // namespace
}  // namespace talvane
