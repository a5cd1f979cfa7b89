/*
 * Checks the on-disk store of float tables at two levels. Reading and writing by path is tested
 * with an explicit key, program number and value count, which must match what the file was written
 * with. Storing and loading by kind and key goes through a folder set for the whole process, so
 * these tests switch it on through a guard and work in temporary folders. The pruning tests fake
 * sizes and ages of files and then compare the names left in the folder.
 */
#include "util/table_store.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "support/environment.hpp"
#include "support/temp_dir.hpp"

namespace talvane {
namespace {

using testing::TempDir;

// A file that cannot be opened reads as no bytes here, so a caller that needs the content must
// know the file exists.
std::vector<char> bytes_of(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The stream is a temporary that closes at the end of the statement, so the bytes are in the file
// before the caller goes on to read or resize it.
void put_bytes(const std::filesystem::path& file, const std::vector<char>& bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Switches the store to a folder for one test, and off again afterwards.
struct StoreIn {
  // The folder is one setting for the process. Guards must not be nested: the inner one's end
  // would switch the store off for the outer one too.
  explicit StoreIn(const std::filesystem::path& folder) { set_table_store_folder(folder); }
  ~StoreIn() { set_table_store_folder(std::nullopt); }
};

// Values that a careless round trip would change: a negative zero, a subnormal (1e-42) and one
// near the largest float.
const std::vector<float> kValues = {0.0f, -0.0f, 1.5f, 3.0e38f, 1e-42f, -7.25f};

TEST(TableStore, AStoredTableComesBackWithItsTag) {
  TempDir dir;
  const auto file = dir / "t.bin";
  ASSERT_TRUE(write_stored_table(file, 11, 22, 0x1234567890abcdefu, kValues));
  const auto table = read_stored_table(file, 11, 22, kValues.size());
  ASSERT_TRUE(table.has_value());
  EXPECT_EQ(table->tag, 0x1234567890abcdefu);
  ASSERT_EQ(table->values.size(), kValues.size());
  // Bits are compared, not floats, because -0.0f == 0.0f would let a lost sign pass.
  for (std::size_t i = 0; i < kValues.size(); ++i)
    EXPECT_EQ(std::bit_cast<std::uint32_t>(table->values[i]), std::bit_cast<std::uint32_t>(kValues[i])) << i;
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "the program's own file";
}

// Each case starts from a good file written with key 11 and program 22, then either spoils the
// file or asks for something else. The read must come back empty in both situations, without an
// exception or a hang.
TEST(TableStore, AFileThatIsNotExactlyTheTableAskedForIsNotUsed) {
  struct Case {
    const char* what;
    std::function<void(const std::filesystem::path&)> spoil;
    // The defaults are what the loop writes, so a case that gives just a spoiler asks for the
    // right table, and the damage alone must cause the refusal.
    std::uint64_t key = 11, program = 22;
    std::size_t count = kValues.size();
  };
  // Flips the lowest bit of one byte and keeps the length, so a size check cannot catch it. The
  // offset must lie inside the file, as it is not checked. By the offsets used below, values start
  // at byte 40 and, with six of them, end at 64, where the checksum begins.
  const auto change_byte = [](std::size_t at) {
    return [at](const std::filesystem::path& f) {
      auto b = bytes_of(f);
      b[at] = static_cast<char>(b[at] ^ 0x01);
      put_bytes(f, b);
    };
  };
  const auto none = [](const std::filesystem::path&) {};
  const Case cases[] = {
      {"missing", [](const std::filesystem::path& f) { std::filesystem::remove(f); }},
      {"cut short", [](const std::filesystem::path& f) {
         auto b = bytes_of(f);
         b.pop_back();
         put_bytes(f, b);
       }},
      {"a byte longer", [](const std::filesystem::path& f) {
         auto b = bytes_of(f);
         b.push_back(0);
         put_bytes(f, b);
       }},
      {"empty", [](const std::filesystem::path& f) { put_bytes(f, {}); }},
      {"magic", change_byte(0)},
      {"a value", change_byte(40 + 9)},
      {"the checksum", change_byte(40 + 4 * kValues.size() + 3)},
      {"the tag", change_byte(8 + 16)},
      {"a folder in its place", [](const std::filesystem::path& f) {
         std::filesystem::remove(f);
         std::filesystem::create_directory(f);
       }},
      {"a FIFO in its place", [](const std::filesystem::path& f) {
         // The old file goes first because mkfifo fails on an existing path. Opening a FIFO to
         // read normally blocks until a writer comes, so a reader that did so would hang here
         // instead of returning.
         std::filesystem::remove(f);
         ::mkfifo(f.c_str(), 0600);
       }},
      {"another key", none, 12},
      {"another program", none, 11, 23},
      {"another count", none, 11, 22, kValues.size() - 1},
  };
  for (const Case& c : cases) {
    // A new folder for each case keeps one case's leftovers, such as the directory or the FIFO,
    // away from the next.
    TempDir dir;
    const auto file = dir / "t.bin";
    ASSERT_TRUE(write_stored_table(file, 11, 22, 5, kValues));
    c.spoil(file);
    EXPECT_FALSE(read_stored_table(file, c.key, c.program, c.count).has_value()) << c.what;
  }
}

TEST(TableStore, OffUntilGivenAFolderWhichItMakesPrivate) {
  // Below, the fingerprint is dereferenced to build a stale file, so the test cannot run without
  // one.
  if (!program_fingerprint()) GTEST_SKIP() << "the test program carries no build ID";
  TempDir dir;
  const auto folder = dir / "cache" / "tables";
  set_table_store_folder(std::nullopt);
  // With the store off, storing still reports success, so a true result does not prove that a file
  // exists.
  EXPECT_TRUE(store_table("kind", 7, 1, kValues));
  EXPECT_FALSE(std::filesystem::exists(dir / "cache")) << "nothing written while the store is off";
  EXPECT_FALSE(load_table("kind", 7, kValues.size()).has_value());

  StoreIn on(folder);
  EXPECT_FALSE(load_table("kind", 7, kValues.size()).has_value());
  // Neither "cache" nor "tables" exists yet, so this store has to create both levels.
  ASSERT_TRUE(store_table("kind", 7, 1, kValues));
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  const auto table = load_table("kind", 7, kValues.size());
  ASSERT_TRUE(table.has_value());
  EXPECT_EQ(table->tag, 1u);
  EXPECT_EQ(table->values.size(), kValues.size());
  EXPECT_FALSE(load_table("kind", 8, kValues.size()).has_value()) << "another key is another file";
  EXPECT_FALSE(load_table("other", 7, kValues.size()).has_value()) << "another kind is another file";
  // A file of another build of the program is stale, and a new store replaces it.
  ASSERT_TRUE(write_stored_table(stored_table_path(folder, "kind", 7), 7, *program_fingerprint() + 1, 1, kValues));
  EXPECT_FALSE(load_table("kind", 7, kValues.size()).has_value());
  // The stale file has the right path and key and differs in its program number alone. The tag
  // changes from 1 to 2 to show that the new table took its place.
  ASSERT_TRUE(store_table("kind", 7, 2, kValues));
  EXPECT_EQ(load_table("kind", 7, kValues.size())->tag, 2u);
}

// A file in the store's folder that was last used `age` seconds before `now`.
void put_aged(const std::filesystem::path& file, std::uintmax_t size, int age,
              std::filesystem::file_time_type now) {
  put_bytes(file, {});
  std::filesystem::resize_file(file, size);  // sparse: the size without the disk
  // The time is set last, since writing and resizing would both move it to the present.
  std::filesystem::last_write_time(file, now - std::chrono::seconds(age));
}

std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
  // Directory iteration has no set order, so the names are sorted to compare with a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

// The newest tables that fit the budget stay (the one to keep counted first, whatever its
// size); older ones go from the first that does not fit, files of other names stay.
TEST(TableStore, PruningKeepsTheNewestTablesWithinTheBudget) {
  TempDir dir;
  const auto now = std::filesystem::file_time_type::clock::now();
  const auto table = [&](const char* kind, int age, std::uintmax_t size) {
    // The age goes into the key to give each table its own name: age 10 makes key 0x1a, hence
    // "a-000000000000001a.bin".
    const auto file = stored_table_path(dir.path(), kind, 0x10 + static_cast<std::uint64_t>(age));
    put_aged(file, size, age, now);
    return file;
  };
  const auto kept = table("new", 0, 500);
  table("a", 10, 300);
  table("b", 20, 200);
  table("c", 30, 100);  // would fit after b, but is older than a table that did not
  table("d", 40, 50);
  // These three are older than the tables and each exceeds the budget alone, so they would be the
  // first to go if their names were not looked at.
  put_aged(dir / "notes.txt", 5000, 100, now);
  put_aged(dir / "x-123.bin", 5000, 100, now);
  put_aged(dir / ".kind-0000000000000001.bin.tmp-Ab12Cd", 5000, 100, now);  // another process's write
  // Traced with 900 bytes: "new" takes 500 and "a" brings it to 800. "b" would make 1000, so it
  // goes, and "c" and "d" go with it, although 800 + 100 would still fit.
  prune_table_store(dir.path(), 900, kept);
  EXPECT_EQ(names_in(dir.path()),
            (std::vector<std::string>{".kind-0000000000000001.bin.tmp-Ab12Cd", "a-000000000000001a.bin",
                                      "new-0000000000000010.bin", "notes.txt", "x-123.bin"}));
  // A table larger than the budget alone is still the one kept.
  prune_table_store(dir.path(), 100, kept);
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{".kind-0000000000000001.bin.tmp-Ab12Cd",
                                                            "new-0000000000000010.bin", "notes.txt", "x-123.bin"}));
}

// Storing a table bounds the folder to the budget, and a table read counts as used: of an
// old small table and a big one that fill the budget with the new table, the one used
// last stays.
TEST(TableStore, StoringPrunesTheTablesLeastRecentlyUsed) {
  if (!program_fingerprint()) GTEST_SKIP() << "the test program carries no build ID";
  // Both runs set up the same folder; the load in the second is the sole difference, so it alone
  // accounts for which old table survives.
  for (bool read : {false, true}) {
    TempDir dir;
    StoreIn on(dir.path());
    ASSERT_TRUE(store_table("kind", 1, 0, kValues));
    const auto small = stored_table_path(dir.path(), "kind", 1);
    const std::uintmax_t size = std::filesystem::file_size(small);
    const auto now = std::filesystem::file_time_type::clock::now();
    std::filesystem::last_write_time(small, now - std::chrono::hours(2));
    // The big file and the small one together fill the budget exactly, so storing a third table
    // forces one out. Unread, the small one is two hours old against one hour for the big one, and
    // it goes. Once read, it counts as newer than the big one, which no longer fits.
    put_aged(stored_table_path(dir.path(), "big", 2), TABLE_STORE_BUDGET - size, 3600, now);
    if (read) ASSERT_TRUE(load_table("kind", 1, kValues.size()).has_value());
    ASSERT_TRUE(store_table("kind", 3, 0, kValues));
    const std::vector<std::string> left =
        read ? std::vector<std::string>{"kind-0000000000000001.bin", "kind-0000000000000003.bin"}
             : std::vector<std::string>{"big-0000000000000002.bin", "kind-0000000000000003.bin"};
    EXPECT_EQ(names_in(dir.path()), left) << (read ? "read" : "not read");
  }
}

TEST(TableStore, TheCacheFolderFollowsXdgThenHome) {
  struct Case {
    // No value means the variable is to be unset.
    std::optional<std::string> xdg, home;
    std::optional<std::filesystem::path> folder;
  };
  const Case cases[] = {
      {"/x/cache", "/home/u", "/x/cache/talvane"},
      {"relative/cache", "/home/u", "/home/u/.cache/talvane"},
      {"", "/home/u", "/home/u/.cache/talvane"},
      {std::nullopt, "/home/u", "/home/u/.cache/talvane"},
  };
  // A relative XDG_CACHE_HOME is passed over, and the folder then comes from HOME with ".cache"
  // added.
  for (const Case& c : cases) {
    testing::Environment env({{"XDG_CACHE_HOME", c.xdg}, {"HOME", c.home}});
    EXPECT_EQ(user_cache_folder(), c.folder) << c.xdg.value_or("(unset)");
  }
}

}  // namespace
}  // namespace talvane
