/*
 * Carries an update from the signed manifest to the installed program, and clears up after a run
 * that was cut short. install_update chooses the route by the running program's path, refuses a
 * release that is not newer, and hands the manifest to an Installation, which locks the working
 * folder, downloads and installs. Progress goes out and the cancel request comes in through the
 * ProgressHolder. Errors travel up as a Status until install_update_thread puts them into the
 * holder as Failed.
 */
#include "updater/install.hpp"

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "updater/download.hpp"
#include "updater/extract.hpp"
#include "updater/files.hpp"
#include "updater/http.hpp"
#include "updater/manifest.hpp"
#include "updater/replace.hpp"
#include "updater/update_check.hpp"
#include "util/thread_start.hpp"

namespace talvane::updater {

namespace fs = std::filesystem;

namespace {

// One attempt by one of the two routes. It keeps references to the holder, the configuration and
// the client, which must outlive it. The folder's lock is a member, so it is held until the object
// is destroyed and covers every step of the route.
class Installation {
 public:
  Installation(ProgressHolder& holder, const UpdateConfig& config, HttpClient& client, UpdateManifest manifest)
      : holder_(holder), config_(config), client_(client), manifest_(std::move(manifest)) {}

  Status package() {
    Result<ExpectedFile> expected = expected_file(PACKAGE_PLATFORM_KEY);
    if (!expected) return fail(expected.error());
    Result<fs::path> folder = work_folder();
    if (!folder) return fail(folder.error());
    // Version 1.4.0 gives "talvane_1.4.0_amd64.deb", used both for the address and for the file in
    // the working folder.
    const std::string name = fmt::format("talvane_{}_amd64.deb", manifest_.version);
    const fs::path package = *folder / name;
    if (Status got = download(config_.address(name), package, *expected,
                              {"Failed to download DEB package", "DEB download failed with status"});
        !got)
      return got;
    // The last look at the cancel request on this route; the installer is not interrupted once it
    // runs.
    if (Status go_on = not_cancelled(); !go_on) return go_on;
    report(InstallPhase::InstallingPackage, expected->size);
    if (Result<UniqueFd> verified = open_verified(package, *expected); !verified) return fail(verified.error());

    const std::string path = package.string();
    // Leaves the working folder in place, because the text names the package inside it.
    auto manual = [&](std::string text) -> Status {
      report(InstallPhase::NeedsManualInstall, expected->size, text);
      return fail(std::move(text));
    };
    CommandRunner& runner = *config_.runner;
    if (!runner.available(PKEXEC))
      return manual(fmt::format(
          "DEB package downloaded but requires manual installation.\n\nRun this command in terminal:\nsudo dpkg -i {}",
          path));
    const Result<std::optional<int>> ran = runner.run(PKEXEC, {std::string(DPKG), "-i", path});
    if (!ran)
      return manual(fmt::format("Failed to run pkexec: {}\n\nYou can install manually with:\nsudo dpkg -i {}",
                                ran.error(), path));
    // An empty optional, meaning no exit code, also differs from 0, so it ends here too and is
    // shown as "None".
    if (*ran != 0) {
      const std::string code = ran->has_value() ? std::to_string(**ran) : "None";
      return manual(fmt::format(
          "Package installation failed (exit code: {}).\n\nYou can install manually with:\nsudo dpkg -i {}", code,
          path));
    }
    remove_quietly(*folder);
    report(InstallPhase::Installed, expected->size);
    return {};
  }

