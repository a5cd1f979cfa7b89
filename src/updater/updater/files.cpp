/*
 * Claims a private working folder for an installation and closes the descriptors it is held by.
 * create_work_folder must come first, since lock_work_folder only opens what is there; the lock
 * then lasts as long as the descriptor it returns. System calls that fail give their errno text to
 * the caller.
 */
#include "updater/files.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

#include "settings/settings.hpp"

namespace talvane::updater {

void UniqueFd::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

Status UniqueFd::close() {
  // The descriptor is given up before closing, so the destructor cannot close the same number
  // again after a failure.
  const int fd = std::exchange(fd_, -1);
  if (fd >= 0 && ::close(fd) != 0) return fail(std::strerror(errno));
  return {};
}

Result<std::filesystem::path> create_work_folder(const std::filesystem::path& temp_folder) {
  if (Status made = settings::create_private_folders(temp_folder); !made) return fail(made.error());
  const std::filesystem::path folder = temp_folder / WORK_FOLDER;
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return fail(std::strerror(errno));
  const UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (!fd) {
    // Saved first, because lstat below may change errno.
    const int err = errno;
    if (::lstat(folder.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
      return fail(fmt::format("{} is a symbolic link", folder.string()));
    return fail(std::strerror(err));
  }
  if (::fstat(fd.get(), &st) != 0) return fail(std::strerror(errno));
  if (st.st_uid != ::geteuid()) return fail(fmt::format("{} belongs to another user", folder.string()));
  // With 077, mode 0700 gives 0 and passes, while 0750 gives 050 and fails.
  if ((st.st_mode & 077) != 0) return fail(fmt::format("{} is open to other users", folder.string()));
  return folder;
}

Result<UniqueFd> lock_work_folder(const std::filesystem::path& folder) {
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return fail(std::strerror(errno));
  while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return fail(std::string(ANOTHER_UPDATE_TEXT));
    return fail(std::strerror(errno));
  }
  return fd;
}

void remove_quietly(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

}  // namespace talvane::updater
