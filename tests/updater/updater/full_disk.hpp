#pragma once
// A full disk for the updater's tests, without mounting anything.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <archive.h>

#include <cerrno>
#include <cstdint>
#include <functional>

namespace talvane::testing {

// Unpacked data on a disk with room for the first 64 KiB of each file: a block past it
// is refused as libarchive refuses a write to a full disk, with a warning and ENOSPC,
// while the file's size can still be set (as a full disk allows, sparsely).
inline int write_until_disk_full(archive* out, const void* block, std::size_t size, std::int64_t offset) {
  constexpr std::int64_t room = 64 << 10;
  if (offset + static_cast<std::int64_t>(size) <= room)
    return static_cast<int>(archive_write_data_block(out, block, size, offset));
  if (offset < room) archive_write_data_block(out, block, static_cast<std::size_t>(room - offset), offset);
  archive_set_error(out, ENOSPC, "Write failed");
  return ARCHIVE_WARN;
}

// While a FileSizeLimit lives, a write that would make any file of this process larger
// than the limit fails with EFBIG (its signal, SIGXFSZ, is ignored meanwhile), as writes
// to a full disk fail with ENOSPC.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(std::uint64_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    previous_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved_;
    limited.rlim_cur = static_cast<rlim_t>(bytes);
    ::setrlimit(RLIMIT_FSIZE, &limited);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, previous_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  sighandler_t previous_ = SIG_DFL;
};

// Runs `work` in this (death test's) process until a write makes a file larger than
// `bytes`: the system then ends the process with SIGXFSZ, as a kill would in the middle
// of that write. No core file is written.
[[noreturn]] inline void run_until_killed_at(std::uint64_t bytes, const std::function<void()>& work) {
  // A limit of one byte writes no core file, and keeps a core-dump handler piped from
  // the kernel from being started.
  const rlimit no_core{1, 1};
  ::setrlimit(RLIMIT_CORE, &no_core);
  rlimit limited{};
  ::getrlimit(RLIMIT_FSIZE, &limited);
  limited.rlim_cur = static_cast<rlim_t>(bytes);
  ::setrlimit(RLIMIT_FSIZE, &limited);
  ::signal(SIGXFSZ, SIG_DFL);
  work();
  ::_exit(0);
}

}  // namespace talvane::testing
