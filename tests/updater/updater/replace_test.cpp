// Finding the program in the unpacked tree and putting it in place of the running one.
#include "updater/replace.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/release_fixture.hpp"
#include "support/temp_dir.hpp"
#include "updater/full_disk.hpp"

namespace talvane::updater {
namespace {

namespace fs = std::filesystem;
using talvane::testing::read_text;
using talvane::testing::TempDir;
using talvane::testing::write_text;

// Files (a trailing "/" makes a folder) and links ("name -> target") below `root`.
void make_tree(const fs::path& root, const std::vector<std::string>& items) {
  // Items are made in the order given, with missing parent folders created on the way. The arrow
  // is looked for first, so a link is never taken for a file name.
  for (const std::string& item : items) {
    if (const std::size_t arrow = item.find(" -> "); arrow != std::string::npos) {
      const fs::path at = root / item.substr(0, arrow);
      fs::create_directories(at.parent_path());
      // The 4 skips the length of " -> ". The target is stored as written, so it is resolved from
      // the folder of the link and may name something that does not exist.
      fs::create_symlink(item.substr(arrow + 4), at);
    } else if (item.ends_with("/")) {
      fs::create_directories(root / item);
    } else {
      fs::create_directories((root / item).parent_path());
      write_text(root / item, "program");
    }
  }
}

// The regular files of a tree as an extraction records them.
UnpackedFiles as_unpacked(const fs::path& root) {
  UnpackedFiles files;
  // `is_regular_file` follows links, so a link to a file would pass it. The second test keeps
  // links out of the record.
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file() && !e.is_symlink()) {
      const std::string data = read_text(e.path());
      // Keys are relative to `root`. Size and digest are those of this moment, so a file changed
      // afterwards no longer matches its record.
      files[e.path().lexically_relative(root)] = {data.size(), talvane::testing::sha256_hex(data)};
    }
  return files;
}

// `st` starts zeroed, so a failed `stat` yields 0, which equals none of the modes expected here.
// The mask drops the file type and keeps the permission and special bits.
unsigned mode_of(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 07777;
}

TEST(FindBinary, TakesOnlyARegularFileInsideTheTree) {
  struct Case {
    const char* name;
    std::vector<std::string> tree;  // below "tree"; "../" reaches the test folder
    // The path expected, relative to the tree, or nothing when the search must come back empty.
    std::optional<std::string> found;
  };
  // A link to a file inside the tree is reported under the name of the link, `talvane`, not as
  // `bin/real`. The contents of an `.app` folder do not count, and neither does anything reached
  // through a link that leaves the tree.
  const Case cases[] = {
      {"at the top", {"README", "talvane"}, "talvane"},
      {"several folders deep", {"a/b/c/talvane"}, "a/b/c/talvane"},
      {"with .exe", {"x/Talvane.exe"}, "x/Talvane.exe"},
      {"a folder named like the program", {"talvane/talvane"}, "talvane/talvane"},
      {"inside an .app folder", {"Talvane.app/talvane"}, std::nullopt},
      {"a link to a folder outside", {"../outside/talvane", "linked -> ../outside"}, std::nullopt},
      {"a link to a file inside", {"bin/real", "talvane -> bin/real"}, "talvane"},
      {"a link to a file outside", {"../elsewhere", "talvane -> ../elsewhere"}, std::nullopt},
      {"a dangling link", {"talvane -> missing"}, std::nullopt},
      {"a name that is not UTF-8 ends only its own folder", {"z/\xff", "y/talvane"}, "y/talvane"},
      {"other names only", {"talvane.sh", "bin/talvane-old"}, std::nullopt},
  };
  for (const Case& c : cases) {
    TempDir dir;
    make_tree(dir / "tree", c.tree);
    const std::optional<fs::path> found = find_binary(dir / "tree", BINARY_NAMES);
    if (c.found) {
      ASSERT_TRUE(found) << c.name;
      // `lexically_relative` only compares text, so both paths must be spelled from the same root.
      // The canonical form is needed in case the temporary folder is itself reached through a
      // link.
      EXPECT_EQ(found->lexically_relative(fs::canonical(dir / "tree")), *c.found) << c.name;
    } else {
      EXPECT_FALSE(found) << c.name << ": " << found->string();
    }
  }
}

// Folders are listed in no fixed order, so the outcome depends on which of the two names comes
// first. The test finds that out and expects the program only if it precedes the unreadable name.
TEST(FindBinary, ANameThatIsNotUtf8StopsTheSearchOfItsFolder) {
  TempDir dir;
  make_tree(dir / "tree", {"a/\xff", "a/talvane"});
  bool bad_first = false;
  // Only the first entry matters, hence the unconditional break.
  for (const fs::directory_entry& e : fs::directory_iterator(dir / "tree/a")) {
    bad_first = e.path().filename() == "\xff";
    break;
  }
  const std::optional<fs::path> found = find_binary(dir / "tree", BINARY_NAMES);
  EXPECT_EQ(found.has_value(), !bad_first);
}

// The leading dot of `.talvane` starts no extension, so the suffix is appended. A program already
// called `talvane.backup` gets a second suffix, since its backup would otherwise be the program
// itself.
TEST(BackupPath, ReplacesTheExtensionOrAppendsOne) {
  const std::pair<const char*, const char*> cases[] = {
      {"/home/user/apps/talvane", "/home/user/apps/talvane.backup"},
      {"/home/user/apps/talvane.bin", "/home/user/apps/talvane.backup"},
      {"/home/user/apps/.talvane", "/home/user/apps/.talvane.backup"},
      {"/home/user/apps/talvane.backup", "/home/user/apps/talvane.backup.backup"},
  };
  for (const auto& [program, backup] : cases) EXPECT_EQ(backup_path(program), fs::path(backup)) << program;
}

class ReplaceBinary : public ::testing::Test {
 public:
  // Members are initialised in the order declared, and the two paths below are built from `dir`,
  // so it has to stay first.
  TempDir dir;
  fs::path program = dir / "apps/talvane";
  fs::path extracted = dir / "extracted";

