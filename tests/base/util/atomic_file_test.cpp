#include "util/atomic_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "support/temp_dir.hpp"

namespace talvane {
namespace {

using testing::read_text;
using testing::TempDir;
using testing::write_text;

std::size_t entries_in(const std::filesystem::path& folder) {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

TEST(AtomicFile, ReplacesTheFileWholeAndKeepsItsPermissions) {
  TempDir dir;
  const auto path = dir / "settings.json";
  write_text(path, "old contents that are longer than the new ones");
  ::chmod(path.c_str(), 0600);
  ASSERT_TRUE(write_file_atomically(path, std::string_view("new")));
  EXPECT_EQ(read_text(path), "new");
  struct stat st {};
  ::stat(path.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(entries_in(dir.path()), 1u);
}

TEST(AtomicFile, AFailedWriterLeavesTheOldFileAndNoTemporaryFile) {
  TempDir dir;
  const auto path = dir / "preset.json";
  write_text(path, "precious");
  const Status status = write_file_atomically(path, [](std::FILE* out) -> Status {
    std::fputs("half of the new", out);
    return fail("disk full");
  });
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "disk full");
  EXPECT_EQ(read_text(path), "precious");
  EXPECT_EQ(entries_in(dir.path()), 1u);
}

TEST(AtomicFile, AProcessKilledMidWriteLeavesTheOldFile) {
  TempDir dir;
  const auto path = dir / "catalogue.side";
  write_text(path, "precious");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    (void)write_file_atomically(path, [](std::FILE* out) -> Status {
      std::fputs("half of the new", out);
      std::fflush(out);
      ::_exit(3);  // dies before the rename
    });
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_EQ(WEXITSTATUS(status), 3);
  EXPECT_EQ(read_text(path), "precious");
}

TEST(AtomicFile, AMissingFolderIsAnErrorNotACrash) {
  TempDir dir;
  const Status status = write_file_atomically(dir / "no" / "such" / "file", std::string_view("x"));
  ASSERT_FALSE(status);
  EXPECT_NE(status.error().find("cannot create a temporary file"), std::string::npos) << status.error();
}

}  // namespace
}  // namespace talvane
