// The opened picture's look between the window and the catalogue, frame by frame.
#include "sheet/look_exchange.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "catalogue/catalogue_fixture.hpp"
#include "catalogue/previews.hpp"

namespace talvane::sheet {
namespace {

namespace fs = std::filesystem;
using catalogue::testing::id_of;
using catalogue::testing::look_with;

// The window as the two steps see it: a live look edited in place, the sheet's entries,
// and what went to the writer.
struct Window {
  std::optional<Look> live = Look{};
  bool pointer_held = false;
  bool loading = false;
  std::optional<fs::path> current;
  std::vector<SheetEntry> entries;
  bool has_writer = true;
  std::vector<Look> applied;
  std::vector<std::pair<FrameId, std::optional<Look>>> sent;
  LookExchange exchange;

  void open(const fs::path& path) {
    current = path;
    exchange.picture_opened(path);
  }

  // One frame's two steps.
  void frame() {
    LookExchangeFrame f;
    f.pointer_held = pointer_held;
    f.load_in_flight = loading;
    f.current_picture = current;
    f.sheet_entries = &entries;
    f.settings_hash = [this] { return catalogue::look_hash(live); };
    f.current_look = [this] { return live; };
    f.apply_whole_look = [this](Look l) {
      applied.push_back(l);
      live = std::move(l);
    };
    if (has_writer) f.send_look = [this](FrameId id, std::optional<Look> l) { sent.emplace_back(id, std::move(l)); };
    exchange.take_stored_look(f);
    exchange.save_live_look(f);
  }
};

SheetEntry scanned(const fs::path& path, FrameId id, std::optional<Look> look) {
  SheetEntry e{path};
  e.scanned = true;
  e.id = id;
  e.look = std::move(look);
  e.rating = Rating::Three;
  return e;
}

TEST(LookExchange, TheStoredLookIsAppliedOnceTheEntryIsScanned) {
  Window w;
  w.live = look_with(100);  // what the last picture left
  w.entries = {SheetEntry{"/p/a.dng"}, SheetEntry{"/p/b.dng"}};
  w.open("/p//b.dng");
  w.loading = true;
  w.frame();
  w.loading = false;
  w.frame();
  w.frame();
  EXPECT_TRUE(w.applied.empty());  // a placeholder: nothing taken, nothing saved
  EXPECT_TRUE(w.sent.empty());
  w.entries[1] = scanned("/p/b.dng", id_of(2), look_with(7));
  w.frame();
  EXPECT_EQ(w.applied, std::vector<Look>{look_with(7)});
  EXPECT_EQ(w.live, look_with(7));
  EXPECT_FALSE(w.exchange.pending_path());
  EXPECT_TRUE(w.sent.empty());  // what was applied is what is stored

  // A picture whose record has no look returns every module to its defaults.
  w.entries[0] = scanned("/p/a.dng", id_of(1), std::nullopt);
  w.open("/p/a.dng");
  w.frame();
  EXPECT_EQ(w.applied.back(), Look{});
}

TEST(LookExchange, ADragIsSavedOnceOnRelease) {
  Window w;
  w.entries = {scanned("/p/a.dng", id_of(1), look_with(1))};
  w.open("/p/a.dng");
  w.frame();
  w.pointer_held = true;
  for (int v = 2; v <= 5; ++v) {
    w.live = look_with(v);
    w.frame();
  }
  EXPECT_TRUE(w.sent.empty());
  w.pointer_held = false;
  w.frame();
  w.frame();
  ASSERT_EQ(w.sent.size(), 1u);
  EXPECT_EQ(w.sent[0].first, id_of(1));
  EXPECT_EQ(w.sent[0].second, look_with(5));
  EXPECT_EQ(w.entries[0].look, look_with(5));
  EXPECT_EQ(w.entries[0].rating, Rating::Three);

  // A live look with nothing to store clears the stored one.
  w.live.reset();
  w.frame();
  ASSERT_EQ(w.sent.size(), 2u);
  EXPECT_EQ(w.sent[1].second, std::nullopt);
  EXPECT_EQ(w.entries[0].look, std::nullopt);
}

// An edit made while the entry is a placeholder is not saved, and the stored look
// replaces it whole once the entry arrives: the catalogue's look is never overwritten by
// the defaults plus one early nudge.
TEST(LookExchange, TheStoredLookReplacesAnEditMadeBeforeTheScan) {
  Window w;
  w.entries = {SheetEntry{"/p/a.dng"}};
  w.open("/p/a.dng");
  w.frame();
  w.live = look_with(42);  // the user edits while the entry is a placeholder
  w.frame();
  EXPECT_TRUE(w.sent.empty());
  w.entries[0] = scanned("/p/a.dng", id_of(1), look_with(7));
  w.frame();
  EXPECT_EQ(w.applied, std::vector<Look>{look_with(7)});
  EXPECT_EQ(w.live, look_with(7));
  EXPECT_TRUE(w.sent.empty());
  EXPECT_EQ(w.entries[0].look, look_with(7));
  // Edits from then on are saved.
  w.live = look_with(43);
  w.frame();
  ASSERT_EQ(w.sent.size(), 1u);
  EXPECT_EQ(w.sent[0].second, look_with(43));
}

TEST(LookExchange, WithoutAWriterOrAListingNothingIsSent) {
  Window w;
  w.has_writer = false;
  w.entries = {scanned("/p/a.dng", id_of(1), look_with(1))};
  w.open("/p/a.dng");
  w.frame();
  w.live = look_with(2);
  w.frame();
  EXPECT_EQ(w.entries[0].look, look_with(2));  // the sheet still shows the edit

  Window unlisted;
  unlisted.entries = {scanned("/p/a.dng", id_of(1), look_with(1))};
  unlisted.open("/p/photo.jpg");
  for (int v = 0; v < 3; ++v) {
    unlisted.live = look_with(v);
    unlisted.frame();
  }
  EXPECT_TRUE(unlisted.applied.empty());
  EXPECT_TRUE(unlisted.sent.empty());
  EXPECT_EQ(unlisted.exchange.pending_path(), fs::path("/p/photo.jpg"));
}

TEST(DrainScan, FillsTheEntriesTheResultsName) {
  auto [sender, receiver] = channel<ScanResult>();
  std::vector<SheetEntry> entries = {SheetEntry{"/p/a.dng"}, SheetEntry{"/p/b.dng"}};
  EXPECT_FALSE(drain_scan(receiver, entries));
  sender.send(ScanResult{id_of(5), 1700000000, "50mm", look_with(1), Rating::Two, 1});
  sender.send(ScanResult{id_of(6), std::nullopt, std::nullopt, std::nullopt, Rating::One, 9});  // past the end
  EXPECT_TRUE(drain_scan(receiver, entries));
  EXPECT_FALSE(entries[0].scanned);
  EXPECT_TRUE(entries[1].scanned);
  EXPECT_EQ(entries[1].path, "/p/b.dng");
  EXPECT_EQ(entries[1].id, id_of(5));
  EXPECT_EQ(entries[1].lens, "50mm");
  EXPECT_EQ(entries[1].look, look_with(1));
  EXPECT_EQ(entries[1].rating, Rating::Two);

  bool finished = true;
  sender.send(ScanResult{id_of(7), std::nullopt, std::nullopt, std::nullopt, Rating::One, 0});
  EXPECT_TRUE(drain_scan(receiver, entries, &finished));
  EXPECT_FALSE(finished) << "the scan may still send";
  sender.reset();
  EXPECT_FALSE(drain_scan(receiver, entries, &finished));
  EXPECT_TRUE(finished) << "the scan has ended and nothing waits";
}

}  // namespace
}  // namespace talvane::sheet
