#include "support/run_program.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

namespace talvane::testing {

ProgramRun run_program(const std::vector<std::string>& args, const std::map<std::string, std::string>& env) {
  std::vector<std::string> argv{TALVANE_PROGRAM};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_command(argv, env);
}

ProgramRun run_command(const std::vector<std::string>& argv_in, const std::map<std::string, std::string>& env) {
  int out_pipe[2], err_pipe[2];
  if (::pipe(out_pipe) != 0 || ::pipe(err_pipe) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    // A group of its own, so what it leaves behind can be ended with it.
    ::setpgid(0, 0);
    ::dup2(out_pipe[1], 1);
    ::dup2(err_pipe[1], 2);
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    for (const auto& [k, v] : env) {
      if (v == "\x01")
        ::unsetenv(k.c_str());
      else
        ::setenv(k.c_str(), v.c_str(), 1);
    }
    std::vector<std::string> copy = argv_in;
    std::vector<char*> argv;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  ::setpgid(child, child);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  ProgramRun run;
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  int open = 2;
  int status = 0;
  bool reaped = false;
  rusage usage{};
  // Once the command has ended, what it started may still hold the pipes (a `timeout`
  // that killed `xvfb-run` leaves its X server and the program): read for a short grace
  // period, then end the whole group rather than wait for an end of file that never comes.
  std::chrono::steady_clock::time_point grace_end{};
  while (open > 0) {
    if (!reaped && ::wait4(child, &status, WNOHANG, &usage) == child) {
      reaped = true;
      grace_end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    }
    if (reaped && std::chrono::steady_clock::now() >= grace_end) {
      ::kill(-child, SIGKILL);
      break;
    }
    const int ready = ::poll(fds, 2, 100);
    if (ready < 0) break;
    if (ready == 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buf[4096];
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      } else {
        (i == 0 ? run.out : run.err).append(buf, static_cast<std::size_t>(n));
      }
    }
  }
  for (auto& fd : fds)
    if (fd.fd >= 0) ::close(fd.fd);
  if (!reaped) ::wait4(child, &status, 0, &usage);
  run.peak_resident_kib = usage.ru_maxrss;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

}  // namespace talvane::testing
