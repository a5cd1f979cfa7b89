#pragma once
// Moving pictures to the desktop trash, one file at a time. A file is never deleted
// instead: where the trash cannot take it (no trash on its file system), it stays and
// is reported.
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace talvane::util {

struct TrashFailure {
  std::filesystem::path path;
  std::string error;
};

// Every file is tried; the ones that did not go, with the trash's own error text.
std::vector<TrashFailure> move_to_trash(std::span<const std::filesystem::path> paths);

}  // namespace talvane::util
