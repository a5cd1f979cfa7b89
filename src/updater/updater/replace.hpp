#pragma once
// Putting the unpacked release's program file in place of the running one. The old
// file is first copied to a backup beside it; the new one is copied to a temporary
// file beside the program, checked against the size and digest the archive gives for
// it, synced, given mode 0755 and renamed over the program in one step, so the
// program's path always holds a whole program. The backup is removed once the checked
// new program is in place; a failed installation leaves it beside the old program.
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

#include "updater/extract.hpp"
#include "util/result.hpp"

namespace talvane::updater {

// The program names looked for, in order; each also with ".exe" appended.
inline constexpr std::string_view BINARY_NAMES[] = {"talvane", "Talvane"};

// The first regular file named like `names` in the tree under `folder`, depth first in
// listing order: a link counts only when it leads to a regular file inside the tree;
// folders named "*.app" and links to folders are not entered; a name that is not UTF-8
// ends the search of its folder.
std::optional<std::filesystem::path> find_binary(const std::filesystem::path& folder,
                                                 std::span<const std::string_view> names);

// The program's path with its extension replaced by "backup" (".backup" appended when
// it has none, or when that would be the program's own path).
std::filesystem::path backup_path(const std::filesystem::path& program);

// Installs the program found under `extracted` as `program`; `unpacked` is what the
// extraction wrote there. Fails with "Could not find binary in update archive",
// "Failed to backup current binary: {}" or "Failed to install new binary: {}"; the
// program is then untouched.
Status replace_binary(const std::filesystem::path& extracted, const UnpackedFiles& unpacked,
                      const std::filesystem::path& program);

// Whether `name` is a temporary file that a copy to `target_name` in the same folder
// made and, if interrupted, left behind.
bool is_temporary_copy(std::string_view name, std::string_view target_name);

}  // namespace talvane::updater
