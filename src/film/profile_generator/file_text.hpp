#pragma once
// Reading a whole regular file as bytes, with the system's error text on failure (a FIFO
// or a device is never opened to wait on).
#include <filesystem>
#include <string>

#include "util/result.hpp"

namespace talvane::profile_generator {

// The file's bytes; the error is the system's text alone ("No such file or directory"),
// or "not a regular file".
Result<std::string> read_file_bytes(const std::filesystem::path& path);

}  // namespace talvane::profile_generator