  void SetUp() override {
    fs::create_directories(program.parent_path());
    // Content and the mode 0700 set next both differ from what an installation leaves, so a test
    // can tell the old program from the new one.
    write_text(program, "old program");
    ::chmod(program.c_str(), 0700);
    fs::create_directories(extracted);
  }
  std::vector<std::string> beside_program() const {
    std::vector<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(program.parent_path()))
      names.push_back(e.path().filename().string());
    // Directory order is unspecified; sorting makes the list comparable with a fixed one.
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(ReplaceBinary, InstallsANestedProgramWithMode0755AndRemovesTheBackup) {
  make_tree(extracted, {"talvane-0.8.0/bin/"});
  // The new file gets mode 0600 below, so the 0755 expected later must be set by the installation
  // and cannot be carried over from the archive.
  write_text(extracted / "talvane-0.8.0/bin/talvane", "new program");
  ::chmod((extracted / "talvane-0.8.0/bin/talvane").c_str(), 0600);
  // A backup from before must not stop the run, and it must be gone at the end as well.
  write_text(backup_path(program), "left by an earlier run");
  ASSERT_TRUE(replace_binary(extracted, as_unpacked(extracted), program));
  EXPECT_EQ(read_text(program), "new program");
  EXPECT_EQ(mode_of(program), 0755u);
  // The list is compared whole, so a forgotten temporary copy would fail the test just as a
  // leftover backup would.
  EXPECT_EQ(beside_program(), std::vector<std::string>{"talvane"});
}

TEST_F(ReplaceBinary, AFailureLeavesTheProgramUntouched) {
  struct Case {
    const char* name;
    std::function<void(ReplaceBinary&)> setup;
    const char* message_start;
  };
  const Case cases[] = {
      {"nothing to install", [](auto& t) { make_tree(t.extracted, {"Talvane.app/talvane"}); },
       "Could not find binary in update archive"},
      {"a backup path that cannot be written",
       [](auto& t) {
         make_tree(t.extracted, {"talvane"});
         // The item inside makes `talvane.backup` a folder that is not empty, standing where the
         // backup file has to go. It is not cleared between cases, so a case added after this one
         // would meet it too.
         make_tree(t.program.parent_path(), {"talvane.backup/occupied"});
       },
       "Failed to backup current binary: "},
  };
  for (const Case& c : cases) {
    // The tree of the case before would otherwise still be there and could offer a program to
    // install.
    fs::remove_all(extracted);
    fs::create_directories(extracted);
    c.setup(*this);
    const Status s = replace_binary(extracted, as_unpacked(extracted), program);
    ASSERT_FALSE(s) << c.name;
    EXPECT_TRUE(s.error().starts_with(c.message_start)) << c.name << ": " << s.error();
    EXPECT_EQ(read_text(program), "old program") << c.name;
    EXPECT_EQ(mode_of(program), 0700u) << c.name;
  }
}

// Once the backup is written, a failed installation keeps it: the program beside it is
// untouched and nothing else is left there.
TEST_F(ReplaceBinary, AFailedInstallationKeepsTheProgramAndItsBackupWhole) {
  struct Case {
    const char* name;
    std::function<Status(ReplaceBinary&, const UnpackedFiles&)> install;
    const char* message_part;
  };
  const Case cases[] = {
      {"the disk fills while the new program is copied",
       [](ReplaceBinary& t, const UnpackedFiles& unpacked) {
         // The limit is 65536 bytes. The backup of the old program needs 11 and fits, while the
         // new one needs 262144, so the failure falls after the backup step. The object lives
         // until the lambda returns.
         const talvane::testing::FileSizeLimit disk(64 << 10);
         return replace_binary(t.extracted, unpacked, t.program);
       },
       "File too large"},
      {"the unpacked file is not what the archive held",
       [](ReplaceBinary& t, const UnpackedFiles& unpacked) {
         // The record was taken before this write and still says 262144 bytes, so the three bytes
         // of "cut" no longer match it.
         write_text(t.extracted / "talvane", "cut");
         return replace_binary(t.extracted, unpacked, t.program);
       },
       "has 3 bytes, not 262144"},
  };
  // The second case starts with the backup the first one left, so a kept backup must not hinder
  // the next attempt.
  for (const Case& c : cases) {
    fs::remove_all(extracted);
    fs::create_directories(extracted);
    write_text(extracted / "talvane", std::string(256 << 10, 'n'));
    // The record is built as an argument, before `install` runs and alters anything.
    const Status s = c.install(*this, as_unpacked(extracted));
    ASSERT_FALSE(s) << c.name;
    EXPECT_TRUE(s.error().starts_with("Failed to install new binary: ")) << c.name << ": " << s.error();
    EXPECT_NE(s.error().find(c.message_part), std::string::npos) << c.name << ": " << s.error();
    EXPECT_EQ(read_text(program), "old program") << c.name;
    EXPECT_EQ(mode_of(program), 0700u) << c.name;
    EXPECT_EQ(read_text(backup_path(program)), "old program") << c.name;
    EXPECT_EQ(beside_program(), (std::vector<std::string>{"talvane", "talvane.backup"})) << c.name;
  }
}

// The form is a dot, the name of the target, `.tmp-` and exactly six letters or digits. Five,
// seven or a dot among them do not match, and case counts. A copy made for `talvane.backup` does
// not belong to `talvane`.
TEST(TemporaryCopy, OnlyTheNamesACopyBesideItsTargetTakes) {
  const std::pair<const char*, bool> cases[] = {
      {".talvane.tmp-a1B2c3", true},  {".talvane.tmp-a1B2c", false},  {".talvane.tmp-a1B2c34", false},
      {"talvane.tmp-a1B2c3", false},  {".talvane.tmp-a1B.c3", false}, {".talvane.backup.tmp-a1B2c3", false},
      {".Talvane.tmp-a1B2c3", false},
  };
  for (const auto& [name, temporary] : cases) EXPECT_EQ(is_temporary_copy(name, "talvane"), temporary) << name;
  EXPECT_TRUE(is_temporary_copy(".talvane.backup.tmp-a1B2c3", "talvane.backup"));
}

}  // namespace
}  // namespace talvane::updater
