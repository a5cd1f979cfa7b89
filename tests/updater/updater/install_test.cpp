// Installing a release from the loopback server: the portable archive replacing the
// program file, the system package handed to an injected runner, and every refusal
// that leaves the program as it was and no unchecked download behind.
#include "updater/install.hpp"

#include <sys/stat.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/eventually.hpp"
#include "support/release_fixture.hpp"
#include "updater/download.hpp"
#include "updater/files.hpp"
#include "updater/full_disk.hpp"
#include "updater/manifest.hpp"
#include "updater/replace.hpp"
#include "updater/update_check.hpp"
#include "updater/update_fixture.hpp"

namespace talvane::updater {
namespace {

namespace fs = std::filesystem;
using talvane::testing::manifest_text;
using talvane::testing::ManifestPlatform;
using talvane::testing::read_text;
using talvane::testing::sha256_hex;
using talvane::testing::TarEntry;
using talvane::testing::write_text;
using testing::HttpsResponse;

// Takes the place of the real command runner: it starts nothing, notes what it was asked, and
// answers with what the test has set. Tests read `asked` and `runs` afterwards to see whether the
// installer got as far as looking for a program or running one.
class FakeRunner final : public CommandRunner {
 public:
  bool has_pkexec = true;
  // Three kinds of answer: a number is the exit code, an empty optional means that the command
  // ended without one, as after a signal, and an error means that it could not be started.
  Result<std::optional<int>> outcome = std::optional<int>(0);
  std::vector<fs::path> asked;
  std::vector<std::vector<std::string>> runs;  // program, then its arguments
  // Called before `run` returns, while the installer still waits, so a test can look at files that
  // are gone once the installation has succeeded.
  std::function<void(const std::vector<std::string>&)> while_running;

  bool available(const fs::path& program) override {
    asked.push_back(program);
    return has_pkexec;
  }
  Result<std::optional<int>> run(const fs::path& program, const std::vector<std::string>& arguments) override {
    std::vector<std::string> call{program.string()};
    call.insert(call.end(), arguments.begin(), arguments.end());
    // Has to come before the move below, which leaves `call` without its contents.
    if (while_running) while_running(call);
    runs.push_back(std::move(call));
    return outcome;
  }
};

// Sets up an installed program and a server that offers both release files. A test publishes a
// manifest, calls `install`, and then looks at the program, the working folder and the progress in
// `holder`. The manifest entries are computed from `archive` and `package` as they are at that
// moment, so a test that changes either has to serve and publish it again.
class Install : public testing::ReleaseServer {
 public:
  std::shared_ptr<FakeRunner> runner = std::make_shared<FakeRunner>();
  fs::path program = dir / "apps/talvane";
  // Kept apart from `program` so that the installer can be told another place, or with no value an
  // error, while the file on disk stays where the tests look.
  std::optional<fs::path> reported_program = program;
  ProgressHolder holder;
  fs::path work = dir / "tmp/talvane-update";
  // The archive gives the program mode 0700, unlike the 0755 it must have once installed, and puts
  // it two folders deep, so the installer has to find it there.
  std::string archive = talvane::testing::tar_gz({
      {"talvane-0.8.0/", TarEntry::Type::folder, "", 0755},
      {"talvane-0.8.0/bin/talvane", TarEntry::Type::file, "new program", 0700},
      {"../../escaped", TarEntry::Type::file, "outside"},
  });
  std::string package = std::string(5000, 'd');

  // The old program has mode 0700, so its mode as well as its text shows whether it was replaced.
  void SetUp() override {
    fs::create_directories(program.parent_path());
    write_text(program, "old program");
    ::chmod(program.c_str(), 0700);
    server.serve("/files/talvane.tar.gz", {200, archive});
    server.serve("/updates/talvane_0.8.0_amd64.deb", {200, package});
  }

  ManifestPlatform portable_entry() const {
    return {std::string(PLATFORM_KEY), server.origin() + "/files/talvane.tar.gz", sha256_hex(archive), archive.size()};
  }
  ManifestPlatform package_entry() const {
    return {std::string(PACKAGE_PLATFORM_KEY), endpoint() + "/talvane_0.8.0_amd64.deb", sha256_hex(package),
            package.size()};
  }
  void publish_release() { publish(manifest_text("0.8.0", {portable_entry(), package_entry()})); }

