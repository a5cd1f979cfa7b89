/*
 * Sends each path to the trash through GIO and collects the failures without stopping at one.
 */
#include "util/trash.hpp"

#include <gio/gio.h>

namespace talvane::util {

std::vector<TrashFailure> move_to_trash(std::span<const std::filesystem::path> paths) {
  std::vector<TrashFailure> failures;
  for (const std::filesystem::path& path : paths) {
    GFile* file = g_file_new_for_path(path.c_str());
    // Fresh for each path, since GLib expects a null error on entry.
    GError* error = nullptr;
    if (!g_file_trash(file, nullptr, &error)) {
      // The message is copied into the failure before the error that owns it is freed.
      failures.push_back({path, error ? error->message : "the file could not be moved to the trash"});
      if (error) g_error_free(error);
    }
    g_object_unref(file);
  }
  return failures;
}

}  // namespace talvane::util
