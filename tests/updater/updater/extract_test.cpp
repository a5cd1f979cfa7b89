// Unpacking the release archive: what lands in the folder, and the entries that must
// never be written.
#include "updater/extract.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/release_fixture.hpp"
#include "support/temp_dir.hpp"
#include "updater/download.hpp"

namespace talvane::updater {
namespace {

namespace fs = std::filesystem;
using talvane::testing::read_text;
using talvane::testing::TarEntry;
using talvane::testing::TempDir;
using talvane::testing::write_text;
using Type = TarEntry::Type;

class Extract : public ::testing::Test {
 public:
  TempDir dir;
  fs::path folder = dir / "extracted";

  Status unpack(const std::string& archive_bytes, const std::function<bool()>& cancelled = {}) {
    write_text(dir / "update.tar.gz", archive_bytes);
    fs::create_directory(folder);
    const int fd = ::open((dir / "update.tar.gz").c_str(), O_RDONLY | O_CLOEXEC);
    const Status s = extract_archive(fd, folder, cancelled);
    ::close(fd);
    return s;
  }
  Status unpack(const std::vector<TarEntry>& entries) { return unpack(talvane::testing::tar_gz(entries)); }

  static bool exists(const fs::path& p) {
    std::error_code ec;
    return fs::symlink_status(p, ec).type() != fs::file_type::not_found;
  }
};

TEST_F(Extract, WritesFilesFoldersAndLinksWithTheirModesAndTimes) {
  ASSERT_TRUE(unpack({
      {"bin/", Type::folder, "", 0755},
      {"bin/talvane", Type::file, "program", 06755},
      {"./doc/readme", Type::file, "hello", 01644},
      {"bin/t", Type::symlink, "talvane"},
      {"bin/same", Type::hardlink, "bin/talvane"},
  }));
  EXPECT_EQ(read_text(folder / "bin/talvane"), "program");
  EXPECT_EQ(read_text(folder / "doc/readme"), "hello");
  EXPECT_EQ(read_text(folder / "bin/same"), "program");
  EXPECT_EQ(fs::read_symlink(folder / "bin/t"), "talvane");
  struct stat st {};
  ASSERT_EQ(::stat((folder / "bin/talvane").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u) << "set-user and set-group bits dropped";
  EXPECT_EQ(st.st_mtime, 1700000000);
  ASSERT_EQ(::stat((folder / "doc/readme").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u) << "sticky bit dropped";
}

TEST_F(Extract, NeverWritesOutsideTheFolderOrThroughALink) {
  const fs::path absolute = dir / "absolute";
  ASSERT_TRUE(unpack({
      {"../climbed", Type::file, "x"},
      {"sub/../../climbed2", Type::file, "x"},
      {absolute.string(), Type::file, "x"},
      {"up", Type::symlink, "../.."},
      {"etc", Type::symlink, "/etc"},
      {"deep", Type::symlink, "sub/../../x"},
      {"sub/", Type::folder},
      {"inner", Type::symlink, "sub"},
      {"inner/through", Type::file, "x"},
      {"hard", Type::hardlink, "../climbed"},
      {"pipe", Type::fifo},
      {"null", Type::device},
      {"kept", Type::file, "still unpacked"},
  }));
  EXPECT_FALSE(exists(dir / "climbed"));
  EXPECT_FALSE(exists(dir.path().parent_path() / "climbed2"));
  EXPECT_FALSE(exists(absolute));
  for (const char* skipped : {"up", "etc", "deep", "hard", "pipe", "null", "sub/through"})
    EXPECT_FALSE(exists(folder / skipped)) << skipped;
  EXPECT_EQ(fs::read_symlink(folder / "inner"), "sub") << "a link that stays inside is kept";
  EXPECT_EQ(read_text(folder / "kept"), "still unpacked");
}

TEST_F(Extract, ABrokenArchiveFailsWithTheReadersText) {
  std::string noise(300000, '\0');
  unsigned state = 1;
  for (char& c : noise) c = static_cast<char>((state = state * 1103515245u + 12345u) >> 24);
  const std::string whole = talvane::testing::tar_gz({{"talvane", Type::file, noise}});
  struct Case {
    std::string bytes;
    const char* message_start;
  };
  const Case cases[] = {
      {"this is not an archive at all, just some text", "Failed to open archive: "},
      {whole.substr(0, whole.size() / 2), "Failed to extract archive: "},
  };
  for (const Case& c : cases) {
    const Status s = unpack(c.bytes);
    ASSERT_FALSE(s);
    EXPECT_TRUE(s.error().starts_with(c.message_start)) << s.error();
  }
}

TEST_F(Extract, StopsBetweenEntriesWhenCancelled) {
  const Status s = unpack(talvane::testing::tar_gz({{"a", Type::file, "x"}}), [] { return true; });
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), CANCELLED_TEXT);
  EXPECT_FALSE(exists(folder / "a"));
}

}  // namespace
}  // namespace talvane::updater