  UpdateConfig install_config() const {
    UpdateConfig c = config();
    c.runner = runner;
    // Captures a copy of `reported_program`: a later change to the member reaches only
    // configurations made after it, which is why `install` builds a new one on each call.
    c.executable = [p = reported_program]() -> Result<fs::path> {
      if (!p) return fail("No such file or directory");
      return *p;
    };
    return c;
  }
  Status install() { return install_update(holder, install_config()); }

  // A release whose program is `program_bytes`, published with the manifest's unpacked
  // size when `unpacked_size` is not 0.
  void publish_program(const std::string& program_bytes, std::uint64_t unpacked_size = 0) {
    // The order matters: `portable_entry` takes size and digest from `archive`, so the new archive
    // has to be in place before the entry is made. The manifest published here has no package
    // entry.
    archive = talvane::testing::tar_gz({{"talvane", TarEntry::Type::file, program_bytes, 0755}});
    server.serve("/files/talvane.tar.gz", {200, archive});
    ManifestPlatform entry = portable_entry();
    entry.unpacked_size = unpacked_size;
    publish(manifest_text("0.8.0", {entry}));
  }
  std::vector<std::string> beside_program() const {
    std::vector<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(program.parent_path()))
      names.push_back(e.path().filename().string());
    // A directory is listed in no particular order; sorted names can be compared with a fixed
    // list.
    std::sort(names.begin(), names.end());
    return names;
  }

