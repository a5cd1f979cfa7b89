/*
 * Checks that a file is either replaced whole or left as it was, whatever goes wrong during the
 * write. The new contents go to a hidden temporary file in the same folder, which takes the
 * target's name by a rename at the end. The tests therefore look at the contents, the permissions
 * and the number of entries in the folder, where a forgotten temporary file would show. Cases that
 * kill the process or limit its file size run in a forked child, and the parent inspects what is
 * left.
 */
#include "util/atomic_file.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/planted_links.hpp"
#include "support/temp_dir.hpp"

namespace talvane {
namespace {

using testing::read_text;
using testing::TempDir;
using testing::write_text;

// Directory iteration skips "." and ".." but does list hidden names, so a leftover temporary file
// raises the count.
std::size_t entries_in(const std::filesystem::path& folder) {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

TEST(AtomicFile, ReplacesTheFileWholeAndKeepsItsPermissions) {
  TempDir dir;
  const auto path = dir / "settings.json";
  // The old text is the longer one, so that any of it surviving past the end of the new text would
  // be noticed.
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
  // The writer reports failure after some bytes have already gone out. Its error has to come back
  // unchanged, and the half-written text must not reach the target.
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
  // The child dies inside the writer, so that no cleanup code of the program can run. The parent
  // does not count the entries here, since the child had no chance to remove its temporary file.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    (void)write_file_atomically(path, [](std::FILE* out) -> Status {
      std::fputs("half of the new", out);
      // Pushes the buffered text to the file first, because _exit does not flush stdio and the
      // file would otherwise be empty at the moment of death.
      std::fflush(out);
      ::_exit(3);  // dies before the rename
    });
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // Status 3 proves that the child ended inside the writer. Had the call returned, the status
  // would be 0 and the check below would prove nothing.
  ASSERT_EQ(WEXITSTATUS(status), 3);
  EXPECT_EQ(read_text(path), "precious");
}

TEST(AtomicFile, OnlyRegularFilesAreReplacedAndLinksAreWrittenThrough) {
  TempDir dir;
  // A FIFO and a folder at the path are refused and stay as they were.
  const auto fifo = dir / "settings.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto folder = dir / "presets.json";
  std::filesystem::create_directory(folder);
  // Both must be refused before anything is replaced: a rename over the FIFO would succeed and
  // turn it into an ordinary file.
  for (const auto& path : {fifo, folder}) {
    const Status status = write_file_atomically(path, std::string_view("new"));
    ASSERT_FALSE(status) << path;
    EXPECT_NE(status.error().find("not a regular file"), std::string::npos) << status.error();
  }
  EXPECT_TRUE(std::filesystem::is_fifo(fifo));
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  EXPECT_EQ(entries_in(dir.path()), 2u) << "no temporary file is left";

  // A link to a file: the file it leads to is replaced, keeping its permissions, and the
  // link stays a link; a link to nothing yet makes the file it names.
  const auto real = dir / "real" / "settings.json";
  std::filesystem::create_directory(dir / "real");
  write_text(real, "old");
  ::chmod(real.c_str(), 0640);
  const auto link = dir / "linked.json";
  // The link text is relative, so it has to be resolved from the folder that holds the link and
  // not from the working directory.
  std::filesystem::create_symlink("real/settings.json", link);
  ASSERT_TRUE(write_file_atomically(link, std::string_view("new")));
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(read_text(real), "new");
  struct stat st {};
  ::stat(real.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  const auto dangling = dir / "dangling.json";
  std::filesystem::create_symlink(dir / "real" / "made.json", dangling);
  ASSERT_TRUE(write_file_atomically(dangling, std::string_view("made")));
  EXPECT_TRUE(std::filesystem::is_symlink(dangling));
  EXPECT_EQ(read_text(dir / "real" / "made.json"), "made");
}

// A file of the program's own folders replaces a link at its name, whatever the link leads
// to, and takes a new file's permissions, never those of a link's target.
TEST(AtomicFile, AnOwnFileReplacesALinkAtItsNameAndNeverWritesThroughIt) {
  using testing::LinkTo;
  for (const LinkTo to : testing::EVERY_LINK) {
    TempDir dir;
    const auto path = dir / "own" / "table.bin";
    const testing::PlantedLink link(to, path, dir / "user");
    // AtLink::Replace asks for the opposite of the case above: the rename lands on the link
    // itself, and its target is neither followed nor changed.
    const Status written = write_file_atomically(path, std::string_view("new"), NewFile::Private, AtLink::Replace);
    ASSERT_TRUE(written) << testing::link_name(to) << ": " << written.error();
    EXPECT_TRUE(link.replaced()) << testing::link_name(to);
    EXPECT_TRUE(link.untouched()) << testing::link_name(to);
    EXPECT_EQ(read_text(path), "new");
    struct stat st {};
    ::stat(path.c_str(), &st);
    // The mode comes from NewFile::Private, even where the link led to a file with other
    // permissions.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << testing::link_name(to);
    EXPECT_EQ(entries_in(dir / "own"), 1u) << "no temporary file is left";
  }
}

// Every way a write can fail removes its temporary file: an exception from the writer,
// and a write beyond the file-size limit, which fails with its error once the signal that
// would end the process is ignored.
TEST(AtomicFile, EveryFailureRemovesTheTemporaryFile) {
  TempDir dir;
  const auto path = dir / "picture.png";
  write_text(path, "precious");
  // The exception has to pass through to the caller, with the temporary file removed on the way
  // out.
  EXPECT_THROW((void)write_file_atomically(path,
                                           [](std::FILE* out) -> Status {
                                             std::fputs("half of the new", out);
                                             throw std::runtime_error("out of memory");
                                           }),
               std::runtime_error);
  EXPECT_EQ(read_text(path), "precious");
  EXPECT_EQ(entries_in(dir.path()), 1u);

  // Done in a child because the ignored signal and the size limit apply to the whole process and
  // would affect later tests.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    // The limit is 64 KiB and the text below is 1 MiB, so the write is certain to run into it.
    const rlimit limit{64 << 10, 64 << 10};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const std::string big(1 << 20, 'x');
    // The exit status carries the verdict to the parent: 0 for the expected error, 1 if the write
    // succeeded, 2 for any other message.
    const Status written = write_file_atomically(path, std::string_view(big));
    ::_exit(written ? 1 : written.error() == "cannot write " + path.string() + ": File too large" ? 0 : 2);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // Checked first because the exit status means something only if the child was not ended by a
  // signal.
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the write succeeded; 2: another error";
  EXPECT_EQ(read_text(path), "precious");
  EXPECT_EQ(entries_in(dir.path()), 1u) << "no temporary file is left";
}

TEST(AtomicFile, NewPrivateFilesAreTheOwnersAlone) {
  TempDir dir;
  // Fixes the umask so that the expected 0644 (0666 without the bits of 022) does not depend on
  // who runs the test. It is process-wide, so the old one is put back after the writes.
  const mode_t mask = ::umask(022);
  ASSERT_TRUE(write_file_atomically(dir / "settings.json", std::string_view("{}"), NewFile::Private));
  ASSERT_TRUE(write_file_atomically(dir / "picture.png", std::string_view("png")));
  ::umask(mask);
  struct stat st {};
  ::stat((dir / "settings.json").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ::stat((dir / "picture.png").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0644u) << "output follows the umask";
}

TEST(AtomicFile, AFileThatCannotBeReadIsNotWrittenOver) {
  // Permission bits do not stop root from reading, so the refusal could not be provoked.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  TempDir dir;
  const auto path = dir / "settings.json";
  write_text(path, "the user's");
  ::chmod(path.c_str(), 0200);
  // The file is write-only at this point. A rename needs rights on the folder only and would
  // succeed, so the refusal has to come from an explicit check. The mode is restored before the
  // assertions because read_text must open the file.
  const Status status = write_file_atomically(path, std::string_view("new"));
  ::chmod(path.c_str(), 0600);
  ASSERT_FALSE(status);
  EXPECT_NE(status.error().find("so it is not written over"), std::string::npos) << status.error();
  EXPECT_EQ(read_text(path), "the user's");
}

TEST(AtomicFile, NamesUpToTheFileSystemsLimitAreWritten) {
  // The hidden temporary name beside a long name must itself stay within 255 bytes; a
  // name of multi-byte characters is cut between characters, never inside one.
  const std::string e_acute = "\xc3\xa9";
  std::string accented;
  while (accented.size() + e_acute.size() <= 250) accented += e_acute;
  accented += ".png";  // 254 bytes
  // The names are 247, 255 and 254 bytes long: one with a little room left, one at the very limit,
  // and one made of two-byte characters.
  const std::vector<std::string> names{std::string(243, 'a') + ".png", std::string(251, 'b') + ".png", accented};
  for (const std::string& name : names) {
    ASSERT_LE(name.size(), 255u);
    TempDir dir;
    const Status written = write_file_atomically(dir / name, std::string_view("pixels"));
    ASSERT_TRUE(written) << name.size() << " bytes: " << written.error();
    EXPECT_EQ(read_text(dir / name), "pixels");
    EXPECT_EQ(entries_in(dir.path()), 1u);
    const std::string prefix = temporary_name_prefix(name);
    // The 6 leaves room for the characters that follow the prefix in the temporary name.
    EXPECT_LE(prefix.size() + 6, 255u) << name.size();
    EXPECT_TRUE(prefix.starts_with(".") && prefix.ends_with(".tmp-")) << prefix;
    // Takes off the leading dot and the five characters of ".tmp-", six in all, leaving the part
    // copied from the real name.
    const std::string stem = prefix.substr(1, prefix.size() - 6);
    EXPECT_TRUE(name.starts_with(stem));
    // A UTF-8 continuation byte has 10 as its top bits. If the first byte left out is one, the cut
    // went through a character.
    EXPECT_NE(static_cast<unsigned char>(name[stem.size()]) & 0xC0, 0x80) << "cut inside a character";
  }
}

TEST(AtomicFile, AMissingFolderIsAnErrorNotACrash) {
  TempDir dir;
  // Missing parent folders are not created. The temporary file belongs beside the target, so its
  // creation is the first step to fail.
  const Status status = write_file_atomically(dir / "no" / "such" / "file", std::string_view("x"));
  ASSERT_FALSE(status);
  EXPECT_NE(status.error().find("cannot create a temporary file"), std::string::npos) << status.error();
}

}  // namespace
}  // namespace talvane
