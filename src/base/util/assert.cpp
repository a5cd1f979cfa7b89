/*
 * Ends the process with abort after one line on stderr; messages are printed with an explicit
 * length because a string_view need not end in a null byte.
 */
#include "util/assert.hpp"

#include <cstdio>
#include <cstdlib>

namespace talvane {

void fatal(std::string_view message) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::abort();
}

void assertion_failed(std::string_view invariant, const char* file, int line) {
  std::fprintf(stderr, "fatal internal error: expected that %.*s (%s:%d)\n",
               static_cast<int>(invariant.size()), invariant.data(), file, line);
  std::fflush(stderr);
  std::abort();
}

}  // namespace talvane
