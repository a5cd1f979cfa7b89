/*
 * Turns listed files into scan results on a detached thread, using the catalogue as a cache. For
 * each file `scan_file` resolves the path, takes its size and time, and asks `remembered` for a
 * matching memo; only on a miss does it hash the file and store what it found. The stored rating
 * and look are added last, and the result goes into the channel with its place in the list. The
 * thread shares just the cancel flag, the catalogue and the channel with its starter.
 */
#include "sheet/scan.hpp"

#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "catalogue/writer.hpp"
#include "logging/logging.hpp"
#include "util/thread_name.hpp"
#include "util/thread_start.hpp"

namespace talvane::sheet {

namespace fs = std::filesystem;
using catalogue::CatalogueError;
using catalogue::Database;
using catalogue::Facts;
using catalogue::Memo;
using catalogue::Table;

namespace {

auto log() { return logging::logger("talvane::sheet::scan"); }

std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::string_view text_of(const catalogue::Bytes& b) { return {reinterpret_cast<const char*>(b.data()), b.size()}; }

// Resolving links and relative parts gives one memo key to a file reached by several spellings. A
// NUL is refused first because the C call would stop at it and resolve a different, shorter name.
// The buffer `realpath` allocates is freed here.
CatalogueResult<fs::path> canonical_path(const fs::path& path) {
  if (path.native().find('\0') != std::string::npos)
    return std::unexpected(CatalogueError::read(path, "file name contained an unexpected NUL byte"));
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return std::unexpected(CatalogueError::read(path, std::strerror(errno)));
  fs::path out(resolved);
  ::free(resolved);
  return out;
}

// The picture's identity and facts as remembered for this size and time, if they are.
CatalogueResult<std::optional<std::pair<FrameId, Facts>>> remembered(Catalogue& catalogue, std::string_view key,
                                                                    const Memo& now) {
  using Found = std::optional<std::pair<FrameId, Facts>>;
  CatalogueResult<Database::Transaction> t = catalogue.db().read();
  if (!t) return std::unexpected(t.error());
  CatalogueResult<std::optional<catalogue::Bytes>> stored = t->get(Table::paths, bytes_of(key));
  if (!stored) return std::unexpected(stored.error());
  if (!*stored) return Found();
  // A memo that does not parse, or whose size or time differs at all, counts as unknown, so the
  // file is read again and the memo overwritten.
  const std::optional<Memo> memo = Memo::from_bytes(**stored);
  if (!memo || memo->length != now.length || memo->modified_ns != now.modified_ns) return Found();
  CatalogueResult<std::optional<catalogue::Bytes>> facts = t->get(Table::facts, memo->id.key());
  if (!facts) return std::unexpected(facts.error());
  // A memo without its facts is no use alone; answering none makes the caller read the file and
  // store both.
  if (!*facts) return Found();
  CatalogueResult<Facts> read = catalogue::facts_from_json(text_of(**facts));
  if (!read) return std::unexpected(read.error());
  return Found(std::pair{memo->id, std::move(*read)});
}

}  // namespace

CatalogueResult<ScanResult> scan_file(Catalogue& catalogue, const fs::path& path, std::size_t index) {
  CatalogueResult<fs::path> canonical = canonical_path(path);
  if (!canonical) return std::unexpected(canonical.error());
  struct stat st {};
  if (::stat(canonical->c_str(), &st) != 0)
    return std::unexpected(CatalogueError::read(*canonical, std::strerror(errno)));
  const Result<std::int64_t> modified = catalogue::modified_ns(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  if (!modified) return std::unexpected(CatalogueError::read(*canonical, modified.error()));
  // Size and time are taken before the file is hashed. If it is modified during the hashing, the
  // memo holds the older values, and the next scan sees the mismatch and reads it again.
  Memo memo{static_cast<std::uint64_t>(st.st_size), *modified, {}};
  // A view into `canonical`, which has to stay alive and unchanged until the memo is put.
  const std::string_view key = canonical->native();

  CatalogueResult<std::optional<std::pair<FrameId, Facts>>> known = remembered(catalogue, key, memo);
  if (!known) return std::unexpected(known.error());
  Facts facts;
  if (*known) {
    memo.id = (*known)->first;
    facts = std::move((*known)->second);
  } else {
    Result<FrameId> id = catalogue::identify_file(*canonical);
    if (!id) return std::unexpected(CatalogueError::read(*canonical, id.error()));
    memo.id = *id;
    facts = catalogue::read_facts(librawload::FileSource{*canonical});
    // Encoded before the write transaction opens, so that transaction spans two puts and not the
    // slow reading of the file.
    CatalogueResult<std::string> facts_json = catalogue::facts_to_json(facts);
    if (!facts_json) return std::unexpected(facts_json.error());
    // Remembered for the next scan; a catalogue open read-only reads the file again then.
    if (!catalogue.read_only()) {
      CatalogueResult<Database::Transaction> t = catalogue.db().write();
      if (!t) return std::unexpected(t.error());
      // Both records go in under one commit, and an error on the way returns before it, so a memo
      // is not left pointing at facts that were never stored.
      if (auto s = t->put(Table::paths, bytes_of(key), memo.bytes()); !s) return std::unexpected(s.error());
      if (auto s = t->put(Table::facts, memo.id.key(), bytes_of(*facts_json)); !s)
        return std::unexpected(s.error());
      if (auto s = t->commit(); !s) return std::unexpected(s.error());
    }
  }

  ScanResult result{memo.id, facts.captured, std::move(facts.lens), std::nullopt, Rating::Unrated, index};
  // A no from the filter spares the lookup. A yes is only a maybe, so the record can still be
  // absent and the picture then stays Unrated without a look.
  if (catalogue.filter_contains(memo.id)) {
    CatalogueResult<std::optional<catalogue::Frame>> frame = catalogue::read_frame(catalogue, memo.id);
    if (!frame) return std::unexpected(frame.error());
    if (*frame) {
      result.rating = (*frame)->rating;
      result.look = std::move((*frame)->look);
    }
  }
  return result;
}

void scan_folder(std::span<const fs::path> files, const std::atomic<bool>& cancel, Catalogue& catalogue,
                 const Sender<ScanResult>& results) {
  for (std::size_t index = 0; index < files.size(); ++index) {
    // Checked between files only, so a file already being hashed is finished first. Relaxed order
    // is enough because the flag guards no other data.
    if (cancel.load(std::memory_order_relaxed)) return;
    CatalogueResult<ScanResult> scanned = scan_file(catalogue, files[index], index);
    if (!scanned) {
      log()->warn("{}: {}", files[index].string(), scanned.error().message);
      // The index still advances: if file 1 of 0, 1 and 2 fails, results 0 and 2 are sent and
      // entry 1 stays a placeholder.
      continue;
    }
    if (!results.send(std::move(*scanned))) return;
  }
}

SheetScan spawn_sheet_scan(std::vector<fs::path> files, std::shared_ptr<Catalogue> catalogue) {
  auto [sender, receiver] = channel<ScanResult>();
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  // The thread is detached, so it must own all it uses: the paths and the sender are moved in, the
  // flag and the catalogue are held by shared pointer. The sender goes away with the thread's
  // closure, which closes the channel and lets `drain_scan` report the end.
  start_thread("a thread for the contact sheet scan",
               [files = std::move(files), cancel, catalogue = std::move(catalogue), sender = std::move(sender)] {
                 set_current_thread_name("contact-sheet-scan");
                 scan_folder(files, *cancel, *catalogue, sender);
               })
      .detach();
  return SheetScan{std::move(receiver), std::move(cancel)};
}

}  // namespace talvane::sheet
