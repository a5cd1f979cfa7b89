#pragma once
// Broken invariants stop the process: the message states the invariant as a fact.
#include <string_view>

namespace talvane {

[[noreturn]] void fatal(std::string_view message);
[[noreturn]] void assertion_failed(std::string_view invariant, const char* file, int line);

}  // namespace talvane

#define TALVANE_ASSERT(cond, invariant)                              \
  do {                                                               \
    if (!(cond)) ::talvane::assertion_failed(invariant, __FILE__, __LINE__); \
  } while (false)
