#pragma once
// Starting threads. A thread the program cannot go on without that the system will not
// start ends the program with status 1 and a line that says what it was for and why it
// did not start; one the program can do without is left out and the caller told why.
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "util/result.hpp"

namespace talvane {

// Prints "{what}: {the system's reason}", does the work registered before a forced end
// (what is not yet saved is kept) and ends the process with status 1.
[[noreturn]] void thread_did_not_start(std::string_view what, const std::system_error& error);

// A thread running `f`; the program stops (as above) when it cannot be started.
template <class F>
std::thread start_thread(std::string_view what, F&& f) {
  try {
    return std::thread(std::forward<F>(f));
  } catch (const std::system_error& e) {
    thread_did_not_start(what, e);
  }
}

// A thread running `f`, or "cannot start {what}: {the system's reason}".
template <class F>
Result<std::thread> try_start_thread(std::string_view what, F&& f) {
  try {
    return std::thread(std::forward<F>(f));
  } catch (const std::system_error& e) {
    return fail("cannot start " + std::string(what) + ": " + e.code().message());
  }
}

}  // namespace talvane
