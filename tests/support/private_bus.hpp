/*
 * Starts a dbus-daemon as a child process, reads the address it prints through a pipe and puts
 * that address in the environment; the destructor ends the child and restores the earlier value.
 * The constructor reports no failure itself, so ask is_up() before relying on the bus.
 */
#pragma once
// A dbus-daemon of the test's own, standing in for the desktop's session bus.
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

extern char** environ;

namespace talvane::testing {

// A dbus-daemon of our own, its address in DBUS_SESSION_BUS_ADDRESS while it lives.
class PrivateBus {
 public:
  PrivateBus() {
    const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (old) saved_ = old;
    int out[2];
    if (::pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const char* argv[] = {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address", nullptr};
    const int spawned =
        ::posix_spawnp(&pid_, "dbus-daemon", &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
      // Zero means no child. The destructor tests for it because kill() with pid 0 would signal
      // the test's own process group.
      pid_ = 0;
      ::close(out[0]);
      return;
    }
    // Blocks until the daemon has printed its whole address line. Should it exit first, the read
    // meets end of file, since the parent's write end is closed by now.
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') address_ += c;
    ::close(out[0]);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
  }
  ~PrivateBus() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    if (saved_)
      ::setenv("DBUS_SESSION_BUS_ADDRESS", saved_->c_str(), 1);
    else
      ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
  bool is_up() const { return pid_ > 0 && !address_.empty(); }

 private:
  pid_t pid_ = 0;
  std::string address_;
  std::optional<std::string> saved_;
};

}  // namespace talvane::testing
