#pragma once
// The contact sheet's model of one listed folder: its pictures (`entries`, by path) and
// its sub-folders (`folders`, by path), what the grid shows of them (`SheetFilter`), in
// which order (`SheetSort`) and in which day blocks (`DayGroup`). Everything here runs on
// the main thread and touches neither the disk nor the catalogue.
//
// An entry's index is stable for the life of the `Sheet`: when files change, the folder
// is listed again and a new `Sheet` replaces the old one.
#include <compare>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "sheet/entry.hpp"

namespace talvane::sheet {

struct SheetFolder {
  std::optional<std::int64_t> latest;  // newest modification, whole seconds, of its pictures
  std::filesystem::path path;
  std::uint64_t frames = 0;         // pictures directly inside
  std::uint64_t folders = 0;        // directories directly inside
  std::uint64_t nested_frames = 0;  // pictures in those directories, one level down
};

// "Any lens", one lens by its exact name, or "Unknown": pictures without a lens.
struct LensAny {
  friend bool operator==(LensAny, LensAny) = default;
};
struct LensUnknown {
  friend bool operator==(LensUnknown, LensUnknown) = default;
};
using LensFilter = std::variant<LensAny, std::string, LensUnknown>;

enum class LookFilter : std::uint8_t { All, Vanilla, Edited };
enum class SheetSort : std::uint8_t { Captured, Path };

struct SheetFilter {
  LensFilter lens = LensAny{};
  std::uint8_t rating_low = 0;  // star counts, both included
  std::uint8_t rating_high = 5;
  LookFilter look = LookFilter::All;

  bool is_open() const;
  friend bool operator==(const SheetFilter&, const SheetFilter&) = default;
};

struct DayDate {
  std::int32_t year = 0;
  std::uint8_t month = 0;
  std::uint8_t day = 0;
  friend auto operator<=>(const DayDate&, const DayDate&) = default;
};

struct DayGroup {
  std::optional<DayDate> date;  // none: pictures without a capture time, or no grouping
  std::vector<std::size_t> entries;  // in sort order
  friend bool operator==(const DayGroup&, const DayGroup&) = default;
};

// Component by component, each compared byte for byte; a prefix orders first.
bool path_less(const std::filesystem::path& a, const std::filesystem::path& b);

struct Sheet {
  std::filesystem::path path;
  std::vector<SheetEntry> entries;  // by path
  std::vector<SheetFolder> folders;  // by path

  // Whether entry `index` passes; an unscanned entry passes the open filter only.
  bool matches(const SheetFilter& filter, std::size_t index) const;
  std::vector<DayGroup> groups(const SheetFilter& filter, SheetSort sort, bool descending, bool by_day) const;
  // (Any, scanned entries), then each lens name by count, largest first, ties by name,
  // then (Unknown, entries without a lens) when there are any.
  std::vector<std::pair<LensFilter, std::size_t>> lens_counts() const;
  bool has_folders() const { return !folders.empty(); }
};

// The comparison the grid sorts by: dated entries by time (reversed when descending),
// before undated and unscanned ones, which go by path ascending in either direction.
std::weak_ordering sheet_order(const Sheet& sheet, SheetSort sort, bool descending, std::size_t a, std::size_t b);

// The second line of a folder row: "3 frames · 4 Jul", "1 frame · 2 folders", "0 frames".
std::string folder_detail(const SheetFolder& folder);

// The star count of a rating: Unrated is 0.
inline std::uint8_t stars(Rating r) { return static_cast<std::uint8_t>(r); }

}  // namespace talvane::sheet
