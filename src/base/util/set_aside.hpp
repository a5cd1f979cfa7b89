#pragma once
// A file that does not read is never overwritten: it is set aside under another name,
// for whoever can still read it.
#include <filesystem>
#include <initializer_list>
#include <string_view>

#include "util/result.hpp"

namespace talvane {

// Renames `path` to "<name>.unreadable" (or "<name>.unreadable-2" and so on), never
// replacing another file, and yields the new name. Each companion file
// "<name><suffix>" that exists follows it as "<new name><suffix>".
Result<std::filesystem::path> set_file_aside(const std::filesystem::path& path,
                                             std::initializer_list<std::string_view> companion_suffixes = {});

}  // namespace talvane
