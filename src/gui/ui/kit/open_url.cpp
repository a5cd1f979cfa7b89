/*
 * Starts a program with `posix_spawnp` and leaves waiting for its end to a detached thread, so the
 * caller never blocks on it; `open_url` is that with `xdg-open`.
 */
#include "ui/kit/open_url.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include <fmt/format.h>

#include "util/thread_start.hpp"

extern char** environ;

namespace talvane::ui::kit {

Status spawn_detached(const std::vector<std::string>& argv) {
  if (argv.empty() || argv.front().empty()) return fail("no program to start");
  std::vector<char*> args;
  // The pointers borrow from `argv`, which outlives the call; the list must end in a null pointer.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  pid_t pid = 0;
  const int spawned = ::posix_spawnp(&pid, args.front(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // `posix_spawnp` returns the error number itself, so `errno` is not consulted.
  if (spawned != 0) return fail(fmt::format("cannot start {}: {}", argv.front(), std::strerror(spawned)));
  // Without a thread to reap it, the ended program stays a zombie until the window closes.
  if (Result<std::thread> reaper = try_start_thread("a reaper", [pid] {
        int status = 0;
        // A signal can interrupt the wait before the program ends, so it is taken up again.
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
      }))
    reaper->detach();
  return {};
}

Status open_url(std::string_view url) { return spawn_detached({"xdg-open", std::string(url)}); }

}  // namespace talvane::ui::kit
