/*
 * Finds the running program through Linux's /proc, and derives download addresses and the
 * temporary folder from the configuration.
 */
#include "updater/config.hpp"

#include <cstdlib>
#include <system_error>

namespace talvane::updater {

Result<std::filesystem::path> current_executable() {
  std::error_code ec;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return fail(ec.message());
  return path;
}

std::string UpdateConfig::address(std::string_view name) const { return endpoint + "/" + std::string(name); }

std::filesystem::path UpdateConfig::temp_folder() const {
  if (temp_dir) return *temp_dir;
  // An empty TMPDIR counts as unset, as an empty path would mean the working folder.
  if (const char* tmp = std::getenv("TMPDIR"); tmp != nullptr && *tmp != '\0') return tmp;
  return "/tmp";
}

}  // namespace talvane::updater
