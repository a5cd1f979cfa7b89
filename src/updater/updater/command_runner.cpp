/*
 * Starts a program with posix_spawn, waits for it to end and reports its exit status. A caller can
 * ask beforehand whether a path is absolute and names an executable regular file. The child gets
 * this process's environment.
 */
#include "updater/command_runner.hpp"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace talvane::updater {

namespace {

class SystemRunner final : public CommandRunner {
 public:
  bool available(const std::filesystem::path& program) override {
    struct stat st {};
    return program.is_absolute() && ::stat(program.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(program.c_str(), X_OK) == 0;
  }

  Result<std::optional<int>> run(const std::filesystem::path& program,
                                 const std::vector<std::string>& arguments) override {
    // Refused with the text for a missing file, so that a relative name is not looked up from the
    // working folder.
    if (!program.is_absolute()) return fail(std::strerror(ENOENT));
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    // The null pointer marks the end of the arguments. The others point into program and
    // arguments, which outlive the call.
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (const int err = ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ); err != 0)
      return fail(std::strerror(err));
    int status = 0;
    // A signal can interrupt the wait while the child still runs, so EINTR waits again.
    while (::waitpid(pid, &status, 0) < 0) {
      if (errno != EINTR) return fail(std::strerror(errno));
    }
    if (WIFEXITED(status)) return std::optional<int>(WEXITSTATUS(status));
    return std::optional<int>();
  }
};

}  // namespace

std::shared_ptr<CommandRunner> system_runner() { return std::make_shared<SystemRunner>(); }

}  // namespace talvane::updater
