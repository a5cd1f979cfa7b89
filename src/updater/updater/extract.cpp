#include "updater/extract.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "updater/download.hpp"
#include "updater/libraries.hpp"
#include "updater/manifest.hpp"
#include "updater/sha256.hpp"

namespace talvane::updater {

namespace fs = std::filesystem;

namespace {

using Archive = std::unique_ptr<archive, int (*)(archive*)>;

// The archive library, there once extract_archive has found it.
const ArchiveApi& la() { return *archive_api(); }

// Every entry counts a tar header block towards the unpacked total, so that an archive
// of countless empty entries is bounded too.
constexpr std::uint64_t ENTRY_BYTES = 512;

std::string error_text(archive* a) {
  const char* text = la().error_string(a);
  std::string out = text != nullptr ? text : "unknown archive error";
  if (const int err = la().error_number(a); err > 0) out += fmt::format(": {}", std::strerror(err));
  return out;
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

struct Placed {
  fs::path path;                  // below the folder
  std::optional<fs::path> links;  // a hard link's target below the folder
};

// Rewrites the entry to land below `root`; none when it is to be skipped.
std::optional<Placed> place_entry(archive_entry* entry, const fs::path& root) {
  const std::optional<fs::path> path = inside_path(la().entry_pathname(entry));
  if (!path) return std::nullopt;
  Placed placed{*path, std::nullopt};
  if (const char* hardlink = la().entry_hardlink(entry)) {
    placed.links = inside_path(hardlink);
    if (!placed.links) return std::nullopt;
    la().entry_set_hardlink(entry, (root / *placed.links).c_str());
    la().entry_set_size(entry, 0);  // a link never rewrites its target's data
  } else {
    switch (la().entry_filetype(entry)) {
      case AE_IFREG:
      case AE_IFDIR: break;
      case AE_IFLNK:
        if (!target_inside(*path, la().entry_symlink(entry))) return std::nullopt;
        break;
      default: return std::nullopt;  // devices, FIFOs, sockets
    }
  }
  la().entry_set_perm(entry, la().entry_perm(entry) & 0777);
  la().entry_set_pathname(entry, (root / *path).c_str());
  return placed;
}

// Copies an entry's data of `size` bytes to disk and returns its digest, the holes of
// a sparse entry read as the zeros they are on disk. Any warning of a data write is a
// write that failed or fell short.
Result<std::string> copy_data(archive* in, archive* out, std::uint64_t size, BlockWriter write_block) {
  Sha256 sha;
  std::uint64_t at = 0;
  for (;;) {
    const void* block = nullptr;
    std::size_t length = 0;
    la_int64_t offset = 0;
    const int r = la().read_data_block(in, &block, &length, &offset);
    if (r == ARCHIVE_EOF) break;
    if (r < ARCHIVE_WARN) return fail(error_text(in));
    const auto start = static_cast<std::uint64_t>(offset);
    if (offset < 0 || start < at || length > size - std::min(size, start))
      return fail("the entry's data does not fit its stated size");
    if (write_block(out, block, length, offset) != ARCHIVE_OK) return fail(error_text(out));
    sha.update_zeros(start - at);
    sha.update({static_cast<const char*>(block), length});
    at = start + length;
  }
  sha.update_zeros(size - at);
  return sha.hex();
}

}  // namespace

std::uint64_t unpack_limit(std::uint64_t stated_size) {
  if (stated_size == 0) return MAX_UNPACKED_BYTES;
  return stated_size + std::max<std::uint64_t>(stated_size / 64, std::uint64_t{1} << 20);
}

Result<UnpackedFiles> extract_archive(int fd, const fs::path& folder, std::uint64_t limit,
                                      const std::function<bool()>& cancelled, BlockWriter write_block) {
  if (const Result<ArchiveApi>& api = archive_api(); !api)
    return fail(fmt::format("Failed to open archive: {}", api.error()));
  if (const Result<CryptoApi>& api = crypto_api(); !api)
    return fail(fmt::format("Failed to extract archive: {}", api.error()));
  if (write_block == nullptr)
    write_block = [](archive* out, const void* block, std::size_t size, std::int64_t offset) {
      return static_cast<int>(la().write_data_block(out, block, size, offset));
    };
  std::error_code ec;
  const fs::path root = fs::canonical(folder, ec);
  if (ec) return fail(fmt::format("Failed to extract archive: {}", ec.message()));

  const Archive in(la().read_new(), la().read_free);
  la().read_support_filter_gzip(in.get());
  la().read_support_format_tar(in.get());
  if (la().read_open_fd(in.get(), fd, 65536) != ARCHIVE_OK)
    return fail(fmt::format("Failed to open archive: {}", error_text(in.get())));

  // No owners, no extended attributes; nothing is written through a link on disk.
  const Archive out(la().write_disk_new(), la().write_free);
  la().write_disk_set_options(out.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME |
                                                ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT);
  auto failed = [](std::string text) { return fail(fmt::format("Failed to extract archive: {}", text)); };
  UnpackedFiles files;
  std::uint64_t total = 0;
  for (;;) {
    archive_entry* entry = nullptr;
    const int r = la().read_next_header(in.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (r < ARCHIVE_WARN) return failed(error_text(in.get()));
    if (cancelled && cancelled()) return fail(std::string(CANCELLED_TEXT));
    const std::optional<Placed> placed = place_entry(entry, root);
    if (!placed) continue;
    const bool is_data = !placed->links && la().entry_filetype(entry) == AE_IFREG;
    const la_int64_t stated = is_data ? la().entry_size(entry) : 0;
    const std::uint64_t size = static_cast<std::uint64_t>(std::max<la_int64_t>(stated, 0));
    if (size > limit || ENTRY_BYTES > limit - size || total > limit - size - ENTRY_BYTES)
      return failed(fmt::format("the archive unpacks to more than {} bytes", limit));
    total += size + ENTRY_BYTES;

    const int written = la().write_header(out.get(), entry);
    if (written == ARCHIVE_FAILED) continue;  // refused by the on-disk checks: skipped
    if (written != ARCHIVE_OK) return failed(error_text(out.get()));
    files.erase(placed->path);
    if (is_data) {
      Result<std::string> digest = copy_data(in.get(), out.get(), size, write_block);
      if (!digest) return failed(digest.error());
      files[placed->path] = UnpackedFile{size, std::move(*digest)};
    } else if (placed->links) {
      if (const auto it = files.find(*placed->links); it != files.end()) files[placed->path] = it->second;
    }
    if (la().write_finish_entry(out.get()) != ARCHIVE_OK) return failed(error_text(out.get()));
  }
  if (la().write_close(out.get()) != ARCHIVE_OK) return failed(error_text(out.get()));
  return files;
}

}  // namespace talvane::updater
