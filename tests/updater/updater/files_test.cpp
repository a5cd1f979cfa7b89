// The private working folder of an installation.
#include "updater/files.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "support/temp_dir.hpp"

namespace talvane::updater {
namespace {

namespace fs = std::filesystem;
using talvane::testing::read_text;
using talvane::testing::TempDir;
using talvane::testing::write_text;

// `missing` does not exist yet, so the parents have to be made as well. A second call must accept
// the folder the first one made, and must not empty it.
TEST(WorkFolder, IsMadeForTheUserAloneAndReused) {
  TempDir dir;
  const fs::path temp = dir / "missing/tmp";
  const Result<fs::path> made = create_work_folder(temp);
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(*made, temp / "talvane-update");
  struct stat st {};
  ASSERT_EQ(::stat(made->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  write_text(*made / "update.tar.gz", "left by an earlier attempt");
  ASSERT_TRUE(create_work_folder(temp));
  EXPECT_EQ(read_text(*made / "update.tar.gz"), "left by an earlier attempt");
}

// Each setup puts one unsuitable entry at the very path `create_work_folder` would use, and the
// refusal has to give the matching reason.
TEST(WorkFolder, RefusesAnEntryThatIsNotTheUsersPrivateFolder) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& at, const fs::path& scratch)> setup;
    const char* message_part;
  };
  const Case cases[] = {
      {"a link to a private folder",
       [](const fs::path& at, const fs::path& scratch) {
         // The link's target would pass as a private folder of this user, so the refusal has to
         // come from looking at the entry itself, not at what it points to.
         fs::create_directory(scratch / "private");
         ::chmod((scratch / "private").c_str(), 0700);
         fs::create_directory_symlink(scratch / "private", at);
       },
       "is a symbolic link"},
      {"a file", [](const fs::path& at, const fs::path&) { write_text(at, "x"); }, "Not a directory"},
      {"a folder others can read",
       [](const fs::path& at, const fs::path&) {
         // The mode is set in a separate step because the umask may take bits from a newly made
         // folder.
         fs::create_directory(at);
         ::chmod(at.c_str(), 0755);
       },
       "is open to other users"},
  };
  for (const Case& c : cases) {
    // A new folder for each case, so no setup meets the entry of the one before.
    TempDir dir;
    fs::create_directory(dir / "tmp");
    c.setup(dir / "tmp/talvane-update", dir.path());
    const Result<fs::path> made = create_work_folder(dir / "tmp");
    ASSERT_FALSE(made) << c.name;
    EXPECT_NE(made.error().find(c.message_part), std::string::npos) << c.name << ": " << made.error();
  }
}

// The folder has mode 0700, which leaves its owner as the reason to refuse it.
TEST(WorkFolder, RefusesAFolderOfAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a folder to another user needs root";
  TempDir dir;
  const fs::path at = dir / "talvane-update";
  fs::create_directory(at);
  ::chmod(at.c_str(), 0700);
  ASSERT_EQ(::chown(at.c_str(), 65534, 65534), 0);
  const Result<fs::path> made = create_work_folder(dir.path());
  ASSERT_FALSE(made);
  EXPECT_NE(made.error().find("belongs to another user"), std::string::npos) << made.error();
}

}  // namespace
}  // namespace talvane::updater
