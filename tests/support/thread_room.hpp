#pragma once
// A process in which no thread can start: its address space may grow by a little, too
// little for a thread's stack. For a death test's child (the "threadsafe" style, whose
// fresh process holds no stacks of threads that have ended, which a new thread could take).
#include <sys/resource.h>
#include <unistd.h>

#include <cstddef>
#include <fstream>

namespace talvane::testing {

inline void leave_no_room_for_threads() {
  std::size_t pages = 0;
  std::ifstream("/proc/self/statm") >> pages;
  const rlim_t room = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + (rlim_t{1} << 20);
  const rlimit limit{room, room};
  ::setrlimit(RLIMIT_AS, &limit);
}

}  // namespace talvane::testing
