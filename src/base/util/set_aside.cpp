/*
 * Moves a file to the first free ".unreadable" name, then moves its companions to names built on
 * the same target.
 */
#include "util/set_aside.hpp"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <cstring>
#include <string>

#include <fmt/format.h>

namespace talvane {

Result<std::filesystem::path> set_file_aside(const std::filesystem::path& path,
                                             std::initializer_list<std::string_view> companion_suffixes) {
  for (int n = 1; n < 1000; ++n) {
    std::filesystem::path target = path;
    // The suffix joins the file name itself: "a.db" becomes "a.db.unreadable", then
    // "a.db.unreadable-2" when the first is taken.
    target += n == 1 ? std::string(".unreadable") : fmt::format(".unreadable-{}", n);
    // RENAME_NOREPLACE makes the test for a free name and the rename one step, so a name that
    // another process takes meanwhile gives EEXIST and the next number is tried.
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
      if (errno == EEXIST) continue;
      return fail(fmt::format("cannot set {} aside: {}", path.string(), std::strerror(errno)));
    }
    for (std::string_view suffix : companion_suffixes) {
      std::filesystem::path from = path, to = target;
      from += suffix;
      to += suffix;
      // ENOENT means this companion does not exist, which is no error; a name already taken is one
      // here.
      if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0 && errno != ENOENT)
        return fail(fmt::format("cannot set {} aside: {}", from.string(), std::strerror(errno)));
    }
    return target;
  }
  return fail(fmt::format("cannot set {} aside: too many files set aside already", path.string()));
}

}  // namespace talvane
