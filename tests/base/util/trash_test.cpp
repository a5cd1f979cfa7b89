#include "util/trash.hpp"

#include <gtest/gtest.h>

#include "support/environment.hpp"
#include "support/still_files.hpp"
#include "support/temp_dir.hpp"

namespace talvane::util {
namespace {

namespace fs = std::filesystem;

TEST(Trash, EachFileGoesOrIsReportedAndNothingIsDeleted) {
  testing::TempDir dir;
  // The trash of this test's own data folder (read once per process), never the user's.
  testing::Environment env{{{"XDG_DATA_HOME", (dir.path() / "data").string()}}};
  const fs::path a = dir.path() / "a.nef", b = dir.path() / "b.nef";
  testing::write_bytes(a, {1});
  testing::write_bytes(b, {2});
  const fs::path missing = dir.path() / "missing.nef";
  const std::vector<fs::path> paths = {a, missing, b};
  const std::vector<TrashFailure> failures = move_to_trash(paths);

  // Whether this machine has a trash for the temporary folder decides where a and b
  // are; either way they are not simply gone.
  const bool trashed = !fs::exists(a);
  ASSERT_FALSE(failures.empty());
  EXPECT_EQ(failures[0].path, trashed ? missing : a);
  EXPECT_FALSE(failures[0].error.empty());
  if (!trashed) {
    EXPECT_TRUE(fs::exists(a) && fs::exists(b)) << "no trash: nothing is deleted";
    EXPECT_EQ(failures.size(), 3u);
  } else {
    EXPECT_FALSE(fs::exists(b)) << "a failure does not stop the others";
    EXPECT_TRUE(fs::exists(dir.path() / "data" / "Trash" / "files" / "b.nef"));
    EXPECT_EQ(failures.size(), 1u);
  }
}

}  // namespace
}  // namespace talvane::util