  // The structure starts zeroed, so a path that cannot be read gives 0, which matches none of the
  // modes expected here.
  static unsigned mode_of(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 07777;
  }
};

TEST_F(Install, ThePortableArchiveReplacesTheProgramFile) {
  publish_release();
  const Status installed = install();
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(read_text(program), "new program");
  // Neither the archive's mode nor the old file's is carried over; both were 0700.
  EXPECT_EQ(mode_of(program), 0755u);
  EXPECT_FALSE(fs::exists(dir / "apps/talvane.backup"));
  EXPECT_FALSE(fs::exists(work)) << "nothing is left in the working folder";
  EXPECT_FALSE(fs::exists(dir / "escaped")) << "an entry that climbs out is never written";
  const UpdateProgress p = holder.progress.get();
  EXPECT_EQ(p.phase, InstallPhase::Installed);
  EXPECT_EQ(p.downloaded, archive.size());
  EXPECT_EQ(p.total, archive.size());
  // A program outside the package folders takes the portable route, which has no use for pkexec
  // and does not even look for it.
  EXPECT_TRUE(runner->asked.empty());
}

// Each case spoils one thing in an otherwise good release and expects the exact error, the old
// program untouched and no download left. Some refusals come before the archive is fetched, others
// need its bytes; `archive_requested` tells them apart.
TEST_F(Install, RefusesWhatTheSignedManifestDoesNotVouchFor) {
  struct Case {
    const char* name;
    std::function<void(Install&)> setup;
    // A function rather than a text, because some messages contain the size or digest of the
    // fixture's archive.
    std::function<std::string(const Install&)> message;  // the whole error text
    bool archive_requested;
  };
  const talvane::testing::SigningKey stranger;
  // Builds a setup that publishes the valid portable entry with one change. `change` is captured
  // by value because the returned function outlives this call.
  auto with_entry = [](std::function<void(ManifestPlatform&)> change) {
    return [change](Install& t) {
      ManifestPlatform p = t.portable_entry();
      change(p);
      t.publish(manifest_text("0.8.0", {p}));
    };
  };
  const std::string other_digest = sha256_hex("another archive");
  // Three cases separate the size checks: a length announced by the server that is one byte too
  // large, a body without a length, which shows its excess only while it is read, and a body that
  // ends one byte early. In all three the digest in the manifest is still that of the archive.
  const Case cases[] = {
      {"a wrong digest", with_entry([&](ManifestPlatform& p) { p.sha256 = other_digest; }),
       [&](const Install& t) {
         return "Checksum mismatch!\nExpected: " + other_digest + "\nGot: " + sha256_hex(t.archive);
       },
       true},
      {"an announced length past the size", with_entry([](ManifestPlatform& p) { --p.size; }),
       [](const Install& t) {
         return "Failed to verify download: larger than the expected " + std::to_string(t.archive.size() - 1) +
                " bytes";
       },
       true},
      {"a body that grows past the size",
       [&](Install& t) {
         t.server.serve("/files/talvane.tar.gz", {200, t.archive, HttpsResponse::Send::without_length});
         with_entry([](ManifestPlatform& p) { p.size -= 100; })(t);
       },
       [](const Install& t) {
         return "Failed to verify download: larger than the expected " + std::to_string(t.archive.size() - 100) +
                " bytes";
       },
       true},
      {"a short download", with_entry([](ManifestPlatform& p) { ++p.size; }),
       [](const Install& t) {
         return fmt::format("Failed to verify download: {} bytes received, {} expected", t.archive.size(),
                            t.archive.size() + 1);
       },
       true},
      {"a missing archive", with_entry([](ManifestPlatform& p) { p.url += ".gone"; }),
       [](const Install&) { return std::string("Download failed with status: 404 Not Found"); }, false},
      {"a manifest signed by another key",
       [&](Install& t) { t.publish(manifest_text("0.8.0", {t.portable_entry()}), &stranger); },
       [](const Install&) { return std::string("Failed to verify manifest: the signature does not match the release key"); },
       false},
      {"a release that is not newer",
       [](Install& t) { t.publish(manifest_text("0.7.5+rebuilt", {t.portable_entry()})); },
       [](const Install&) {
         return std::string("Refused to install: version 0.7.5+rebuilt is not newer than the running 0.7.5");
       },
       false},
      {"no entry for the platform", [](Install& t) { t.publish(manifest_text("0.8.0", {t.package_entry()})); },
       [](const Install&) { return std::string("No update for platform: linux-x86_64"); }, false},
  };
  for (const Case& c : cases) {
    // A case may have replaced the server's answer, so the normal one is put back before each
    // setup.
    server.serve("/files/talvane.tar.gz", {200, archive});
    c.setup(*this);
    // The server's list of requests grows over the cases; the search below starts here so that it
    // finds only those of this case. The missing archive counts as not requested, since the path
    // asked for then ends in `.gone`.
    const std::size_t requests_before = server.requests().size();
    const Status s = install();
    ASSERT_FALSE(s) << c.name;
    EXPECT_EQ(s.error(), c.message(*this)) << c.name;
    EXPECT_EQ(read_text(program), "old program") << c.name;
    EXPECT_FALSE(fs::exists(work / "update.tar.gz")) << c.name << ": the download is deleted";
    const std::vector<std::string> r = server.requests();
    const bool asked = std::find(r.begin() + static_cast<std::ptrdiff_t>(requests_before), r.end(),
                                 "/files/talvane.tar.gz") != r.end();
    if (c.archive_requested != asked) ADD_FAILURE() << c.name << ": archive requested " << asked;
  }
}

// The download makes some progress and then stops, so the time-out has to work in the middle of a
// body, not just while waiting for an answer.
TEST_F(Install, ADownloadThatStallsIsAbandonedAndDeleted) {
  publish_release();
  server.serve("/files/talvane.tar.gz", {200, archive, HttpsResponse::Send::half_then_stall});
  // Half the archive has to come within the time-out: far longer than a loopback request
  // takes.
  UpdateConfig c = install_config();
  c.download_timeout = std::chrono::seconds(3);
  const Status s = install_update(holder, c);
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error().starts_with("Failed to read download: ")) << s.error();
  EXPECT_FALSE(fs::exists(work / "update.tar.gz"));
  const UpdateProgress p = holder.progress.get();
  // `install_update` returns the error and leaves the progress at the phase it had reached;
  // turning that into `Failed` is the work of `install_update_thread`.
  EXPECT_EQ(p.phase, InstallPhase::Downloading);
  EXPECT_GT(p.downloaded, 0u);
  EXPECT_EQ(p.total, archive.size());
}

