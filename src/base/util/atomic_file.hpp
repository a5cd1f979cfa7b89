#pragma once
// Files that hold a user's data are replaced whole: the new contents go to a temporary
// file in the same folder, which is flushed to disk and renamed over the target. A
// failure at any point leaves the old file as it was and removes the temporary file.
//
// The target is a regular file, a new one or a symbolic link (see AtLink); anything else
// at the path (a FIFO, a device, a folder, a socket) is refused, never replaced, as is a
// file the process may not read.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace talvane {

// What a file that did not exist before is given: the usual permissions under the umask
// (pictures, tables and other output), or the owner's alone, 0600 (the program's own
// records of the user: settings, presets, the catalogue's journal).
enum class NewFile : std::uint8_t { Shared, Private };

// What a symbolic link at the path is to a write. A path the user chose is written
// through its link: the file the link leads to is replaced and the link stays. A file of
// the program's own folders replaces the link itself, whatever it leads to (a file, a
// folder, nothing, itself): the link's target is never opened, so a link planted at the
// name of a table or a record never leads a write elsewhere.
enum class AtLink : std::uint8_t { Follow, Replace };

// The start of the hidden temporary name a write of a file named `target_name` uses:
// "." + the name + ".tmp-", followed by six random characters. A name too long for that
// to fit within the 255 bytes a file name may have is cut short (at a character
// boundary of UTF-8 text), so every name that can be a file can be written.
std::string temporary_name_prefix(std::string_view target_name);

// Writes `bytes` as the new contents of `path`.
Status write_file_atomically(const std::filesystem::path& path, std::span<const std::byte> bytes,
                             NewFile kind = NewFile::Shared, AtLink link = AtLink::Follow);
Status write_file_atomically(const std::filesystem::path& path, std::string_view text, NewFile kind = NewFile::Shared,
                             AtLink link = AtLink::Follow);

// Lets `fill` write the contents through `out`; an error from `fill` (or a write error
// on `out`, or an exception it throws) abandons the new file. The new file takes `mode`
// when given, else the permissions of the regular file it replaces, else those `kind`
// gives a new file.
Status write_file_atomically(const std::filesystem::path& path,
                             const std::function<Status(std::FILE* out)>& fill,
                             std::optional<std::filesystem::perms> mode = std::nullopt, NewFile kind = NewFile::Shared,
                             AtLink link = AtLink::Follow);

}  // namespace talvane
