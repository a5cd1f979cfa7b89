#include "util/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include <fmt/format.h>

namespace talvane {

namespace {

std::string system_error_text(int err) { return std::strerror(err); }

// Makes the rename itself durable.
void sync_folder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// The file a write lands in: `path` itself, or with AtLink::Follow the file its symbolic
// links lead to; an error for anything at the end that is not a regular file or a link
// to be replaced.
Result<std::filesystem::path> write_target(const std::filesystem::path& path, AtLink link) {
  std::filesystem::path at = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0) {
      if (errno == ENOENT) return at;  // a new file, or the missing end of a link
      return fail(fmt::format("cannot write {}: {}", path.string(), system_error_text(errno)));
    }
    if (S_ISLNK(st.st_mode)) {
      if (link == AtLink::Replace) return at;  // the rename replaces the link itself
      std::error_code ec;
      const std::filesystem::path to = std::filesystem::read_symlink(at, ec);
      if (ec) return fail(fmt::format("cannot write {}: {}", path.string(), ec.message()));
      at = to.is_absolute() ? to : at.parent_path() / to;
      continue;
    }
    if (!S_ISREG(st.st_mode)) return fail(fmt::format("cannot write {}: not a regular file", path.string()));
    // A file kept from us by its permissions is the user's: it is never written over.
    if (::access(at.c_str(), R_OK) != 0 && errno == EACCES)
      return fail(fmt::format("cannot write {}: it cannot be read ({}), so it is not written over", path.string(),
                              system_error_text(EACCES)));
    return at;
  }
  return fail(fmt::format("cannot write {}: {}", path.string(), system_error_text(ELOOP)));
}

// The temporary file beside the target: closed and removed when it goes, unless it was
// renamed over the target. A failure or an exception at any step thus leaves nothing.
class Temporary {
 public:
  Temporary(std::string name, std::FILE* out) : name_(std::move(name)), out_(out) {}
  Temporary(const Temporary&) = delete;
  Temporary& operator=(const Temporary&) = delete;
  ~Temporary() {
    if (out_ != nullptr) std::fclose(out_);
    if (!renamed_) ::unlink(name_.c_str());
  }
  const std::string& name() const { return name_; }
  // Closes the file; the system's error number on failure, else 0.
  int close() {
    const int closed = std::fclose(std::exchange(out_, nullptr));
    return closed == 0 ? 0 : errno;
  }
  void renamed() { renamed_ = true; }

 private:
  std::string name_;
  std::FILE* out_;
  bool renamed_ = false;
};

}  // namespace

std::string temporary_name_prefix(std::string_view target_name) {
  constexpr std::size_t NAME_LIMIT = 255;  // NAME_MAX of Linux file systems
  constexpr std::string_view SUFFIX = ".tmp-";
  constexpr std::size_t RANDOM = 6;
  const std::size_t room = NAME_LIMIT - 1 - SUFFIX.size() - RANDOM;
  std::string_view kept = target_name;
  if (kept.size() > room) {
    std::size_t cut = room;
    // Back to the start of a character: continuation bytes are 10xxxxxx.
    while (cut > 0 && (static_cast<unsigned char>(kept[cut]) & 0xC0) == 0x80) --cut;
    kept = kept.substr(0, cut);
  }
  std::string prefix = ".";
  prefix += kept;
  prefix += SUFFIX;
  return prefix;
}

Status write_file_atomically(const std::filesystem::path& requested,
                             const std::function<Status(std::FILE* out)>& fill,
                             std::optional<std::filesystem::perms> mode, NewFile kind, AtLink link) {
  const Result<std::filesystem::path> target = write_target(requested, link);
  if (!target) return fail(target.error());
  const std::filesystem::path& path = *target;
  const std::filesystem::path folder = path.parent_path();
  std::string pattern = (folder / (temporary_name_prefix(path.filename().string()) + "XXXXXX")).string();
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0)
    return fail(fmt::format("cannot create a temporary file beside {}: {}", path.string(), system_error_text(errno)));
  std::FILE* out = ::fdopen(fd, "wb");
  if (out == nullptr) {
    const int err = errno;
    ::close(fd);
    ::unlink(pattern.c_str());
    return fail(fmt::format("cannot write {}: {}", path.string(), system_error_text(err)));
  }
  Temporary temp(std::move(pattern), out);

  // The mode asked for, else the permissions of the regular file being replaced (never
  // those of a link's target); a new file gets the usual ones.
  struct stat old {};
  if (mode) {
    if (::fchmod(fd, static_cast<mode_t>(*mode) & 07777) != 0)
      return fail(fmt::format("cannot set the permissions of {}: {}", path.string(), system_error_text(errno)));
  } else if (::lstat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
    ::fchmod(fd, old.st_mode & 07777);
  } else if (kind == NewFile::Private) {
    ::fchmod(fd, 0600);
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
  }

  if (Status filled = fill(out); !filled) return filled;
  if (std::fflush(out) != 0 || std::ferror(out))
    return fail(fmt::format("cannot write {}: {}", path.string(), system_error_text(errno)));
  if (::fsync(fd) != 0) return fail(fmt::format("cannot write {}: {}", path.string(), system_error_text(errno)));
  if (const int err = temp.close(); err != 0)
    return fail(fmt::format("cannot write {}: {}", path.string(), system_error_text(err)));
  if (::rename(temp.name().c_str(), path.c_str()) != 0)
    return fail(fmt::format("cannot replace {}: {}", path.string(), system_error_text(errno)));
  temp.renamed();
  sync_folder(folder);
  return {};
}

Status write_file_atomically(const std::filesystem::path& path, std::span<const std::byte> bytes, NewFile kind,
                             AtLink link) {
  return write_file_atomically(
      path,
      [&](std::FILE* out) -> Status {
        if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size())
          return fail(fmt::format("cannot write {}: {}", path.string(), system_error_text(errno)));
        return {};
      },
      std::nullopt, kind, link);
}

Status write_file_atomically(const std::filesystem::path& path, std::string_view text, NewFile kind, AtLink link) {
  return write_file_atomically(path, std::as_bytes(std::span(text.data(), text.size())), kind, link);
}

}  // namespace talvane
