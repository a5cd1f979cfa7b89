#include "updater/extract.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "updater/download.hpp"

namespace talvane::updater {

namespace fs = std::filesystem;

namespace {

using Archive = std::unique_ptr<archive, int (*)(archive*)>;

std::string error_text(archive* a) {
  const char* text = archive_error_string(a);
  return text != nullptr ? text : "unknown archive error";
}

// An entry's path below the folder, or none when it is empty, absolute or climbs.
std::optional<fs::path> inside_path(const char* name) {
  if (name == nullptr || *name == '\0' || *name == '/') return std::nullopt;
  fs::path out;
  for (const fs::path& part : fs::path(name)) {
    if (part == "..") return std::nullopt;
    if (part.empty() || part == ".") continue;
    out /= part;
  }
  if (out.empty()) return std::nullopt;
  return out;
}

// Whether a link at `at` (below the folder) with `target` stays inside the folder.
bool target_inside(const fs::path& at, const char* target) {
  if (target == nullptr || *target == '\0' || *target == '/') return false;
  const fs::path resolved = (at.parent_path() / target).lexically_normal();
  return resolved.empty() || *resolved.begin() != "..";
}

// Rewrites the entry to land below `root`; false when it is to be skipped.
bool place_entry(archive_entry* entry, const fs::path& root) {
  const std::optional<fs::path> path = inside_path(archive_entry_pathname(entry));
  if (!path) return false;
  if (const char* hardlink = archive_entry_hardlink(entry)) {
    const std::optional<fs::path> target = inside_path(hardlink);
    if (!target) return false;
    archive_entry_set_hardlink(entry, (root / *target).c_str());
  } else {
    switch (archive_entry_filetype(entry)) {
      case AE_IFREG:
      case AE_IFDIR: break;
      case AE_IFLNK:
        if (!target_inside(*path, archive_entry_symlink(entry))) return false;
        break;
      default: return false;  // devices, FIFOs, sockets
    }
  }
  archive_entry_set_perm(entry, archive_entry_perm(entry) & 0777);
  archive_entry_set_pathname(entry, (root / *path).c_str());
  return true;
}

Status copy_data(archive* in, archive* out) {
  for (;;) {
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    const int r = archive_read_data_block(in, &block, &size, &offset);
    if (r == ARCHIVE_EOF) return {};
    if (r < ARCHIVE_WARN) return fail(error_text(in));
    if (archive_write_data_block(out, block, size, offset) < ARCHIVE_WARN) return fail(error_text(out));
  }
}

}  // namespace

Status extract_archive(int fd, const fs::path& folder, const std::function<bool()>& cancelled) {
  std::error_code ec;
  const fs::path root = fs::canonical(folder, ec);
  if (ec) return fail(fmt::format("Failed to extract archive: {}", ec.message()));

  const Archive in(archive_read_new(), &archive_read_free);
  archive_read_support_filter_gzip(in.get());
  archive_read_support_format_tar(in.get());
  if (archive_read_open_fd(in.get(), fd, 65536) != ARCHIVE_OK)
    return fail(fmt::format("Failed to open archive: {}", error_text(in.get())));

  // No owners, no extended attributes; nothing is written through a link on disk.
  const Archive out(archive_write_disk_new(), &archive_write_free);
  archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME |
                                                ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT);
  auto failed = [](std::string text) { return fail(fmt::format("Failed to extract archive: {}", text)); };
  for (;;) {
    archive_entry* entry = nullptr;
    const int r = archive_read_next_header(in.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (r < ARCHIVE_WARN) return failed(error_text(in.get()));
    if (cancelled && cancelled()) return fail(std::string(CANCELLED_TEXT));
    if (!place_entry(entry, root)) continue;
    const int written = archive_write_header(out.get(), entry);
    if (written == ARCHIVE_FATAL) return failed(error_text(out.get()));
    if (written == ARCHIVE_FAILED) continue;  // refused by the on-disk checks: skipped
    if (archive_entry_size(entry) > 0)
      if (Status copied = copy_data(in.get(), out.get()); !copied) return failed(copied.error());
    if (archive_write_finish_entry(out.get()) < ARCHIVE_WARN) return failed(error_text(out.get()));
  }
  if (archive_write_close(out.get()) < ARCHIVE_WARN) return failed(error_text(out.get()));
  return {};
}

}  // namespace talvane::updater
