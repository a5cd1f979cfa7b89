/*
 * Moves scan results into the sheet's entries and spreads one entry's look and rating to its
 * duplicates. Results find their entry by position, so the list must keep the order the scan was
 * given until the channel closes.
 */
#include "sheet/entry.hpp"

namespace talvane::sheet {

bool drain_scan(Receiver<ScanResult>& results, std::span<SheetEntry> entries, bool* finished) {
  bool arrived = false;
  for (;;) {
    auto [state, result] = results.try_recv();
    if (state != TryRecv::Value) {
      if (finished) *finished = state == TryRecv::Closed;
      return arrived;
    }
    arrived = true;
    // An index past the list is dropped, though the call still reports an arrival.
    if (result->index >= entries.size()) continue;
    SheetEntry& e = entries[result->index];
    e.scanned = true;
    e.id = result->id;
    e.captured = result->captured;
    e.lens = std::move(result->lens);
    e.look = std::move(result->look);
    e.rating = result->rating;
  }
}

void share_with_copies(std::span<SheetEntry> entries, std::size_t index) {
  if (index >= entries.size() || !entries[index].scanned) return;
  const SheetEntry& source = entries[index];
  for (std::size_t i = 0; i < entries.size(); ++i) {
    SheetEntry& e = entries[i];
    // An entry not yet scanned has only a default id, which says nothing about its picture.
    if (i == index || !e.scanned || e.id != source.id) continue;
    e.look = source.look;
    e.rating = source.rating;
  }
}

bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
  if (a.native() == b.native()) return true;
  // A trailing separator leaves an empty last component; it names the same file.
  auto ia = a.begin(), ib = b.begin();
  const auto skip_empty = [](auto& it, const auto& end) {
    while (it != end && it->empty()) ++it;
  };
  for (;;) {
    skip_empty(ia, a.end());
    skip_empty(ib, b.end());
    // Both must end together: "a/b" against "a/b/c" stops here with one side left over and
    // differs.
    if (ia == a.end() || ib == b.end()) return ia == a.end() && ib == b.end();
    if (ia->native() != ib->native()) return false;
    ++ia, ++ib;
  }
}

}  // namespace talvane::sheet
