#pragma once
// Files of an installation: an owned descriptor and the private working folder.
#include <filesystem>
#include <string_view>
#include <utility>

#include "util/result.hpp"

namespace talvane::updater {

inline constexpr std::string_view WORK_FOLDER = "talvane-update";

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void reset();
  // Closes the descriptor and reports the error of the close.
  Status close();

 private:
  int fd_ = -1;
};

// Makes "talvane-update" in `temp_folder` (and `temp_folder` itself when missing) for
// the user alone. An existing entry is taken only when it is a folder, not a symbolic
// link, owned by the user and closed to everyone else; it is checked through a
// descriptor opened without following links, so nothing can be swapped in between.
// Fails with the reason.
Result<std::filesystem::path> create_work_folder(const std::filesystem::path& temp_folder);

inline constexpr std::string_view ANOTHER_UPDATE_TEXT = "Another update is already running";

// Takes the working folder for one installation: an exclusive lock on it, held while
// the descriptor is open. Fails with ANOTHER_UPDATE_TEXT while another installation
// holds it, else with the system's text.
Result<UniqueFd> lock_work_folder(const std::filesystem::path& folder);

// Deletes a file or a whole tree; a failure is ignored.
void remove_quietly(const std::filesystem::path& path);

}  // namespace talvane::updater
