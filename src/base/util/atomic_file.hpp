#pragma once
// Files that hold a user's data are replaced whole: the new contents go to a temporary
// file in the same folder, which is flushed to disk and renamed over the target. A
// failure at any point leaves the old file as it was and removes the temporary file.
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "util/result.hpp"

namespace talvane {

// Writes `bytes` as the new contents of `path`.
Status write_file_atomically(const std::filesystem::path& path, std::span<const std::byte> bytes);
Status write_file_atomically(const std::filesystem::path& path, std::string_view text);

// Lets `fill` write the contents through `out`; an error from `fill` (or a write error
// on `out`) abandons the new file. The new file takes `mode` when given, else the
// permissions of the file it replaces.
Status write_file_atomically(const std::filesystem::path& path,
                             const std::function<Status(std::FILE* out)>& fill,
                             std::optional<std::filesystem::perms> mode = std::nullopt);

}  // namespace talvane
