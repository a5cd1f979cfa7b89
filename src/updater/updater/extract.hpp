#pragma once
// Unpacking the release archive (a gzip-compressed tar file) into a folder. Only files,
// folders and links stay inside the folder: entries with absolute paths or ".."
// components, links whose targets lead out of the folder, entries that would be written
// through a link, devices, FIFOs and sockets are skipped, never written. Owners are not
// restored and the set-user, set-group and sticky bits are dropped; permission bits and
// modification times are kept, and an entry replaces a file of the same name.
//
// Every failed write is a failed extraction (libarchive reports a short or failed write
// of file data as a warning), and so is an archive that unpacks to more than its limit.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "util/result.hpp"

struct archive;

namespace talvane::updater {

// Writes a block of an entry's data as archive_write_data_block does (its default);
// tests stand in a disk that fills.
using BlockWriter = int (*)(archive* out, const void* block, std::size_t size, std::int64_t offset);

// A regular file as the archive holds it: its size and the SHA-256 of its bytes, which
// the verified archive vouches for.
struct UnpackedFile {
  std::uint64_t size = 0;
  std::string sha256;
};

// The regular files an extraction wrote, by their path below its folder.
using UnpackedFiles = std::map<std::filesystem::path, UnpackedFile>;

// How many bytes an archive may unpack to, counting each entry's data and a 512-byte
// header block per entry: the size the manifest states, with a margin of 1/64 (at
// least 1 MiB) for how the release tools count; MAX_UNPACKED_BYTES when none is stated.
std::uint64_t unpack_limit(std::uint64_t stated_size);

// Reads the archive from `fd` (positioned at its start) into `folder`, which exists.
// Fails with "Failed to open archive: {}", "Failed to extract archive: {}" or, when
// `cancelled` turns true between entries, the cancel text. An entry that would take
// the total past `limit` is not written.
Result<UnpackedFiles> extract_archive(int fd, const std::filesystem::path& folder, std::uint64_t limit,
                                      const std::function<bool()>& cancelled, BlockWriter write_block = nullptr);

}  // namespace talvane::updater
