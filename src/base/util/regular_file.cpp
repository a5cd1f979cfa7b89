/*
 * Opens a path as a regular file and reads it, either piece by piece or whole under a byte limit.
 * The type and size are taken from the open descriptor rather than from the path, so they describe
 * the file that is then read. A RegularFile owns that descriptor until it is moved from, released
 * or destroyed, and -1 marks an object that owns none.
 */
#include "util/regular_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include <fmt/format.h>

namespace talvane {

Result<RegularFile> RegularFile::open(const std::filesystem::path& path) {
  // O_NONBLOCK makes the open of a FIFO without a writer return at once, and O_NOCTTY keeps a
  // terminal from becoming the controlling one. Both matter because the type is known only after
  // fstat.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return fail(std::strerror(errno));
  auto close_with = [fd](std::string message) {
    ::close(fd);
    return fail(std::move(message));
  };
  struct stat st {};
  // The error text is built before close_with runs, so ::close cannot change errno first.
  if (::fstat(fd, &st) != 0) return close_with(std::strerror(errno));
  // A directory opens read-only without an error, so EISDIR has to be supplied here.
  if (S_ISDIR(st.st_mode)) return close_with(std::strerror(EISDIR));
  if (!S_ISREG(st.st_mode)) return close_with("not a regular file");
  return RegularFile(fd, static_cast<std::uint64_t>(st.st_size));
}

// Leaving -1 behind keeps the destructor of the moved-from object from closing the descriptor a
// second time.
RegularFile::RegularFile(RegularFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)), size_(other.size_) {}

RegularFile::~RegularFile() {
  if (fd_ >= 0) ::close(fd_);
}

Result<std::size_t> RegularFile::read(void* into, std::size_t count) {
  for (;;) {
    const ssize_t n = ::read(fd_, into, count);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return fail(std::strerror(errno));
  }
}

Result<std::string> read_regular_file(const std::filesystem::path& path, std::uint64_t max_bytes) {
  Result<RegularFile> file = RegularFile::open(path);
  if (!file) return fail(file.error());
  const auto too_large = [&] { return fail(fmt::format("larger than {} bytes", max_bytes)); };
  if (file->size() > max_bytes) return too_large();
  std::string text;
  text.reserve(static_cast<std::size_t>(file->size()));
  char buffer[65536];
  for (;;) {
    // With a limit of 10 and 4 bytes held, room is 7, so the text can reach 11 bytes and is then
    // refused below.
    const std::uint64_t room = max_bytes + 1 - text.size();  // one byte past the limit tells a file that grew
    Result<std::size_t> n = file->read(buffer, static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buffer, room)));
    if (!n) return fail(n.error());
    if (*n == 0) break;
    text.append(buffer, *n);
    if (text.size() > max_bytes) return too_large();
  }
  return text;
}

bool unreadable_for_permission(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  // errno is looked at only once access has failed, since a success does not reset it.
  return ::access(path.c_str(), R_OK) != 0 && errno == EACCES;
}

}  // namespace talvane
