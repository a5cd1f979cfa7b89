#pragma once
// Programs the updater starts: always by absolute path with an argument vector, never
// through a shell, with the program's own standard streams.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "util/result.hpp"

namespace talvane::updater {

class CommandRunner {
 public:
  virtual ~CommandRunner() = default;
  // Whether `program` is there to be run.
  virtual bool available(const std::filesystem::path& program) = 0;
  // Runs `program` with `arguments` (not counting the program's own name) and waits for
  // it: its exit status, or none when a signal ended it; fails with the system's text
  // when it cannot be started.
  virtual Result<std::optional<int>> run(const std::filesystem::path& program,
                                         const std::vector<std::string>& arguments) = 0;
};

// Runs real programs.
std::shared_ptr<CommandRunner> system_runner();

}  // namespace talvane::updater
