#pragma once
// Unpacking the release archive (a gzip-compressed tar file) into a folder. Only files,
// folders and links stay inside the folder: entries with absolute paths or ".."
// components, links whose targets lead out of the folder, entries that would be written
// through a link, devices, FIFOs and sockets are skipped, never written. Owners are not
// restored and the set-user, set-group and sticky bits are dropped; permission bits and
// modification times are kept, and an entry replaces a file of the same name.
#include <filesystem>
#include <functional>

#include "util/result.hpp"

namespace talvane::updater {

// Reads the archive from `fd` (positioned at its start) into `folder`, which exists.
// Fails with "Failed to open archive: {}", "Failed to extract archive: {}" or, when
// `cancelled` turns true between entries, the cancel text.
Status extract_archive(int fd, const std::filesystem::path& folder, const std::function<bool()>& cancelled);

}  // namespace talvane::updater
