#pragma once
// A regular file open for reading. Opening does not wait on a FIFO or a device, and
// nothing but a regular file is opened, so a stray special file in a folder of user
// files never blocks a reader.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>

#include "util/result.hpp"

namespace talvane {

class RegularFile {
 public:
  // The system's text on failure, "Is a directory" or "not a regular file".
  static Result<RegularFile> open(const std::filesystem::path& path);

  RegularFile(RegularFile&& other) noexcept;
  RegularFile& operator=(RegularFile&&) = delete;
  ~RegularFile();

  // The size when it was opened.
  std::uint64_t size() const { return size_; }
  // Up to `count` bytes; 0 at the end. The system's text on failure.
  Result<std::size_t> read(void* into, std::size_t count);
  // Hands the open descriptor to the caller, who closes it; the file no longer owns it.
  int release() && { return std::exchange(fd_, -1); }

 private:
  RegularFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  int fd_;
  std::uint64_t size_;
};

// The whole of the regular file at `path`, as RegularFile::open opens it; "larger than
// {max_bytes} bytes" when it holds more. A file that is larger when opened is refused
// before any of it is read, and no more than max_bytes + 1 bytes are ever read, so a
// file that grows meanwhile is refused too: a stray huge file costs no memory. The error
// text is the system's otherwise.
Result<std::string> read_regular_file(const std::filesystem::path& path, std::uint64_t max_bytes);

// Whether `path` exists but cannot be opened for permission: such a file is the user's
// and is reported and left alone, never set aside or written over.
bool unreadable_for_permission(const std::filesystem::path& path);

}  // namespace talvane
