#pragma once
// Runs the built program with arguments and collects what it printed.
#include <map>
#include <string>
#include <vector>

namespace talvane::testing {

struct ProgramRun {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
  long peak_resident_kib = 0;  // the largest resident set the program reached
};

// `env` entries are set (a value of "\x01" unsets the variable) for the child only.
ProgramRun run_program(const std::vector<std::string>& args,
                       const std::map<std::string, std::string>& env = {});

// Runs `argv[0]`, looked up on PATH, with `argv` as its argument list.
ProgramRun run_command(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {});

}  // namespace talvane::testing