TEST_F(Install, CancelStopsARunningDownload) {
  publish_release();
  server.serve("/files/talvane.tar.gz", {200, archive, HttpsResponse::Send::half_then_stall});
  std::atomic<bool> returned{false};
  std::thread canceller([&] {
    // Waits for the first bytes, so that the cancel meets a transfer under way. `returned` ends
    // the wait if the installation comes back early, and the join below is not held up.
    talvane::testing::eventually([&] { return holder.progress.get().downloaded > 0 || returned; });
    holder.cancel.store(true);
  });
  UpdateConfig c = config();  // only the cancel can end it in time
  c.executable = [p = program]() -> Result<fs::path> { return p; };
  const Status s = install_update(holder, c);
  returned = true;
  canceller.join();
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), CANCELLED_TEXT);
  EXPECT_FALSE(fs::exists(work / "update.tar.gz"));
  EXPECT_EQ(read_text(program), "old program");
}

// The program's path is asked for only after unpacking, so this failure leaves the unpacked tree
// in the working folder. The test of a killed update uses the same failure to produce such
// leftovers.
TEST_F(Install, WithoutTheProgramsPathTheArchiveIsUnpackedButNothingReplaced) {
  publish_release();
  reported_program.reset();
  const Status s = install();
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), "Failed to get current executable path: No such file or directory");
  EXPECT_EQ(read_text(work / "extracted/talvane-0.8.0/bin/talvane"), "new program");
  EXPECT_EQ(read_text(program), "old program");
}

// The program's 256 KiB do not fit into the 64 KiB that `write_until_disk_full` grants a file. The
// failure comes before anything beside the program is touched, so an older backup survives and no
// partial copy appears.
TEST_F(Install, ADiskThatFillsWhileUnpackingFailsAndLeavesTheProgramAndItsBackup) {
  publish_program(std::string(256 << 10, 'n'));
  write_text(backup_path(program), "backup of an earlier version");
  UpdateConfig c = install_config();
  c.write_block = talvane::testing::write_until_disk_full;
  const Status s = install_update(holder, c);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), "Failed to extract archive: Write failed: No space left on device");
  EXPECT_EQ(read_text(program), "old program");
  EXPECT_EQ(mode_of(program), 0700u);
  EXPECT_EQ(read_text(backup_path(program)), "backup of an earlier version");
  EXPECT_EQ(beside_program(), (std::vector<std::string>{"talvane", "talvane.backup"}));
  EXPECT_FALSE(fs::exists(work / "extracted")) << "the part unpacked is removed";
}

TEST_F(Install, TheUnpackedTotalIsBoundByTheSizeTheManifestStates) {
  // The download stays small, so it is the unpacked size that decides. With 1 MiB stated the limit
  // is 2097152 bytes, which 3 MiB exceed; with 3 MiB stated the program fits, and with no size
  // stated it is installed as well.
  const std::string program_bytes(3 << 20, 'n');  // compresses to a few kilobytes
  struct Case {
    std::uint64_t stated;
    std::string error;  // empty: installed
  };
  const Case cases[] = {
      {0, ""},
      {3 << 20, ""},
      {1 << 20, "Failed to extract archive: the archive unpacks to more than 2097152 bytes"},
  };
  for (const Case& c : cases) {
    // An earlier case has installed the new program, so the old one is put back before each run.
    write_text(program, "old program");
    publish_program(program_bytes, c.stated);
    const Status s = install();
    if (c.error.empty()) {
      ASSERT_TRUE(s) << c.stated << ": " << s.error();
      EXPECT_EQ(read_text(program), program_bytes) << c.stated;
    } else {
      ASSERT_FALSE(s) << c.stated;
      EXPECT_EQ(s.error(), c.error) << c.stated;
      EXPECT_EQ(read_text(program), "old program") << c.stated;
    }
  }
}