  Status portable() {
    Result<ExpectedFile> expected = expected_file(PLATFORM_KEY);
    if (!expected) return fail(expected.error());
    Result<fs::path> folder = work_folder();
    if (!folder) return fail(folder.error());
    const fs::path archive = *folder / ARCHIVE_NAME;
    // The entry is used without a null test because expected_file has already found it under the
    // same key.
    if (Status got = download(manifest_.platform(PLATFORM_KEY)->url, archive, *expected,
                              {"Failed to download update", "Download failed with status"});
        !got)
      return got;
    report(InstallPhase::Extracting, expected->size);

    // A tree left by an earlier attempt could hold another program file.
    const fs::path extracted = *folder / EXTRACTED_NAME;
    remove_quietly(extracted);
    std::error_code ec;
    fs::create_directories(extracted, ec);
    if (ec) return fail(fmt::format("Failed to create extract directory: {}", ec.message()));
    // Extraction reads from the descriptor that was checked and does not open the path again, so
    // what is unpacked is the file that was verified.
    Result<UniqueFd> verified = open_verified(archive, *expected);
    if (!verified) return fail(verified.error());
    const std::uint64_t limit = unpack_limit(manifest_.platform(PLATFORM_KEY)->unpacked_size);
    Result<UnpackedFiles> unpacked =
        extract_archive(verified->get(), extracted, limit, [this] { return cancelled(); }, config_.write_block);
    if (!unpacked) {
      remove_quietly(extracted);  // a part, perhaps what filled the disk
      return fail(unpacked.error());
    }
    // Catches a request made during the last entry, after extraction has stopped asking. From here
    // on the replacement runs to its end.
    if (Status go_on = not_cancelled(); !go_on) return go_on;

    report(InstallPhase::Installing, expected->size);
    Result<fs::path> program = config_.executable();
    if (!program) return fail(fmt::format("Failed to get current executable path: {}", program.error()));
    // On failure the archive and the unpacked tree stay behind; clear_interrupted_update removes
    // them at a later start.
    if (Status replaced = replace_binary(extracted, *unpacked, *program); !replaced) return replaced;
    remove_quietly(*folder);
    report(InstallPhase::Installed, expected->size);
    return {};
  }

 private:
  bool cancelled() const { return holder_.cancel.load(); }
  Status not_cancelled() const {
    if (cancelled()) return fail(std::string(CANCELLED_TEXT));
    return {};
  }

  // A phase after the download, both counts at its size.
  void report(InstallPhase phase, std::uint64_t size, std::string text = {}) {
    report_progress(holder_, UpdateProgress{phase, std::move(text), size, size});
  }

  // The size and digest come from the manifest, so both the download and the later check are held
  // to the same values.
  Result<ExpectedFile> expected_file(std::string_view key) const {
    const PlatformUpdate* entry = manifest_.platform(key);
    if (!entry) return fail(fmt::format("No update for platform: {}", key));
    return ExpectedFile{entry->size, entry->sha256};
  }

  // The working folder, held by this installation until it ends.
  Result<fs::path> work_folder() {
    Result<fs::path> folder = create_work_folder(config_.temp_folder());
    if (!folder) return fail(fmt::format("Failed to create temp directory: {}", folder.error()));
    Result<UniqueFd> lock = lock_work_folder(*folder);
    // This text is passed on without the prefix, since the folder itself is fine and only busy.
    if (!lock && lock.error() == ANOTHER_UPDATE_TEXT) return fail(lock.error());
    if (!lock) return fail(fmt::format("Failed to create temp directory: {}", lock.error()));
    // Without this move the descriptor would close on return and free the folder for another
    // installation.
    lock_ = std::move(*lock);
    return folder;
  }

  Status download(const std::string& url, const fs::path& path, const ExpectedFile& expected,
                  const DownloadTexts& texts) {
    // Reported before the first byte so that the expected size is known while the connection is
    // still being made.
    report_progress(holder_, UpdateProgress{InstallPhase::Downloading, {}, 0, expected.size});
    DownloadWatch watch;
    watch.progress = [&](std::uint64_t downloaded) {
      report_progress(holder_, UpdateProgress{InstallPhase::Downloading, {}, downloaded, expected.size});
    };
    watch.cancelled = [this] { return cancelled(); };
    return download_file(client_, url, path, expected, texts, watch);
  }

