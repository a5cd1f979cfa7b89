/*
 * Turns a Sheet's entries and a filter into what the grid shows. Sheet::groups runs the pipeline:
 * matches picks the entry indices, sheet_order sorts them, and the sorted run is then cut into day
 * blocks when asked. The groups hold indices into `entries`, not copies, so they mean something
 * only beside the Sheet they came from. lens_counts and folder_detail stand apart from that path
 * and produce the rows of a lens menu and the text for a sub-folder.
 */
#include "sheet/sheet.hpp"

#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "civil/civil.hpp"
#include "util/assert.hpp"

namespace talvane::sheet {

namespace fs = std::filesystem;

namespace {

std::weak_ordering path_order(const fs::path& a, const fs::path& b) {
  if (path_less(a, b)) return std::weak_ordering::less;
  if (path_less(b, a)) return std::weak_ordering::greater;
  return std::weak_ordering::equivalent;
}

// Comparing 0 with the ordering swaps less and greater and leaves equivalent as it is.
std::weak_ordering reversed(std::weak_ordering o, bool reverse) { return reverse ? 0 <=> o : o; }

// An unscanned entry counts as undated here whatever its `captured` holds, so sorting and day
// grouping treat both kinds alike.
std::optional<std::int64_t> captured_of(const SheetEntry& e) {
  return e.scanned ? e.captured : std::nullopt;
}

std::string counted(std::uint64_t n, std::string_view word) {
  return n == 1 ? fmt::format("1 {}", word) : fmt::format("{} {}s", n, word);
}

}  // namespace

// Not the same as comparing whole strings: "a/b" comes before "a-b" here, because the component
// "a" is a prefix of "a-b", while as plain text '-' sorts before '/'.
bool path_less(const fs::path& a, const fs::path& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](const fs::path& x, const fs::path& y) { return x.native() < y.native(); });
}

// True for a default-constructed SheetFilter. The bounds 0 and 5 repeat that struct's defaults, so
// the two must change together, or unscanned entries would vanish from an unfiltered sheet.
bool SheetFilter::is_open() const {
  return look == LookFilter::All && std::holds_alternative<LensAny>(lens) && rating_low == 0 && rating_high == 5;
}

bool Sheet::matches(const SheetFilter& filter, std::size_t index) const {
  TALVANE_ASSERT(index < entries.size(), "a filtered entry lies in the sheet");
  const SheetEntry& e = entries[index];
  if (!e.scanned) return filter.is_open();
  if (filter.look == LookFilter::Vanilla && e.look) return false;
  if (filter.look == LookFilter::Edited && !e.look) return false;
  // An entry without a lens fails every named lens; under LensAny neither this test nor the next
  // applies.
  if (const auto* name = std::get_if<std::string>(&filter.lens); name && (!e.lens || *e.lens != *name)) return false;
  if (std::holds_alternative<LensUnknown>(filter.lens) && e.lens) return false;
  const std::uint8_t s = stars(e.rating);
  return filter.rating_low <= s && s <= filter.rating_high;
}

// For Captured, only the comparison of two times passes through reversed; the dated-before-undated
// returns skip it, which keeps undated entries last in both directions. Two equal times compare
// equivalent, with no fallback to the path. Both indices must lie within `entries`, as they are
// not checked here.
std::weak_ordering sheet_order(const Sheet& sheet, SheetSort sort, bool descending, std::size_t a, std::size_t b) {
  const SheetEntry& x = sheet.entries[a];
  const SheetEntry& y = sheet.entries[b];
  if (sort == SheetSort::Path) return reversed(path_order(x.path, y.path), descending);
  const std::optional<std::int64_t> tx = captured_of(x), ty = captured_of(y);
  if (tx && ty) return reversed(*tx <=> *ty, descending);
  if (tx) return std::weak_ordering::less;
  if (ty) return std::weak_ordering::greater;
  return path_order(x.path, y.path);
}

std::vector<DayGroup> Sheet::groups(const SheetFilter& filter, SheetSort sort, bool descending, bool by_day) const {
  std::vector<std::size_t> shown;
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (matches(filter, i)) shown.push_back(i);
  // Stability settles equal capture times: they keep index order, which is path order, whether
  // ascending or descending.
  std::stable_sort(shown.begin(), shown.end(),
                   [&](std::size_t a, std::size_t b) { return sheet_order(*this, sort, descending, a, b) < 0; });
  std::vector<DayGroup> out;
  if (!by_day) {
    // Without day grouping there is one undated group, and none at all when nothing matches, so
    // callers never get an empty group.
    if (!shown.empty()) out.push_back(DayGroup{std::nullopt, std::move(shown)});
    return out;
  }
  for (std::size_t i : shown) {
    std::optional<DayDate> key;
    if (const std::optional<std::int64_t> t = captured_of(entries[i])) {
      const civil::Civil c = civil::from_unix(*t);
      key = DayDate{c.year, c.month, c.day};
    }
    // The whole list is searched, not just the last group, because under the Path sort pictures of
    // one day need not be neighbours. An empty key equals an empty date, so undated entries gather
    // in one group.
    auto group = std::find_if(out.begin(), out.end(), [&](const DayGroup& g) { return g.date == key; });
    if (group == out.end()) group = out.insert(out.end(), DayGroup{key, {}});
    group->entries.push_back(i);
  }
  // Groups were made in order of first appearance, which under the Path sort says nothing about
  // dates. Only whole groups move here, with the undated one last in either direction; the entries
  // inside keep their sorted order.
  std::stable_sort(out.begin(), out.end(), [&](const DayGroup& a, const DayGroup& b) {
    if (!a.date || !b.date) return a.date && !b.date;
    return descending ? *b.date < *a.date : *a.date < *b.date;
  });
  return out;
}

std::vector<std::pair<LensFilter, std::size_t>> Sheet::lens_counts() const {
  std::size_t scanned = 0, unknown = 0;
  std::map<std::string, std::size_t> named;
  for (const SheetEntry& e : entries) {
    if (!e.scanned) continue;
    ++scanned;
    if (e.lens)
      ++named[*e.lens];
    else
      ++unknown;
  }
  std::vector<std::pair<std::string, std::size_t>> rows(named.begin(), named.end());
  // The map hands over the rows by name, and the stable sort keeps that order among equal counts:
  // A 3, B 3, C 5 becomes C, A, B.
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  std::vector<std::pair<LensFilter, std::size_t>> out;
  out.emplace_back(LensAny{}, scanned);
  for (auto& [name, count] : rows) out.emplace_back(std::move(name), count);
  if (unknown > 0) out.emplace_back(LensUnknown{}, unknown);
  return out;
}

// The frame count includes pictures one level down, and sub-folders take precedence over the date:
// 2 frames, 3 nested and 1 folder give "5 frames · 1 folder" even when `latest` is set.
std::string folder_detail(const SheetFolder& folder) {
  std::string out = counted(folder.frames + folder.nested_frames, "frame");
  if (folder.folders > 0) return out + " \u00b7 " + counted(folder.folders, "folder");
  if (folder.latest) {
    const civil::Civil c = civil::from_unix(*folder.latest);
    return fmt::format("{} \u00b7 {} {}", out, c.day, civil::month_abbreviation(c.month));
  }
  return out;
}

}  // namespace talvane::sheet
