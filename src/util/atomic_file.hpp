#pragma once
// Files that hold a user's data are replaced whole: the new contents go to a temporary
// file in the same folder, which is flushed to disk and renamed over the target. A
// failure at any point leaves the old file as it was and removes the temporary file.
#include <cstdio>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <span>
#include <string_view>

#include "util/result.hpp"

namespace talvane {

// Writes `bytes` as the new contents of `path`.
Status write_file_atomically(const std::filesystem::path& path, std::span<const std::byte> bytes);
Status write_file_atomically(const std::filesystem::path& path, std::string_view text);

// Lets `fill` write the contents through `out`; an error from `fill` (or a write error
// on `out`) abandons the new file.
Status write_file_atomically(const std::filesystem::path& path,
                             const std::function<Status(std::FILE* out)>& fill);

// Renames a file that does not read to "<name>.unreadable" (or "<name>.unreadable-2"
// and so on), never replacing another file, and yields the new name. Each companion
// file "<name><suffix>" that exists follows it as "<new name><suffix>".
Result<std::filesystem::path> set_file_aside(const std::filesystem::path& path,
                                             std::initializer_list<std::string_view> companion_suffixes = {});

}  // namespace talvane
