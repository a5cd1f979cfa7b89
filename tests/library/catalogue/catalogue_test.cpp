// Opening the catalogue: where its file is, its tables and their recorded types, the
// lock that keeps a second program out, a damaged file set aside, and a program killed
// while it writes.
#include "catalogue/catalogue.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/previews.hpp"
#include "catalogue/writer.hpp"
#include "catalogue/catalogue_fixture.hpp"
#include "film_simulation/log_capture.hpp"
#include "support/environment.hpp"

namespace talvane::catalogue {
namespace {

namespace fs = std::filesystem;
using film_simulation::testing::LogCapture;
using talvane::testing::Environment;
using talvane::testing::read_text;
using talvane::testing::write_text;
using testing::CatalogueTest;
using testing::frame_of;
using testing::id_of;
using testing::look_with;
using testing::RawStore;

// Keeps the permission, setuid, setgid and sticky bits and masks off the file type, so the result
// compares directly with a value such as 0600u.
unsigned mode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// The second program, with its standard output readable through `out`.
struct Child {
  pid_t pid = -1;
  std::FILE* out = nullptr;

  // Forks and runs the other program in the child, with its standard output sent into a pipe; the
  // parent keeps the read end.
  explicit Child(std::vector<std::string> args) {
    int pipe_fds[2];
    EXPECT_EQ(::pipe(pipe_fds), 0);
    pid = ::fork();
    if (pid == 0) {
      ::dup2(pipe_fds[1], 1);
      ::close(pipe_fds[0]);
      // execv takes pointers to mutable characters, so each string lends its own buffer; the
      // strings must stay alive and unchanged until the call.
      std::vector<char*> argv;
      std::string program = TALVANE_CATALOGUE_CHILD;
      argv.push_back(program.data());
      for (std::string& a : args) argv.push_back(a.data());
      // execv finds the end of the list by this null. It returns only on failure, and _exit(127)
      // then leaves without flushing or cleaning up what was copied from the test program.
      argv.push_back(nullptr);
      ::execv(program.c_str(), argv.data());
      ::_exit(127);
    }
    ::close(pipe_fds[1]);
    // The parent's write end is closed by now; were it still open, reading `out` would never reach
    // end of file after the child exits.
    out = ::fdopen(pipe_fds[0], "r");
  }
  // Closes the pipe only. The process is neither stopped nor reaped here, so each test calls
  // wait() itself.
  ~Child() {
    if (out) std::fclose(out);
  }
  // Blocks until a full line, end of file or a full buffer. The newline stays in the result, and
  // end of file with nothing read gives an empty string.
  std::string line() {
    char buffer[4096];
    return std::fgets(buffer, sizeof buffer, out) ? std::string(buffer) : std::string();
  }
  // The exit status, or 128 + the signal.
  int wait() {
    int status = 0;
    ::waitpid(pid, &status, 0);
    // SIGKILL is 9 and so gives 137, which cannot be mistaken for the 0, 2, 3 or 4 that
    // catalogue_child returns or the 127 of a failed execv.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
};

TEST_F(CatalogueTest, FirstOpenMakesAPrivateFolderAndFiveEmptyTables) {
  std::shared_ptr<Catalogue> catalogue = open();
  ASSERT_TRUE(catalogue);
  EXPECT_EQ(catalogue->file(), file);
  EXPECT_EQ(mode_of(dir.path() / "config"), 0700u);
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_EQ(mode_of(file), 0600u);
  // A write makes sure the -wal file is there for the mode check. It goes to previews, which is
  // why that table is missing from the zero counts below.
  ASSERT_TRUE(put_preview(*catalogue, id_of(1), std::vector<std::uint8_t>{1}));
  EXPECT_EQ(mode_of(folder / "catalogue.db-wal"), 0600u);
  // An empty catalogue has the smallest filter: 16384 bits at 16 bits per id is room for 1024 ids.
  EXPECT_EQ(catalogue->filter_capacity(), 1024u);
  // The preview just stored under this id does not count: the filter answers for frames.
  EXPECT_FALSE(catalogue->filter_contains(id_of(1)));
  EXPECT_TRUE(catalogue->notices().empty());

  // This plain connection opens while `catalogue` is still held: the lock that refuses a second
  // catalogue program does not stop SQLite itself.
  RawStore raw(file);
  EXPECT_EQ(raw.rows("PRAGMA journal_mode")[0][0], "wal");
  EXPECT_EQ(raw.rows("PRAGMA page_size")[0][0], "4096");
  // The columns are table name, key type, key width, value type and value width, with widths in
  // bytes.
  const std::vector<std::vector<std::string>> types = {
      {"facts", "talvane::FrameId", "16", "BLOB", ""},
      {"frames", "talvane::FrameId", "16", "BLOB", ""},
      {"paths", "BLOB", "", "talvane::catalogue::Memo", "32"},
      {"previews", "talvane::FrameId", "16", "BLOB", ""},
      {"renders", "talvane::FrameId", "16", "talvane::catalogue::Rendered", ""},
  };
  EXPECT_EQ(raw.rows("SELECT * FROM table_types ORDER BY name"), types);
  for (const char* table : {"frames", "facts", "paths", "renders"}) EXPECT_EQ(raw.count(table), 0u) << table;
  // The recorded widths hold in the tables themselves.
  EXPECT_NE(raw.exec("INSERT INTO frames VALUES (x'0102', x'00')"), SQLITE_OK);
  // The key has its full 16 bytes, so the refusal is due to the four-byte value.
  EXPECT_NE(raw.exec("INSERT INTO renders VALUES (zeroblob(16), x'01020304')"), SQLITE_OK);
  // The value is one byte short of the 32 recorded for paths.
  EXPECT_NE(raw.exec("INSERT INTO paths VALUES (x'2f61', zeroblob(31))"), SQLITE_OK);
}

TEST_F(CatalogueTest, ReopeningKeepsTheTablesAndFiltersTheirFrames) {
  {
    // The inner scope drops the catalogue, so what the second open knows comes from the file.
    std::shared_ptr<Catalogue> catalogue = open();
    const std::vector<std::pair<FrameId, Frame>> frames = {{id_of(1), frame_of(Rating::Two)},
                                                           {id_of(2), frame_of(Rating::Unrated, look_with(3))}};
    ASSERT_TRUE(store_frames(*catalogue, frames));
    ASSERT_TRUE(put_render(*catalogue, id_of(1), Rendered{{0xFF, 0xD8}, 7}));
  }
  std::shared_ptr<Catalogue> catalogue = open();
  EXPECT_TRUE(catalogue->filter_contains(id_of(1)));
  EXPECT_TRUE(catalogue->filter_contains(id_of(2)));
  // A Bloom filter may wrongly say yes to an id it lacks, but the ids are fixed, so this answer is
  // the same on every run.
  EXPECT_FALSE(catalogue->filter_contains(id_of(3)));
  EXPECT_EQ(get_render(*catalogue, id_of(1)), (Rendered{{0xFF, 0xD8}, 7}));
  RawStore raw(file);
  // Compares the stored text, not a decoded frame, so a change of key order, spacing or the null
  // for a missing look fails here.
  EXPECT_EQ(raw.value("frames", id_of(1)), R"({"rating":"Two","look":null})");
}

TEST_F(CatalogueTest, LivesBesideTheSettingsFileInUse) {
  const fs::path other = dir.path() / "elsewhere";
  {
    // The catalogue goes into the folder of the settings file; that file's own name plays no part.
    Environment env({{"TALVANE_SETTINGS", (other / "my-settings.json").string()}});
    Catalogue::Opened opened = Catalogue::open();
    ASSERT_TRUE(opened.catalogue);
    EXPECT_EQ(opened.catalogue->file(), other / "catalogue.db");
  }
  Environment none({{"TALVANE_SETTINGS", std::string("")}});
  Catalogue::Opened opened = Catalogue::open();
  // Having neither a catalogue nor a notice is an outcome of its own; the failed opens in the
  // tests below return a notice.
  EXPECT_FALSE(opened.catalogue);
  EXPECT_FALSE(opened.notice);
}

TEST_F(CatalogueTest, AFolderThatCannotBeMadeMeansNoCatalogue) {
  fs::create_directories(folder.parent_path());
  // A plain file takes the last part of the path, so making the directory fails with the system's
  // "Not a directory".
  write_text(folder, "a file where the folder belongs");
  LogCapture log("talvane");
  Catalogue::Opened opened = Catalogue::open_in(folder);
  EXPECT_FALSE(opened.catalogue);
  // Comparing the optional itself means that a missing notice fails the check instead of being
  // dereferenced.
  EXPECT_EQ(opened.notice, folder.string() + ": Not a directory");
  EXPECT_EQ(log.text(), folder.string() + ": Not a directory\n");
}

TEST_F(CatalogueTest, ASecondProgramIsRefusedWhileTheFirstHoldsIt) {
  std::shared_ptr<Catalogue> first = open();
  ASSERT_TRUE(first);
  {
    Child second({"open", folder.string()});
    EXPECT_EQ(second.line(), "the catalogue at " + file.string() +
                                 " could not be opened: another running program holds its lock\n");
    // catalogue_child exits with 3 when it got no catalogue.
    EXPECT_EQ(second.wait(), 3);
  }
  // The first goes on as before; once it closes, the next program opens the catalogue.
  ASSERT_TRUE(store_frames(*first, std::vector<std::pair<FrameId, Frame>>{{id_of(1), frame_of(Rating::One)}}));
  // Drops the last reference, which closes the catalogue and frees its lock; with it still held,
  // the third program would exit with 3 as the second did.
  first.reset();
  Child third({"open", folder.string()});
  EXPECT_EQ(third.wait(), 0);
}

TEST_F(CatalogueTest, ADamagedFileIsSetAsideNeverOpenedOver) {
  fs::create_directories(folder);
  // Two pages' worth of the letter Z, with no SQLite header, hence "file is not a database" in the
  // notice.
  const std::string garbage(8192, '\x5a');
  write_text(file, garbage);
  LogCapture log("talvane");
  Catalogue::Opened opened = Catalogue::open_in(folder);
  ASSERT_TRUE(opened.catalogue) << opened.notice.value_or("");
  const fs::path aside = folder / "catalogue.db.unreadable";
  EXPECT_EQ(read_text(aside), garbage);
  ASSERT_TRUE(opened.notice);
  EXPECT_EQ(*opened.notice, "the catalogue at " + file.string() +
                                " could not be opened: file is not a database; it is kept as " + aside.string() +
                                " and a new catalogue was started");
  EXPECT_EQ(opened.catalogue->notices(), std::vector<std::string>{*opened.notice});
  EXPECT_NE(log.text().find("it is kept as"), std::string::npos);
  ASSERT_TRUE(put_preview(*opened.catalogue, id_of(1), std::vector<std::uint8_t>{1, 2}));
  // Closes the new catalogue before its file is overwritten below.
  opened.catalogue.reset();

  // A second damaged file does not replace the first one set aside.
  write_text(file, "SQLite format 3 but not really");
  // The text resembles SQLite's header but has a space where the real one has a null byte. As the
  // first aside name is taken, this file gets the suffix -2.
  const Catalogue::Opened again = Catalogue::open_in(folder);
  ASSERT_TRUE(again.catalogue) << again.notice.value_or("");
  EXPECT_EQ(read_text(aside), garbage);
  EXPECT_EQ(read_text(folder / "catalogue.db.unreadable-2"), "SQLite format 3 but not really");
}

// Damage inside a file that still begins as a database (pages overwritten on a bad
// disk) is found when the catalogue opens: the file is set aside like one that does not
// open at all, and a new catalogue is started instead of writing on the damaged one.
TEST_F(CatalogueTest, DamageInsideTheDatabaseIsFoundAtOpen) {
  {
    std::shared_ptr<Catalogue> first = open();
    ASSERT_TRUE(first);
    std::vector<std::pair<FrameId, Frame>> frames;
    for (std::uint64_t i = 0; i < 200; ++i) frames.emplace_back(id_of(i), frame_of(Rating::Three));
    ASSERT_TRUE(store_frames(*first, frames));
    // Forty previews of 3000 bytes make 120,000 bytes, well above the 32,768 that the size check
    // below asks for.
    for (std::uint64_t i = 0; i < 40; ++i) ASSERT_TRUE(put_preview(*first, id_of(i), std::vector<std::uint8_t>(3000, 7)));
  }
  // Read only after the scope has closed the catalogue: SQLite moves its write-ahead log into the
  // main file when the last connection closes.
  std::string bytes = read_text(file);
  ASSERT_GT(bytes.size(), 8u * 4096u);
  // Overwrites the fourth to sixth pages, bytes 12288 to 24575, and leaves the header page whole.
  // Each of these pages now begins with 0, 31, 62, and 0 is not a b-tree page type.
  for (std::size_t at = 3 * 4096; at < 6 * 4096; ++at) bytes[at] = static_cast<char>(at * 31);
  write_text(file, bytes);

  LogCapture log("talvane");
  Catalogue::Opened opened = Catalogue::open_in(folder);
  ASSERT_TRUE(opened.catalogue) << opened.notice.value_or("");
  ASSERT_TRUE(opened.notice);
  EXPECT_NE(opened.notice->find("the database is damaged"), std::string::npos) << *opened.notice;
  EXPECT_NE(opened.notice->find("a new catalogue was started"), std::string::npos) << *opened.notice;
  // The kept file matches byte for byte, so opening wrote nothing to the damaged database before
  // setting it aside.
  EXPECT_EQ(read_text(folder / "catalogue.db.unreadable"), bytes);
}

TEST_F(CatalogueTest, ATableRecordedWithOtherTypesIsRefused) {
  // The returned pointer is a temporary, so the catalogue is closed again before the raw
  // connection edits it.
  ASSERT_TRUE(open());
  {
    RawStore raw(file);
    ASSERT_EQ(raw.exec("UPDATE table_types SET value_type = 'talvane::Other' WHERE name = 'renders'"), SQLITE_OK);
  }
  Catalogue::Opened opened = Catalogue::open_in(folder);
  EXPECT_FALSE(opened.catalogue);
  // The message names the recorded types first and the expected ones after "not".
  EXPECT_EQ(opened.notice, "the catalogue could not be read: the table renders holds talvane::FrameId keys and "
                           "talvane::Other values, not talvane::FrameId keys and talvane::catalogue::Rendered values");
  // A type mismatch is not treated as damage: the file stays where it is and no new catalogue
  // replaces it.
  EXPECT_FALSE(fs::exists(folder / "catalogue.db.unreadable"));
}

TEST_F(CatalogueTest, AWriteMeetingALockedStoreFailsWithTheStoresMessage) {
  std::shared_ptr<Catalogue> catalogue = open(StoreOptions{std::chrono::milliseconds(20)});
  // Stores 9 first, so that the read at the end can tell the old value from the 1 whose write is
  // refused.
  ASSERT_TRUE(put_preview(*catalogue, id_of(1), std::vector<std::uint8_t>{9}));
  RawStore other(file);
  other.hold_write_lock();
  const CatalogueStatus written = put_preview(*catalogue, id_of(1), std::vector<std::uint8_t>{1});
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().kind, CatalogueError::Kind::Store);
  EXPECT_EQ(written.error().message, "the catalogue could not be written: database is locked");
  // Readers go on while another program writes.
  EXPECT_EQ(get_preview(*catalogue, id_of(1)), std::vector<std::uint8_t>{9});
  other.release();
}

// A catalogue in a folder this user may only read is opened read-only: its ratings and
// looks read, every write is refused saying why, and the files stay as they were.
TEST_F(CatalogueTest, AFolderThatCannotBeWrittenOpensReadOnly) {
  const FrameId a = id_of(1);
  {
    std::shared_ptr<Catalogue> catalogue = open();
    ASSERT_TRUE(store_frames(*catalogue, {{std::pair{a, frame_of(Rating::Four, look_with(3))}}}));
  }
  // Readable by all, writable by none but root: the check runs as another user when
  // this one is root, whom no permission stops.
  for (const fs::path& p : {dir.path(), dir.path() / "config", folder}) ::chmod(p.c_str(), 0555);
  for (const auto& entry : fs::directory_iterator(folder)) ::chmod(entry.path().c_str(), 0444);
  const std::string before = read_text(file);
  // Giving up root through all three user ids cannot be undone, so a forked child does it and the
  // parent keeps the rights to restore the modes.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // A failed gtest check in the child would be recorded only in its own copy of the test program,
  // so each step reports through a distinct exit status.
  if (child == 0) {
    if (::geteuid() == 0 && ::setresuid(65534, 65534, 65534) != 0) ::_exit(10);
    Catalogue::Opened opened = Catalogue::open_in(folder);
    if (!opened.catalogue) ::_exit(11);
    if (!opened.notice || opened.notice->find("is open read-only, as its folder cannot be written") ==
                              std::string::npos)
      ::_exit(12);
    const auto frame = read_frame(*opened.catalogue, a);
    // Three cases in order: the read failed, no such frame is stored, or the frame differs from
    // the one written.
    if (!frame || !*frame || **frame != frame_of(Rating::Four, look_with(3))) ::_exit(13);
    const CatalogueStatus written = store_frames(*opened.catalogue, {{std::pair{a, frame_of(Rating::One)}}});
    if (written || written.error().message.find("it is open read-only") == std::string::npos) ::_exit(14);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Restores the modes before the remaining checks, so that a failed one does not leave folders
  // whose contents cannot be deleted.
  for (const fs::path& p : {dir.path(), dir.path() / "config", folder}) ::chmod(p.c_str(), 0700);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10 no other user, 11 not opened, 12 no notice, 13 not read, 14 written";
  EXPECT_EQ(read_text(file), before);
  EXPECT_FALSE(fs::exists(folder / "catalogue.db-wal"));
}

// A set-aside record only ever makes a new file: a link planted at any name it may take
// is left alone, as is the file it leads to, and the record goes to the next free name.
TEST_F(CatalogueTest, ASetAsideRecordNeverWritesThroughAPlantedLink) {
  std::shared_ptr<Catalogue> catalogue = open();
  const FrameId a = id_of(1);
  const fs::path victim = dir.path() / "victim.txt";
  write_text(victim, "the user's own file");
  const fs::path kept = catalogue->unreadable_folder();
  fs::create_directories(kept);
  for (const std::string name : {a.hex(), a.hex() + ".unreadable", a.hex() + ".unreadable-2"})
    fs::create_symlink(victim, kept / name);
  // This link dangles: fs::exists calls it absent, yet a plain create would follow it and make
  // nothing-yet.txt. Its name must still count as taken.
  fs::create_symlink(dir.path() / "nothing-yet.txt", kept / (a.hex() + ".unreadable-3"));
  write_text(kept / (a.hex() + ".unreadable-4"), "an earlier record");

  Result<fs::path> aside = catalogue->keep_unreadable_record(a, std::vector<std::uint8_t>{'n', 'o', 't'});
  ASSERT_TRUE(aside) << aside.error();
  // The plain id, .unreadable and -2 to -4 are all taken, so -5 is the first free name.
  EXPECT_EQ(*aside, kept / (a.hex() + ".unreadable-5"));
  EXPECT_EQ(read_text(*aside), "not");
  EXPECT_EQ(mode_of(*aside), 0600u);
  EXPECT_EQ(read_text(victim), "the user's own file");
  EXPECT_FALSE(fs::exists(dir.path() / "nothing-yet.txt"));
  EXPECT_EQ(read_text(kept / (a.hex() + ".unreadable-4")), "an earlier record");
  // is_symlink looks at the link itself, so a link replaced by a regular file would show.
  for (const std::string name : {a.hex(), a.hex() + ".unreadable", a.hex() + ".unreadable-2"})
    EXPECT_TRUE(fs::is_symlink(kept / name)) << name;
}

// Each burst is one transaction: whenever the writing program dies, the catalogue holds
// every picture at the same burst, the one before the kill or the one it was writing.
TEST_F(CatalogueTest, AProgramKilledWhileWritingLeavesTheOldOrTheNewBurst) {
  constexpr std::uint64_t count = 2000;
  {
    std::shared_ptr<Catalogue> catalogue = open();
    std::vector<std::pair<FrameId, Frame>> burst;
    // Burst 0 is the old state for a kill that comes before the child's first commit; the child
    // starts at 1 and rewrites these same ids, so the row count stays at 2000.
    for (std::uint64_t i = 0; i < count; ++i) burst.emplace_back(id_of(i), frame_of(Rating::Two, look_with(0)));
    ASSERT_TRUE(store_frames(*catalogue, burst));
  }
  // The delays make the kill land at different moments. Each round opens what the last killed
  // program left, so a lock outliving its process would also fail here.
  for (int delay_ms : {15, 40, 75}) {
    {
      Child writer({"burst", folder.string(), std::to_string(count)});
      // The child prints this once its catalogue is open, so the delay counts from there and not
      // from the start of the process.
      ASSERT_EQ(writer.line(), "ready\n");
      std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
      ::kill(writer.pid, SIGKILL);
      // An exit status of 4 here would mean that a store failed before the kill arrived.
      EXPECT_EQ(writer.wait(), 128 + SIGKILL);
    }
    RawStore raw(file);
    EXPECT_EQ(raw.rows("PRAGMA integrity_check")[0][0], "ok");
    // All pictures of a burst share one rating and look, so their stored text is identical. Rows
    // left from both burst 6 and burst 7 would give two distinct values.
    const auto looks = raw.rows("SELECT DISTINCT value FROM frames");
    EXPECT_EQ(raw.count("frames"), count);
    EXPECT_EQ(looks.size(), 1u) << delay_ms << " ms: the pictures hold " << looks.size() << " different bursts";
  }
}

}  // namespace
}  // namespace talvane::catalogue