  ProgressHolder& holder_;
  const UpdateConfig& config_;
  HttpClient& client_;
  UpdateManifest manifest_;
  // Empty until work_folder() succeeds.
  UniqueFd lock_;
};

// Removes what an interrupted copy beside `program` left: temporary files of the
// program and of its backup.
void remove_temporary_copies(const fs::path& program) {
  const std::string names[] = {program.filename().string(), backup_path(program).filename().string()};
  std::error_code ec;
  // An unreadable folder or a failed step sets `ec` and ends the loop without a report; what is
  // left can be removed another time.
  for (fs::directory_iterator it(program.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::error_code type_ec;
    // Links are ruled out first because is_regular_file follows them and would accept a link to a
    // file.
    if (!it->is_symlink(type_ec) && it->is_regular_file(type_ec) &&
        std::ranges::any_of(names, [&](const std::string& target) { return is_temporary_copy(name, target); }))
      remove_quietly(it->path());
  }
}

// Removes the backup an interrupted installation left beside `program`, once the program
// is known whole: its path holds a regular file that is not empty. The program is only
// ever replaced by one rename of a checked copy, so such a file is the old program or the
// new one, never part of either, and the backup is of no further use.
void remove_backup(const fs::path& program) {
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(program, ec);
  // The last test of `ec` is for file_size, which on failure returns the largest value and not 0,
  // so the comparison alone would let it through.
  if (ec || !fs::is_regular_file(status) || fs::file_size(program, ec) == 0 || ec) return;
  const fs::path backup = backup_path(program);
  // A link or folder under the backup's name is left alone.
  if (fs::is_regular_file(fs::symlink_status(backup, ec)) && !ec) remove_quietly(backup);
}

}  // namespace

// Compares text only and resolves no links: "/opt/talvane/talvane" is a package install,
// "/home/user/talvane" is not.
bool is_package_install(std::string_view path) {
  return path.starts_with("/usr/bin") || path.starts_with("/usr/local/bin") || path.starts_with("/opt/");
}

// Replaces the whole record, so counts that a caller leaves out fall back to 0.
void report_progress(ProgressHolder& holder, UpdateProgress progress) { holder.progress.set(std::move(progress)); }

Status install_update(ProgressHolder& holder, const UpdateConfig& config) {
  // If the path cannot be found out, the portable route is taken; it asks again before replacing
  // anything and fails there with the reason.
  const Result<fs::path> program = config.executable();
  const bool package = program && is_package_install(program->string());

  // With `false` the timeout bounds connecting and stalls, not the whole request, which a large
  // archive on a slow line could exceed.
  Result<HttpClient> client = HttpClient::create({config.download_timeout, false, config.ca_file});
  if (!client) return fail(fmt::format("Failed to create HTTP client: {}", client.error()));
  Result<UpdateManifest> manifest = fetch_signed_manifest(*client, config);
  if (!manifest) return fail(manifest.error());
  // A correctly signed manifest may still describe an old release, so the signature alone is not
  // enough. A version that cannot be compared is an error of its own.
  Result<bool> newer = is_newer_release(*manifest, config);
  if (!newer) return fail(newer.error());
  if (!*newer)
    return fail(fmt::format("Refused to install: version {} is not newer than the running {}", manifest->version,
                            config.current_version));

  Installation installation(holder, config, *client, std::move(*manifest));
  return package ? installation.package() : installation.portable();
}

void clear_interrupted_update(const UpdateConfig& config) {
  const fs::path folder = config.temp_folder() / WORK_FOLDER;
  std::error_code ec;
  // create_work_folder would make a missing folder, so it is called only when something has that
  // name. symlink_status also sees a link whose target is gone.
  if (fs::symlink_status(folder, ec).type() != fs::file_type::not_found) {
    // Only the user's own private folder, and only while no installation holds it.
    Result<fs::path> checked = create_work_folder(config.temp_folder());
    if (!checked) return;
    const Result<UniqueFd> lock = lock_work_folder(*checked);
    // Leaves the whole function, so the copies beside the program are not touched either while
    // another installation may be writing them.
    if (!lock) return;
    remove_quietly(*checked / ARCHIVE_NAME);
    remove_quietly(*checked / EXTRACTED_NAME);
  }
  // Beside a packaged program nothing is removed, as the portable route is the one that replaces
  // the file itself.
  if (const Result<fs::path> program = config.executable(); program && !is_package_install(program->string())) {
    remove_temporary_copies(*program);
    remove_backup(*program);
  }
}

void install_update_thread(const std::shared_ptr<ProgressHolder>& holder, const UpdateConfig& config) {
  const Status installed = install_update(*holder, config);
  // Success needs no report here; the route has already set Installed.
  if (installed) return;
  // Starting from the last record keeps the counts: a download that fails at 3 of 10 bytes still
  // shows 3 of 10.
  UpdateProgress progress = holder->progress.get();
  progress.phase = InstallPhase::Failed;
  progress.text = installed.error();
  holder->progress.set(std::move(progress));
}

// The thread owns the configuration and a share of the holder, so both stay valid after the caller
// returns. Being detached, it is not waited for, and the program's exit can cut it short at any
// step.
void start_install(std::shared_ptr<ProgressHolder> holder, UpdateConfig config) {
  start_thread("failed to spawn thread",
               [holder = std::move(holder), config = std::move(config)] { install_update_thread(holder, config); })
      .detach();
}

}  // namespace talvane::updater
