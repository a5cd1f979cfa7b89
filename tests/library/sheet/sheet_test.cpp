/*
 * Checks the model behind the contact sheet: filtering, sorting, grouping by capture day, lens
 * counts, folder captions and path comparison. Most of the sheet tests work on one small set of
 * six entries and name the expected ones by position, so reordering that set would change the
 * expected lists. Each call gets its filter and sort order as arguments and is checked by what it
 * returns. Everything is built in memory, and the paths need not exist on disk.
 */
#include "sheet/sheet.hpp"

#include <gtest/gtest.h>

namespace talvane::sheet {
namespace {

constexpr std::int64_t JUL_4 = 1720112344;  // 4 July 2024 16:59:04 UTC
// Exactly one day earlier at the same time of day, so the two fall on neighbouring dates.
constexpr std::int64_t JUL_3 = JUL_4 - 86400;

SheetEntry entry(std::string path, std::optional<std::int64_t> captured, std::optional<std::string> lens = {},
                 Rating rating = Rating::Unrated, bool edited = false) {
  SheetEntry e{std::move(path)};
  e.scanned = true;
  e.captured = captured;
  e.lens = std::move(lens);
  e.rating = rating;
  // Having a look at all is what counts as edited; a default one is enough.
  if (edited) e.look = Look{};
  return e;
}

// Has only a path, like an entry the scan has not reached.
SheetEntry unscanned(std::string path) { return SheetEntry{std::move(path)}; }

// Six pictures: two days, a same-second pair, an undated one and one not yet scanned.
Sheet mixed_sheet() {
  Sheet s;
  s.path = "/p";
  s.entries = {
      entry("/p/a.nef", JUL_4, "35mm", Rating::Three, true),  // 0
      entry("/p/b.nef", JUL_3, "35mm", Rating::Five),         // 1
      entry("/p/c.nef", std::nullopt, std::nullopt),          // 2
      unscanned("/p/d.nef"),                                  // 3
      entry("/p/e.nef", JUL_3 + 60, "50mm"),                  // 4
      entry("/p/f.nef", JUL_3 + 60, "50 mm", Rating::One),    // 5: same second as 4
  };
  return s;
}

// Drops the dates and keeps the positions, so order and grouping can be compared in one go.
std::vector<std::vector<std::size_t>> indices(const std::vector<DayGroup>& groups) {
  std::vector<std::vector<std::size_t>> out;
  for (const DayGroup& g : groups) out.push_back(g.entries);
  return out;
}

TEST(SheetModel, FilterPassesWhatEachTestAllows) {
  const Sheet s = mixed_sheet();
  struct Case {
    const char* what;
    SheetFilter filter;
    std::vector<std::size_t> shown;
  };
  // A filter lists the lens, the lowest and highest rating, then the look. Entry 3 is unscanned
  // and passes only the open filter: it has no look, yet vanilla leaves it out. With ratings 0 to
  // 4 it goes too, along with entry 1, which has five stars.
  const Case cases[] = {
      {"open: every entry, scanned or not", {}, {0, 1, 2, 3, 4, 5}},
      {"edited", {LensAny{}, 0, 5, LookFilter::Edited}, {0}},
      {"vanilla", {LensAny{}, 0, 5, LookFilter::Vanilla}, {1, 2, 4, 5}},
      {"one lens, exactly", {std::string("50mm"), 0, 5, LookFilter::All}, {4}},
      {"unknown lens", {LensUnknown{}, 0, 5, LookFilter::All}, {2}},
      {"three stars only", {LensAny{}, 3, 3, LookFilter::All}, {0}},
      {"unrated only", {LensAny{}, 0, 0, LookFilter::All}, {2, 4}},
      {"a narrowed range hides the unscanned", {LensAny{}, 0, 4, LookFilter::All}, {0, 2, 4, 5}},
  };
  for (const Case& c : cases) {
    std::vector<std::size_t> shown;
    for (std::size_t i = 0; i < s.entries.size(); ++i)
      if (s.matches(c.filter, i)) shown.push_back(i);
    EXPECT_EQ(shown, c.shown) << c.what;
  }
}

TEST(SheetModel, GroupsSortAndSplitByCaptureDay) {
  const Sheet s = mixed_sheet();
  using Groups = std::vector<std::vector<std::size_t>>;
  struct Case {
    const char* what;
    SheetSort sort;
    bool descending;
    bool by_day;
    Groups groups;
  };
  // Entries 4 and 5 share a second, so they stay in path order in both directions: newest first
  // gives 0, 4, 5, 1. Entries 2 and 3 have no time and come last either way. Sorting by path needs
  // no scan, so there 3 takes its ordinary place.
  const Case cases[] = {
      {"oldest first, undated and unscanned last by path", SheetSort::Captured, false, false, {{1, 4, 5, 0, 2, 3}}},
      {"newest first; ties keep path order, undated still ascending", SheetSort::Captured, true, false,
       {{0, 4, 5, 1, 2, 3}}},
      {"by path", SheetSort::Path, false, false, {{0, 1, 2, 3, 4, 5}}},
      {"by path, reversed", SheetSort::Path, true, false, {{5, 4, 3, 2, 1, 0}}},
      {"days oldest first, the undated group last", SheetSort::Captured, false, true, {{1, 4, 5}, {0}, {2, 3}}},
      {"days newest first, the undated group last", SheetSort::Captured, true, true, {{0}, {4, 5, 1}, {2, 3}}},
  };
  for (const Case& c : cases) EXPECT_EQ(indices(s.groups({}, c.sort, c.descending, c.by_day)), c.groups) << c.what;

  // The grouping is checked above; this looks at the dates, where the last group has none because
  // its entries have no capture time.
  const std::vector<DayGroup> days = s.groups({}, SheetSort::Captured, false, true);
  ASSERT_EQ(days.size(), 3u);
  EXPECT_EQ(days[0].date, (DayDate{2024, 7, 3}));
  EXPECT_EQ(days[1].date, (DayDate{2024, 7, 4}));
  EXPECT_EQ(days[2].date, std::nullopt);
}

TEST(SheetModel, NothingToShowGivesNoGroups) {
  const Sheet empty;
  EXPECT_TRUE(empty.groups({}, SheetSort::Captured, false, true).empty());
  EXPECT_TRUE(empty.groups({}, SheetSort::Captured, false, false).empty());
  const Sheet s = mixed_sheet();
  // The ratings present are 0, 1, 3 and 5, so a range of exactly 4 matches nothing.
  EXPECT_TRUE(s.groups({LensAny{}, 4, 4, LookFilter::All}, SheetSort::Path, false, false).empty())
      << "not one empty group";
}

TEST(SheetModel, LensCountsOverScannedEntries) {
  const Sheet s = mixed_sheet();
  // The total comes first and the unknown lens last, with names in byte order between them: "50
  // mm" precedes "50mm" because a space sorts before m. The unscanned entry is left out, so 2 + 1
  // + 1 + 1 makes 5.
  const std::vector<std::pair<LensFilter, std::size_t>> expected = {
      {LensAny{}, 5}, {std::string("35mm"), 2}, {std::string("50 mm"), 1}, {std::string("50mm"), 1},
      {LensUnknown{}, 1}};
  EXPECT_EQ(s.lens_counts(), expected);

  // With nothing scanned, the total remains at 0 and there is no unknown row, since an unscanned
  // lens is not an unknown one.
  Sheet unscanned_only;
  unscanned_only.entries = {unscanned("/p/a.nef"), unscanned("/p/b.nef")};
  EXPECT_EQ(unscanned_only.lens_counts(), (std::vector<std::pair<LensFilter, std::size_t>>{{LensAny{}, 0}}));
}

TEST(SheetModel, FolderDetailLines) {
  struct Case {
    SheetFolder folder;
    const char* text;
  };
  // The values are latest, path, frames, folders and nested frames. The caption adds both frame
  // counts, so 1 and 1 give "2 frames". A folder count takes the place of the date, as in the
  // first case, and the date appears only when there are no subfolders.
  const Case cases[] = {
      {{JUL_4, "/p/a", 1, 1, 0}, "1 frame \u00b7 1 folder"},
      {{JUL_4, "/p/b", 3, 0, 0}, "3 frames \u00b7 4 Jul"},
      {{std::nullopt, "/p/c", 0, 0, 0}, "0 frames"},
      {{std::nullopt, "/p/d", 0, 3, 412}, "412 frames \u00b7 3 folders"},
      {{std::nullopt, "/p/e", 1, 0, 1}, "2 frames"},
      {{1710262744, "/p/f", 58, 0, 0}, "58 frames \u00b7 12 Mar"},
  };
  for (const Case& c : cases) EXPECT_EQ(folder_detail(c.folder), c.text) << c.folder.path;
}

TEST(SheetModel, PathOrderIsByComponentThenBytes) {
  // Upper case comes first because B is 0x42 and a is 0x61.
  EXPECT_TRUE(path_less("/p/B.NEF", "/p/a.nef"));
  EXPECT_TRUE(path_less("/p/a", "/p/a/b"));
  // As whole text the order would be reversed, since a dot (0x2E) sorts before a slash (0x2F). By
  // component, a is a prefix of a.b and comes first.
  EXPECT_TRUE(path_less("/p/a/z", "/p/a.b")) << "components, not the whole text";
  // A path is not less than itself, as sorting requires of a strict order.
  EXPECT_FALSE(path_less("/p/a", "/p/a"));
}

// The open picture is found among the entries whatever separators its path was given with.
TEST(SheetModel, SamePathIgnoresDoubledAndTrailingSeparators) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  // Only separators are forgiven: letter case, an extra component and a missing leading slash
  // still make paths differ.
  const Case cases[] = {
      {"/p/a.nef", "/p/a.nef", true},
      {"/p//a.nef", "/p/a.nef", true},
      {"/p/a.nef/", "/p/a.nef", true},
      {"/p/a.nef", "/p//a.nef//", true},
      {"/p/a.nef", "/p/a.NEF", false},
      {"/p/a.nef", "/p/a.nef/b", false},
      {"/p/a.nef", "p/a.nef", false},
      {"/p/a.nef", "/q/a.nef", false},
  };
  for (const Case& c : cases) {
    // Checked both ways round, so the answer cannot depend on which side has the extra separators.
    EXPECT_EQ(same_path(c.a, c.b), c.same) << c.a << " vs " << c.b;
    EXPECT_EQ(same_path(c.b, c.a), c.same) << c.b << " vs " << c.a;
  }
}

}  // namespace
}  // namespace talvane::sheet