// An update that ends before it is installed leaves its download and the unpacked tree,
// and one killed while it copies the new program leaves part of it beside the old one;
// the next start clears them with the backup of the program, which the rename keeps
// whole, unless another installation holds the working folder (which also keeps a
// second installation from starting); it keeps the old program and a system package
// left for the user.
TEST_F(Install, WhatAKilledUpdateLeftIsClearedAtTheNextStart) {
  // Larger than the 64 KiB at which the copy is killed further down, so that the kill falls in the
  // middle of it.
  const std::string new_program(256 << 10, 'n');
  publish_program(new_program);
  // Without a path the installation fails after unpacking, which leaves the download and the tree
  // behind; the path is then given back for the steps that follow.
  reported_program.reset();
  ASSERT_FALSE(install());
  reported_program = program;
  ASSERT_TRUE(fs::exists(work / "update.tar.gz"));
  ASSERT_EQ(read_text(work / "extracted/talvane"), new_program);

  const fs::path unpacked = work / "extracted";
  // The record that unpacking would have returned for this tree, made by hand because the
  // replacement is called directly here.
  const UnpackedFiles files{{"talvane", {new_program.size(), sha256_hex(new_program)}}};
  // Runs in a child process, so the size limit and the signal do not touch this one, while the
  // files the child wrote stay on disk for the checks below.
  EXPECT_EXIT(talvane::testing::run_until_killed_at(64 << 10, [&] { (void)replace_binary(unpacked, files, program); }),
              ::testing::KilledBySignal(SIGXFSZ), "")
      << "killed while copying the new program beside the old one";
  // Three names: the old program, its backup, and the partial copy, which sorts first.
  const std::vector<std::string> left = beside_program();
  ASSERT_EQ(left.size(), 3u);
  EXPECT_TRUE(is_temporary_copy(left[0], "talvane")) << left[0];
  write_text(work / "talvane_0.8.0_amd64.deb", package);

  auto status = std::make_shared<StatusHolder>(UpdateStatus{});
  {
    // Holds the lock until the end of this block, in place of another running installation; the
    // closing brace releases it, and the check after it can clear up.
    const Result<UniqueFd> running = lock_work_folder(work);
    ASSERT_TRUE(running) << running.error();
    EXPECT_EQ(install().error(), ANOTHER_UPDATE_TEXT);
    // The same version as the running one, so the check finds nothing to offer and ends as up to
    // date.
    publish(manifest_text("0.7.5", {portable_entry()}));
    check_update_thread(status, install_config());
    EXPECT_EQ(beside_program().size(), 3u) << "nothing cleared while another installation runs";
    EXPECT_TRUE(fs::exists(work / "update.tar.gz"));
  }
  // Called directly on this thread, so its work is finished when the next line looks at the
  // result.
  check_update_thread(status, install_config());
  EXPECT_EQ(status->get().state, UpdateStatus::State::UpToDate);
  EXPECT_EQ(beside_program(), (std::vector<std::string>{"talvane"}));
  EXPECT_EQ(read_text(program), "old program");
  std::vector<std::string> in_work;
  for (const fs::directory_entry& e : fs::directory_iterator(work)) in_work.push_back(e.path().filename().string());
  EXPECT_EQ(in_work, std::vector<std::string>{"talvane_0.8.0_amd64.deb"});

  // A program file that is empty is not known whole: its backup stays.
  write_text(program, "");
  // Puts a backup beside the emptied program: it now holds the one usable copy, so clearing it
  // would lose the program.
  write_text(backup_path(program), "old program");
  check_update_thread(status, install_config());
  EXPECT_EQ(beside_program(), (std::vector<std::string>{"talvane", "talvane.backup"}));
}

// Reports a program in `/usr/bin`, which sends the installation down the package route. The file
// in the temporary folder stays as a witness that this route replaces nothing itself.
class PackageInstall : public Install {
 public:
  void SetUp() override {
    // Has to come first: it creates the old program and serves the package that the manifest
    // published below describes.
    Install::SetUp();
    reported_program = fs::path("/usr/bin/talvane");
    // The portable entry is not needed on this route.
    publish(manifest_text("0.8.0", {package_entry()}));
  }
  // The downloaded package keeps the last part of its address as its file name.
  fs::path deb() const { return work / "talvane_0.8.0_amd64.deb"; }
};

TEST_F(PackageInstall, TheVerifiedPackageGoesToDpkgThroughPkexec) {
  // Read while the command runs, because the working folder is gone after a successful
  // installation. The package's path is the last argument.
  std::string package_at_run;
  runner->while_running = [&](const std::vector<std::string>& call) { package_at_run = read_text(call.back()); };
  const Status installed = install();
  ASSERT_TRUE(installed) << installed.error();
  ASSERT_EQ(runner->runs.size(), 1u);
  EXPECT_EQ(runner->runs[0], (std::vector<std::string>{"/usr/bin/pkexec", "/usr/bin/dpkg", "-i", deb().string()}));
  EXPECT_EQ(package_at_run, package);
  EXPECT_FALSE(fs::exists(work));
  const UpdateProgress p = holder.progress.get();
  EXPECT_EQ(p.phase, InstallPhase::Installed);
  EXPECT_EQ(p.total, package.size());
  EXPECT_EQ(read_text(program), "old program") << "the package route leaves files to the package manager";
}

