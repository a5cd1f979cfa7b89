#pragma once
// Installing an accepted release on a background thread, reported step by step into a
// holder the window reads every frame. A program under /usr/bin, /usr/local/bin or
// /opt/ is updated with the release's system package through the system's package
// installer; any other copy from the portable archive, whose program file replaces the
// running one. Both routes fetch the signed manifest afresh, refuse a release that is
// not newer than the running program, and check every download's size and SHA-256
// against the manifest before anything is unpacked or any privilege is asked for.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "updater/config.hpp"
#include "updater/shared.hpp"
#include "util/result.hpp"

namespace talvane::updater {

inline constexpr std::string_view PKEXEC = "/usr/bin/pkexec";
inline constexpr std::string_view DPKG = "/usr/bin/dpkg";

// The portable route's download and unpacked tree, in the working folder.
inline constexpr std::string_view ARCHIVE_NAME = "update.tar.gz";
inline constexpr std::string_view EXTRACTED_NAME = "extracted";

enum class InstallPhase : std::uint8_t {
  Downloading,
  Extracting,
  Installing,
  InstallingPackage,  // the package installer runs and asks for the user's password
  Installed,          // the new version runs from the next start
  NeedsManualInstall, // `text` tells the user how to install the verified package
  Failed,             // `text` is the error
};

struct UpdateProgress {
  InstallPhase phase = InstallPhase::Downloading;
  std::string text;
  std::uint64_t downloaded = 0;  // bytes of the current download so far
  std::uint64_t total = 0;       // its expected size; 0 while none is known
};

// The progress of one installation and the window's request to stop it, which the
// install thread heeds until it starts replacing the program or the package installer.
struct ProgressHolder {
  Shared<UpdateProgress> progress{UpdateProgress{}};
  std::atomic<bool> cancel{false};
};

// Whether a program at `path` was installed by the system's package manager.
bool is_package_install(std::string_view path);

void report_progress(ProgressHolder& holder, UpdateProgress progress);

// The whole installation on the calling thread; reports Installed on success.
Status install_update(ProgressHolder& holder, const UpdateConfig& config);

// The body of the install thread: a failure becomes Failed with its text, the counts
// left as they were.
void install_update_thread(const std::shared_ptr<ProgressHolder>& holder, const UpdateConfig& config);

// Clears what an interrupted installation left: the portable route's download and
// unpacked tree (the system package stays for the user to install by hand), temporary
// copies beside the program and, the program being whole, its backup. Nothing is touched while another installation
// holds the working folder. Run once at start, before the update check.
void clear_interrupted_update(const UpdateConfig& config);

// Starts the installation on a detached thread.
void start_install(std::shared_ptr<ProgressHolder> holder, UpdateConfig config);

}  // namespace talvane::updater
