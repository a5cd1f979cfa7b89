// Unpacking the release archive: what lands in the folder, and the entries that must
// never be written.
#include "updater/extract.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/release_fixture.hpp"
#include "support/temp_dir.hpp"
#include "updater/download.hpp"
#include "updater/full_disk.hpp"
#include "updater/manifest.hpp"

namespace talvane::updater {
namespace {

namespace fs = std::filesystem;
using talvane::testing::read_text;
using talvane::testing::sha256_hex;
using talvane::testing::TarEntry;
using talvane::testing::TempDir;
using talvane::testing::write_text;
using Type = TarEntry::Type;

// Stores the bytes of an archive as a file in a fresh temporary folder and hands its open
// descriptor to `extract_archive`. Archive and target folder lie side by side in `dir`, so an
// entry that climbs one level out of the target lands where a test can look for it.
class Extract : public ::testing::Test {
 public:
  TempDir dir;
  // Must stay declared after `dir`: members are initialised in the order of their declaration, and
  // this one is built from it.
  fs::path folder = dir / "extracted";

  Result<UnpackedFiles> unpack(const std::string& archive_bytes, const std::function<bool()>& cancelled = {},
                               std::uint64_t limit = MAX_UNPACKED_BYTES, BlockWriter write_block = nullptr) {
    write_text(dir / "update.tar.gz", archive_bytes);
    // No error when the folder is already there, so a test can unpack several times; what an
    // earlier run wrote stays unless the test removes the folder first.
    fs::create_directory(folder);
    const int fd = ::open((dir / "update.tar.gz").c_str(), O_RDONLY | O_CLOEXEC);
    Result<UnpackedFiles> files = extract_archive(fd, folder, limit, cancelled, write_block);
    ::close(fd);
    return files;
  }
  Result<UnpackedFiles> unpack(const std::vector<TarEntry>& entries, std::uint64_t limit = MAX_UNPACKED_BYTES) {
    return unpack(talvane::testing::tar_gz(entries), {}, limit);
  }

