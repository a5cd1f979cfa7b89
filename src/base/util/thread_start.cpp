#include "util/thread_start.hpp"

#include <cstdio>
#include <cstdlib>

#include "util/close_signals.hpp"

namespace talvane {

void thread_did_not_start(std::string_view what, const std::system_error& error) {
  const std::string reason = error.code().message();
  std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(what.size()), what.data(), reason.c_str());
  BeforeForcedExit::run_all();
  std::fflush(nullptr);
  // Other threads may be running: nothing static is torn down under them.
  std::_Exit(1);
}

}  // namespace talvane
