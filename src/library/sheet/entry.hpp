#pragma once
// An entry of the contact sheet: a listed file and, once the folder scan has delivered
// it, the picture's identity, facts, rating and look as the catalogue holds them.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "sheet/scan.hpp"

namespace talvane::sheet {

struct SheetEntry {
  std::filesystem::path path;
  bool scanned = false;  // until then a placeholder that knows only its path
  FrameId id;
  std::optional<std::int64_t> captured;
  std::optional<std::string> lens;
  std::optional<Look> look;
  Rating rating = Rating::Unrated;
};

// Copies every result waiting in the channel into the entry at its index (the path
// stays) and marks it scanned; true when anything arrived. Never waits. `finished`, when
// given, tells whether the scan has ended and everything it sent was taken.
bool drain_scan(Receiver<ScanResult>& results, std::span<SheetEntry> entries, bool* finished = nullptr);

// Byte-identical copies of a picture share its identity and so its catalogue record:
// the look and rating of `entries[index]` are given to every other scanned entry of the
// same identity.
void share_with_copies(std::span<SheetEntry> entries, std::size_t index);

// Equal bytes, or failing that equal component by component ("a//b" and "a/b/" are "a/b").
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace talvane::sheet