  // Looks at the entry itself without following a link, so a dangling link counts as existing. A
  // lookup that fails for another reason than a missing path counts as existing too, which makes a
  // check for absence fail rather than pass unnoticed.
  static bool exists(const fs::path& p) {
    std::error_code ec;
    return fs::symlink_status(p, ec).type() != fs::file_type::not_found;
  }
};

// Some entries carry a twist: `doc/` has no folder entry of its own, `./doc/readme` is recorded
// without its leading dot, and `doc/replaced` comes twice, where the later content wins and is
// recorded once.
TEST_F(Extract, WritesFilesFoldersAndLinksWithTheirModesAndTimes) {
  const Result<UnpackedFiles> files = unpack({
      {"bin/", Type::folder, "", 0755},
      {"bin/talvane", Type::file, "program", 06755},
      {"./doc/readme", Type::file, "hello", 01644},
      {"bin/t", Type::symlink, "talvane"},
      {"bin/same", Type::hardlink, "bin/talvane"},
      {"doc/replaced", Type::file, "first"},
      {"doc/replaced", Type::file, "second one"},
  });
  ASSERT_TRUE(files) << files.error();
  EXPECT_EQ(read_text(folder / "bin/talvane"), "program");
  EXPECT_EQ(read_text(folder / "doc/readme"), "hello");
  EXPECT_EQ(read_text(folder / "bin/same"), "program");
  EXPECT_EQ(fs::read_symlink(folder / "bin/t"), "talvane");
  struct stat st {};
  ASSERT_EQ(::stat((folder / "bin/talvane").c_str(), &st), 0);
  // The mask keeps the set-user, set-group and sticky bits in view; with 0777 a file left at 06755
  // would pass as 0755.
  EXPECT_EQ(st.st_mode & 07777, 0755u) << "set-user and set-group bits dropped";
  EXPECT_EQ(st.st_mtime, 1700000000);
  ASSERT_EQ(::stat((folder / "doc/readme").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u) << "sticky bit dropped";

  // Each regular file with the size and digest of what the archive held for it.
  auto file = [](std::string_view data) { return std::pair(data.size(), sha256_hex(data)); };
  // Copied into a sorted map, so the comparison does not depend on the order of the result. It
  // also fails on a surplus record: the folder and the symbolic link must not be listed, while the
  // hard link is, with its target's size and digest.
  std::map<std::string, std::pair<std::uint64_t, std::string>> recorded;
  for (const auto& [path, unpacked] : *files) recorded[path.string()] = {unpacked.size, unpacked.sha256};
  EXPECT_EQ(recorded, (std::map<std::string, std::pair<std::uint64_t, std::string>>{
                          {"bin/talvane", file("program")},
                          {"bin/same", file("program")},
                          {"doc/readme", file("hello")},
                          {"doc/replaced", file("second one")},
                      }));
}

// Refused entries are skipped without failing the extraction, which is why the result must be a
// success and why `kept` comes last. `inner` precedes `inner/through`, so the link is already in
// place when the file behind it comes up.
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
  // `sub/through` is where `inner/through` would end up if the link were followed.
  for (const char* skipped : {"up", "etc", "deep", "hard", "pipe", "null", "sub/through"})
    EXPECT_FALSE(exists(folder / skipped)) << skipped;
  EXPECT_EQ(fs::read_symlink(folder / "inner"), "sub") << "a link that stays inside is kept";
  EXPECT_EQ(read_text(folder / "kept"), "still unpacked");
}

TEST_F(Extract, ABrokenArchiveFailsWithTheReadersText) {
  // Pseudo-random bytes, the same on each run, that gzip can hardly shrink: a cut at half the
  // archive then falls inside the file's data, past the headers. The top byte of the state is
  // taken, so the first byte is 1103527590 >> 24 = 65.
  std::string noise(300000, '\0');
  unsigned state = 1;
  for (char& c : noise) c = static_cast<char>((state = state * 1103515245u + 12345u) >> 24);
  const std::string whole = talvane::testing::tar_gz({{"talvane", Type::file, noise}});
  struct Case {
    std::string bytes;
    const char* message_start;
  };
  // The plain text already fails when the archive is opened; the halved one opens and fails while
  // its data is read.
  const Case cases[] = {
      {"this is not an archive at all, just some text", "Failed to open archive: "},
      {whole.substr(0, whole.size() / 2), "Failed to extract archive: "},
  };
  for (const Case& c : cases) {
    const Result<UnpackedFiles> s = unpack(c.bytes);
    ASSERT_FALSE(s);
    EXPECT_TRUE(s.error().starts_with(c.message_start)) << s.error();
  }
}

// A header block of 512 bytes counts for each entry. The two halves hold exactly 1048576 bytes of
// data, so it is their headers that pass the limit. Of the empty entries, 2048 make 2048 * 512 =
// 1048576 and still fit; `e/2048`, the next one, does not.
TEST_F(Extract, AnArchiveThatUnpacksPastItsLimitStopsBeforeTheEntryThatPassesIt) {
  constexpr std::uint64_t limit = 1 << 20;
  std::vector<TarEntry> many_empty;
  for (int i = 0; i < 2100; ++i) many_empty.push_back({"e/" + std::to_string(i), Type::file, ""});
  struct Case {
    const char* name;
    std::vector<TarEntry> entries;
    std::vector<std::string> written, not_written;
  };
  const Case cases[] = {
      {"one file larger than the limit", {{"big", Type::file, std::string(limit + 1, '\0')}}, {}, {"big"}},
      {"files that add up past it",
       {{"a", Type::file, std::string(limit / 2, 'a')}, {"b", Type::file, std::string(limit / 2, 'b')}},
       {"a"},
       {"b"}},
      {"countless empty entries, each counting a header block", many_empty, {"e/0", "e/2047"}, {"e/2048"}},
  };
  for (const Case& c : cases) {
    // Files of the previous case would spoil the checks for what was not written; `unpack` makes
    // the folder again.
    fs::remove_all(folder);
    const Result<UnpackedFiles> s = unpack(c.entries, limit);
    ASSERT_FALSE(s) << c.name;
    EXPECT_EQ(s.error(), "Failed to extract archive: the archive unpacks to more than 1048576 bytes") << c.name;
    for (const std::string& name : c.written) EXPECT_TRUE(exists(folder / name)) << c.name << ": " << name;
    for (const std::string& name : c.not_written) EXPECT_FALSE(exists(folder / name)) << c.name << ": " << name;
  }
}

TEST_F(Extract, AWriteThatFailsOnAFullDiskFailsTheExtraction) {
  const std::string archive = talvane::testing::tar_gz({{"talvane", Type::file, std::string(256 << 10, 'p')}});
  struct Case {
    const char* name;
    std::function<Result<UnpackedFiles>(Extract&)> run;
    const char* message;
  };
  // The first case reports the refusal as a mere warning and leaves the file with its full size,
  // so neither a check for fatal errors alone nor one of the size would notice it. The second
  // makes the system itself refuse the write.
  const Case cases[] = {
      {"data refused with a warning, the file's size set all the same",
       [&](Extract& t) { return t.unpack(archive, {}, MAX_UNPACKED_BYTES, talvane::testing::write_until_disk_full); },
       "Failed to extract archive: Write failed: No space left on device"},
      {"a file that cannot grow",
       [&](Extract& t) {
         // Holds for each file this process writes, `update.tar.gz` included; that one fits
         // because 256 KiB of a single letter compress to far less than 64 KiB. The limit ends
         // with the lambda.
         const talvane::testing::FileSizeLimit disk(64 << 10);
         return t.unpack(archive);
       },
       "Failed to extract archive: Write failed: File too large"},
  };
  for (const Case& c : cases) {
    fs::remove_all(folder);
    const Result<UnpackedFiles> s = c.run(*this);
    ASSERT_FALSE(s) << c.name;
    EXPECT_EQ(s.error(), c.message) << c.name;
  }
}

// The callback says yes from its first call, so the extraction has to ask before it writes the
// first entry.
TEST_F(Extract, StopsBetweenEntriesWhenCancelled) {
  const Result<UnpackedFiles> s = unpack(talvane::testing::tar_gz({{"a", Type::file, "x"}}), [] { return true; });
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), CANCELLED_TEXT);
  EXPECT_FALSE(exists(folder / "a"));
}

}  // namespace
}  // namespace talvane::updater
