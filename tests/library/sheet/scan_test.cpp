// The folder scan: identities, facts, ratings and looks of a folder's files, what it
// remembers of them, and what it skips.
#include "sheet/scan.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <string>
#include <vector>

#include "catalogue/identity.hpp"
#include "catalogue/writer.hpp"
#include "catalogue/catalogue_fixture.hpp"
#include "film_simulation/log_capture.hpp"
#include "support/dng_writer.hpp"
#include "support/still_files.hpp"

namespace talvane::sheet {
namespace {

namespace fs = std::filesystem;
using catalogue::Frame;
using catalogue::Memo;
using catalogue::testing::frame_of;
using catalogue::testing::look_with;
using catalogue::testing::RawStore;
using film_simulation::testing::LogCapture;

// Builds a 64 by 48 DNG in memory with one level for all its samples. Identity comes from the
// file's bytes, so a test that needs different pictures must vary the lens or the level, and equal
// arguments serve where the contents may be the same.
std::vector<std::uint8_t> dng(std::string lens, std::uint16_t level = 2000) {
  testing::DngSpec s;
  s.width = 64;
  s.height = 48;
  s.samples.assign(64 * 48, level);
  s.shot->lens = std::move(lens);
  const std::vector<std::byte> bytes = testing::write_dng(s);
  const auto* first = reinterpret_cast<const std::uint8_t*>(bytes.data());
  return {first, first + bytes.size()};
}

// Works out the expected identity straight from the bytes on disk, without the scan or its memos,
// so a result can be held against it.
FrameId id_of_file(const fs::path& path) {
  const std::vector<std::uint8_t> bytes = testing::read_bytes(path);
  return catalogue::frame_id_of(std::as_bytes(std::span(bytes)));
}

// Sets the time to the nanosecond, the precision a memo keeps. The ASSERT needs a function
// returning void, and when it fails it leaves only this helper, not the calling test.
void set_mtime(const fs::path& path, std::int64_t seconds, long nanoseconds) {
  const timespec times[2] = {{static_cast<time_t>(seconds), nanoseconds}, {static_cast<time_t>(seconds), nanoseconds}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Gives each test an open catalogue and an empty pictures folder. Tests write files with
// picture(), run them through scan(), and then read the database behind the catalogue with
// memo_of() or a RawStore of their own.
class FolderScan : public catalogue::testing::CatalogueTest {
 protected:
  void SetUp() override {
    catalogue = open();
    fs::create_directories(pictures);
  }

  fs::path picture(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const fs::path p = pictures / name;
    testing::write_bytes(p, bytes);
    return p;
  }

  // Runs the scan to its end on the calling thread and only then collects the results, which wait
  // in the channel meanwhile. Passing true sets the cancel flag before the scan starts.
  std::vector<ScanResult> scan(const std::vector<fs::path>& files, bool cancelled = false) {
    auto [sender, receiver] = channel<ScanResult>();
    const std::atomic<bool> cancel(cancelled);
    scan_folder(files, cancel, *catalogue, sender);
    // Must come before the loop: recv() comes back empty only when the sender is gone and nothing
    // waits, so a sender still held here would keep the loop waiting.
    sender.reset();
    std::vector<ScanResult> out;
    while (auto r = receiver.recv()) out.push_back(std::move(*r));
    return out;
  }

  // Reads the remembered row for a file, or nothing if there is none. Rows are keyed by the bytes
  // of the canonical path, so a link finds its target's row. The file must exist, because
  // fs::canonical throws otherwise.
  std::optional<Memo> memo_of(const fs::path& path) {
    const std::string key = fs::canonical(path).string();
    const auto rows = RawStore(file).rows("SELECT value FROM paths WHERE key = ?1",
                                          std::vector<std::uint8_t>(key.begin(), key.end()));
    if (rows.empty()) return std::nullopt;
    return Memo::from_bytes(std::vector<std::uint8_t>(rows[0][0].begin(), rows[0][0].end()));
  }

  std::shared_ptr<Catalogue> catalogue;
  // The base class is constructed first, so dir is ready when this initialiser runs.
  fs::path pictures = dir.path() / "pictures";
};

TEST_F(FolderScan, IdentifiesEachFileAndRemembersItsFacts) {
  const fs::path a = picture("a.dng", dng("  Lens A "));
  const fs::path b = picture("b.dng", dng("Lens B", 3000));
  const fs::path jpeg = picture("c.jpg", testing::encode_jpeg(2, 2, std::vector<std::uint8_t>(12, 128)));
  const fs::path twin = picture("twin.dng", testing::read_bytes(a));
  // Stored before the scan, so the result for b has to pick up its rating and look by identity; a
  // has no record and stays unrated.
  ASSERT_TRUE(catalogue::store_frames(*catalogue, std::vector<std::pair<FrameId, Frame>>{
                                                      {id_of_file(b), frame_of(Rating::Four, look_with(9))}}));

  const std::vector<ScanResult> results = scan({a, b, jpeg, twin});
  ASSERT_EQ(results.size(), 4u);
  for (std::size_t i = 0; i < results.size(); ++i) EXPECT_EQ(results[i].index, i);
  EXPECT_EQ(results[0].id, id_of_file(a));
  EXPECT_EQ(results[0].lens, "Lens A");
  // A missing capture time becomes 0 here and fails the comparison instead of reading an empty
  // optional.
  EXPECT_GT(results[0].captured.value_or(0), 1700000000);
  EXPECT_EQ(results[0].rating, Rating::Unrated);
  EXPECT_FALSE(results[0].look);
  EXPECT_EQ(results[1].lens, "Lens B");
  EXPECT_EQ(results[1].rating, Rating::Four);
  EXPECT_EQ(results[1].look, look_with(9));
  EXPECT_EQ(results[2].id, id_of_file(jpeg));
  EXPECT_FALSE(results[2].captured);
  EXPECT_FALSE(results[2].lens);
  EXPECT_EQ(results[3].id, results[0].id);  // same contents, same picture

  struct stat st {};
  ASSERT_EQ(::stat(a.c_str(), &st), 0);
  // The memo holds size, time and identity. Its time is one count of nanoseconds: 2 seconds and 5
  // nanoseconds would be 2,000,000,005.
  EXPECT_EQ(memo_of(a), (Memo{static_cast<std::uint64_t>(st.st_size),
                              st.st_mtim.tv_sec * 1'000'000'000ll + st.st_mtim.tv_nsec, results[0].id}));
  RawStore raw(file);
  // Four paths but three facts: a and its twin have the same contents and so share one row.
  EXPECT_EQ(raw.count("paths"), 4u);
  EXPECT_EQ(raw.count("facts"), 3u);
  // A picture with neither fact still gets a row of nulls. Without a row it would be read again at
  // the next scan, as AMemoWithoutFactsIsReadAgain shows.
  EXPECT_EQ(raw.value("facts", results[2].id), R"({"captured":null,"lens":null})");
}

TEST_F(FolderScan, AnUnchangedFileIsNeitherReadNorWrittenAgain) {
  const fs::path a = picture("a.dng", dng("Lens A"));
  const FrameId first = scan({a})[0].id;

  // Other bytes of the same size under the same time: the scan trusts its memo.
  struct stat st {};
  ASSERT_EQ(::stat(a.c_str(), &st), 0);
  std::vector<std::uint8_t> other = testing::read_bytes(a);
  // Flipping the last byte changes the true identity but not the size, so getting the first
  // identity back below can only come from the memo.
  other.back() ^= 0xFF;
  testing::write_bytes(a, other);
  // Writing the file moved its time; without putting it back the memo would no longer match and
  // the file would be hashed again.
  set_mtime(a, st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  RawStore raw(file);
  // SQLite changes this value when another connection commits. It is read on the same connection
  // before and after the scan, so an equal value means that the scan wrote nothing.
  const std::string version = raw.data_version();
  const std::vector<ScanResult> again = scan({a});
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].id, first);
  EXPECT_EQ(again[0].lens, "Lens A");
  EXPECT_EQ(raw.data_version(), version);
}

TEST_F(FolderScan, ATouchedFileIsHashedAgainAndKeepsItsLook) {
  const fs::path a = picture("a.dng", dng("Lens A"));
  const FrameId id = scan({a})[0].id;
  ASSERT_TRUE(catalogue::store_frames(*catalogue, std::vector<std::pair<FrameId, Frame>>{
                                                      {id, frame_of(Rating::Three, look_with(4))}}));
  // Only the time changes. The memo no longer matches, but hashing the same bytes gives the same
  // identity, which leads back to the stored rating and look.
  set_mtime(a, 1'800'000'000, 5);
  const std::vector<ScanResult> touched = scan({a});
  ASSERT_EQ(touched.size(), 1u);
  EXPECT_EQ(touched[0].id, id);
  EXPECT_EQ(touched[0].rating, Rating::Three);
  EXPECT_EQ(touched[0].look, look_with(4));
  EXPECT_EQ(memo_of(a)->modified_ns, 1'800'000'000'000'000'005);
}

TEST_F(FolderScan, OneChangedByteMakesANewUnratedPicture) {
  const fs::path a = picture("a.dng", dng("Lens A"));
  const FrameId old_id = scan({a})[0].id;
  ASSERT_TRUE(catalogue::store_frames(*catalogue, std::vector<std::pair<FrameId, Frame>>{
                                                      {old_id, frame_of(Rating::Five, look_with(1))}}));
  std::vector<std::uint8_t> bytes = testing::read_bytes(a);
  bytes[bytes.size() - 10] ^= 1;
  testing::write_bytes(a, bytes);
  // The size is the same as before, so a time certain to differ is what makes the scan look at the
  // bytes again.
  set_mtime(a, 1'800'000'000, 0);
  const std::vector<ScanResult> changed = scan({a});
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_NE(changed[0].id, old_id);
  EXPECT_EQ(changed[0].rating, Rating::Unrated);
  EXPECT_FALSE(changed[0].look);
  RawStore raw(file);
  // Records belong to contents, not to paths, so the old picture's rating and facts stay when its
  // file changes.
  EXPECT_TRUE(raw.value("frames", old_id));
  EXPECT_TRUE(raw.value("facts", old_id));
  EXPECT_TRUE(raw.value("facts", changed[0].id));
}

TEST_F(FolderScan, AMemoWithoutFactsIsReadAgain) {
  const fs::path a = picture("a.dng", dng("Lens A"));
  const FrameId id = scan({a})[0].id;
  RawStore raw(file);
  // The row in paths survives, so the memo still matches the file; the missing facts alone must
  // cause the new read.
  ASSERT_EQ(raw.exec("DELETE FROM facts"), SQLITE_OK);
  raw.data_version();
  const std::vector<ScanResult> again = scan({a});
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].lens, "Lens A");
  // The expected text takes its time from the result, so the test depends on no fixed capture
  // time.
  EXPECT_EQ(raw.value("facts", id), R"({"captured":)" + std::to_string(*again[0].captured) + R"(,"lens":"Lens A"})");
}

TEST_F(FolderScan, PathsAreRememberedCanonically) {
  const fs::path a = picture("a.dng", dng("Lens A"));
  fs::create_symlink(a, pictures / "link.dng");
  const fs::path roundabout = pictures / "." / ".." / "pictures" / "a.dng";
  // Three spellings of one file give three results, one for each path passed in, but a single
  // remembered row.
  const std::vector<ScanResult> results = scan({a, pictures / "link.dng", roundabout});
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[1].id, results[0].id);
  EXPECT_EQ(RawStore(file).count("paths"), 1u);

  // Before 1970: a negative count of nanoseconds, still recognised as unchanged.
  set_mtime(a, -86400, 250'000'000);
  // The nanosecond part counts forward even before 1970, so it is added: -86,400 seconds and
  // 250,000,000 nanoseconds give -86,399,750,000,000.
  scan({a});
  EXPECT_EQ(memo_of(a)->modified_ns, -86'400'000'000'000 + 250'000'000);
  RawStore raw(file);
  const std::string version = raw.data_version();
  EXPECT_EQ(scan({a}).size(), 1u);
  EXPECT_EQ(raw.data_version(), version);
}

TEST_F(FolderScan, AFileThatFailsIsLoggedAndSkipped) {
  const fs::path good = picture("good.dng", dng("Lens"));
  const fs::path gone = pictures / "gone.dng";
  // The length is given because a bare literal would end at the NUL and leave just "bad": 3
  // letters, the NUL and 8 more characters make 12.
  const fs::path with_nul(std::string("bad\0name.dng", 12));
  // A sparse 20 GiB file: declined before any of it is read or hashed.
  const fs::path huge = pictures / "huge.dng";
  testing::write_bytes(huge, {});
  // 20 shifted left by 30 is 21,474,836,480, the count in the expected message. The shift is done
  // in uintmax_t because the result does not fit a 32-bit int.
  fs::resize_file(huge, std::uintmax_t{20} << 30);
  LogCapture log("talvane::sheet::scan");
  const std::vector<ScanResult> results = scan({gone, with_nul, huge, good});
  ASSERT_EQ(results.size(), 1u);
  // An index is the position in the list passed in, so the three skipped files leave a gap and the
  // good one keeps 3.
  EXPECT_EQ(results[0].index, 3u);
  const std::string nul = with_nul.string();
  const std::string too_large = huge.string() + ": reading " + huge.string() +
                                ": the file holds 21474836480 bytes (20.0 GiB), more than the " +
                                std::to_string(file_limit_bytes()) + " bytes a picture file may have here\n";
  // Messages follow the order of the files. The paths are joined as strings, not C strings, so the
  // NUL inside the second one stays in the expected text.
  EXPECT_EQ(log.text(), gone.string() + ": reading " + gone.string() + ": No such file or directory\n" + nul +
                            ": reading " + nul + ": file name contained an unexpected NUL byte\n" + too_large);
}

// A picture whose record does not read comes as new, so it can be rated again: the
// record's bytes are kept beside the catalogue, and the window's notice counts them. A
// record of which one member does not read shows the others and is left as it is.
TEST_F(FolderScan, ARecordThatDoesNotReadIsSetAsideAndThePictureStartsAfresh) {
  // Builds a record whose look is nested to the given depth; 3 gives [[[]]]. The brackets balance,
  // so depth is the only thing wrong with it.
  const auto nested = [](std::size_t depth) {
    return R"({"rating":"Two","look":{"grain":)" + std::string(depth, '[') + std::string(depth, ']') + "}}";
  };
  // Records that fail as a whole: two nested too deeply, an empty one, bytes that are not JSON,
  // and a complete object with text after it. The explicit length 10 keeps the zero byte and what
  // follows it.
  const std::vector<std::string> records{nested(10'000), nested(1'000'000), "", std::string("\xff\x00not json", 10),
                                         R"({"rating":"Two"} x)"};
  // Here the object itself reads and one member does not. Each pair gives the record and the
  // rating expected from it: a bad rating falls back to Unrated, while a bad look leaves a good
  // rating standing.
  const std::vector<std::pair<std::string, Rating>> partly{
      {R"({"rating":"Eleven"})", Rating::Unrated},
      {R"({"rating":9})", Rating::Unrated},
      {R"({"rating":"Four","look":"a look of a later version"})", Rating::Four},
      {R"({"rating":"Three","look":[1]})", Rating::Three}};
  std::vector<fs::path> files;
  for (std::size_t i = 0; i < records.size() + partly.size(); ++i) {
    // The level differs for each file, since equal contents would share one identity and overwrite
    // each other's record.
    files.push_back(picture("p" + std::to_string(i) + ".dng", dng("Lens", static_cast<std::uint16_t>(100 + i))));
    // One index runs over both lists: 0 to 4 take from records and 5 to 8 from partly, so 6 is
    // partly[1].
    const std::string& record = i < records.size() ? records[i] : partly[i - records.size()].first;
    ASSERT_EQ(RawStore(file).put("frames", id_of_file(files.back()), record), SQLITE_OK);
  }
  // The records went in through RawStore, past the open catalogue, so it is released and opened
  // again to take them in.
  catalogue.reset();
  catalogue = open();  // its filter now holds the records
  const std::vector<ScanResult> results = scan(files);
  ASSERT_EQ(results.size(), files.size());
  RawStore raw(file);
  for (std::size_t i = 0; i < records.size(); ++i) {
    const FrameId id = id_of_file(files[i]);
    EXPECT_EQ(results[i].rating, Rating::Unrated) << i;
    EXPECT_FALSE(results[i].look) << i;
    EXPECT_FALSE(raw.value("frames", id)) << i;
    // The kept file is named after the picture's identity in hex, and it holds the record byte for
    // byte, even when that is empty.
    const fs::path kept = catalogue->unreadable_folder() / (id.hex() + ".unreadable");
    EXPECT_EQ(testing::read_bytes(kept), std::vector<std::uint8_t>(records[i].begin(), records[i].end())) << i;
  }
  for (std::size_t j = 0; j < partly.size(); ++j) {
    const std::size_t i = records.size() + j;
    EXPECT_EQ(results[i].rating, partly[j].second) << partly[j].first;
    EXPECT_FALSE(results[i].look) << i;
    const auto value = raw.value("frames", id_of_file(files[i]));
    ASSERT_TRUE(value) << partly[j].first;
    EXPECT_EQ(*value, partly[j].first);
  }
  // Five is the number of wholly unreadable records; the four that read in part are not counted.
  EXPECT_EQ(catalogue->notices(),
            std::vector<std::string>{"5 catalogue records did not read; they are kept in " +
                                     catalogue->unreadable_folder().string() + " and their pictures start afresh"});
  // The mask keeps the nine permission bits, and only the owner's three may be set.
  EXPECT_EQ(fs::status(catalogue->unreadable_folder()).permissions() & fs::perms::all, fs::perms::owner_all);

  // A rating writes a fresh record; a scan then reads it.
  const FrameId first = id_of_file(files[0]);
  ASSERT_TRUE(catalogue::store_frames(*catalogue, std::vector{std::pair{first, frame_of(Rating::Four)}}));
  const std::vector<ScanResult> again = scan({files[0]});
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].rating, Rating::Four);
}

TEST_F(FolderScan, StopsWhenCancelledOrNoLongerHeard) {
  const fs::path a = picture("a.dng", dng("A"));
  const fs::path b = picture("b.dng", dng("B", 10));
  // The flag is already set when the scan starts, so there are no results and not even a
  // remembered path.
  EXPECT_TRUE(scan({a, b}, true).empty());
  EXPECT_EQ(RawStore(file).count("paths"), 0u);

  auto [sender, receiver] = channel<ScanResult>();
  // With the receiving end closed, the first send fails. The row for a is written before that send
  // and the scan stops after it, so b is never remembered.
  receiver.close();
  const std::atomic<bool> cancel(false);
  scan_folder(std::vector<fs::path>{a, b}, cancel, *catalogue, sender);
  EXPECT_EQ(RawStore(file).count("paths"), 1u);  // the first file, whose result had nowhere to go

  // This scan runs apart from the test, which reads results as they come. The loop ends once the
  // scan has finished and let go of its sender, and a, remembered from the run above, is still
  // reported.
  SheetScan running = spawn_sheet_scan({a, b}, catalogue);
  std::vector<std::size_t> indices;
  while (auto r = running.results.recv()) indices.push_back(r->index);
  EXPECT_EQ(indices, (std::vector<std::size_t>{0, 1}));
}

}  // namespace
}  // namespace talvane::sheet