// Whatever keeps the package from being installed, the message ends with the command to type, and
// the verified file stays where that command expects it. In the last case the outcome of 0 is not
// used, as nothing is run without pkexec.
TEST_F(PackageInstall, AnUninstalledPackageIsLeftForTheUserWithTheCommand) {
  struct Case {
    const char* name;
    bool has_pkexec;
    Result<std::optional<int>> outcome;
    std::string message_head;
  };
  const Case cases[] = {
      {"the password dialog dismissed", true, std::optional<int>(126),
       "Package installation failed (exit code: 126).\n\nYou can install manually with:\n"},
      {"ended by a signal", true, std::optional<int>(),
       "Package installation failed (exit code: None).\n\nYou can install manually with:\n"},
      {"pkexec cannot start", true, fail("Permission denied"),
       "Failed to run pkexec: Permission denied\n\nYou can install manually with:\n"},
      {"no pkexec", false, std::optional<int>(0),
       "DEB package downloaded but requires manual installation.\n\nRun this command in terminal:\n"},
  };
  for (const Case& c : cases) {
    runner->has_pkexec = c.has_pkexec;
    runner->outcome = c.outcome;
    // The runner is shared by the cases, so its record is emptied to make the count at the end
    // that of one case.
    runner->runs.clear();
    auto shared = std::make_shared<ProgressHolder>();
    UpdateConfig cfg = config();
    cfg.runner = runner;
    cfg.executable = []() -> Result<fs::path> { return fs::path("/opt/talvane/talvane"); };
    const std::string expected = c.message_head + "sudo dpkg -i " + deb().string();
    const Status s = install_update(*shared, cfg);
    ASSERT_FALSE(s) << c.name;
    EXPECT_EQ(s.error(), expected) << c.name;
    // The direct call ends in this phase; the thread below installs a second time with the same
    // progress object and ends in `Failed`.
    EXPECT_EQ(shared->progress.get().phase, InstallPhase::NeedsManualInstall) << c.name;
    EXPECT_EQ(shared->progress.get().text, expected) << c.name;

    // The thread turns the same text into the final state, the counts kept.
    install_update_thread(shared, cfg);
    const UpdateProgress p = shared->progress.get();
    EXPECT_EQ(p.phase, InstallPhase::Failed) << c.name;
    EXPECT_EQ(p.text, expected) << c.name;
    EXPECT_EQ(p.downloaded, package.size()) << c.name;
    EXPECT_EQ(read_text(deb()), package) << c.name << ": the verified package stays for the user";
    // One run from the direct call and one from the thread.
    EXPECT_EQ(runner->runs.size(), c.has_pkexec ? 2u : 0u) << c.name;
  }
}

TEST_F(PackageInstall, APackageThatDoesNotMatchIsDeletedBeforeAnyPrivilegeIsAsked) {
  // As long as the real package, 5000 bytes, so the size check passes and the digest has to catch
  // the difference.
  server.serve("/updates/talvane_0.8.0_amd64.deb", {200, std::string(5000, 'x')});
  const Status s = install();
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error().starts_with("Checksum mismatch!\nExpected: " + sha256_hex(package))) << s.error();
  // Not even the presence of pkexec was looked up, so the digest is checked before that step.
  EXPECT_TRUE(runner->asked.empty());
  EXPECT_TRUE(runner->runs.empty());
  EXPECT_FALSE(fs::exists(deb()));
}

// The paths probe the edges of the rule: `/usr/bin2` still counts as a package folder, while
// `/optical` does not pass for `/opt`, nor does `/opt` by itself with nothing below it.
TEST(InstallRoute, FollowsWhereTheProgramLies) {
  for (const char* path : {"/usr/bin/talvane", "/usr/local/bin/talvane", "/opt/talvane/talvane", "/usr/bin2/talvane"})
    EXPECT_TRUE(is_package_install(path)) << path;
  for (const char* path : {"/optical/talvane", "/home/user/talvane", "/usr/lib/talvane", "/opt"})
    EXPECT_FALSE(is_package_install(path)) << path;
}

}  // namespace
}  // namespace talvane::updater
