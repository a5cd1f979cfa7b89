#pragma once
// Ratings, looks, previews and renders reach the catalogue through one write procedure,
// the frame write: `store_frames` runs it on the calling thread, and the
// "catalogue-writer" thread runs it for each burst of queued updates. Each update sets
// only the fields it carries and keeps the others as stored (read, modify and write
// inside the one transaction), so a look queued a while ago never reverts a rating
// written since. A record left Unrated without a look is removed. A stored record that
// does not read is replaced, its bytes kept by the catalogue first.
//
// The ids of written records enter the filter before the commit, so a reader that sees
// a record always finds its id there; frame writes and filter rebuilds take turns under
// the catalogue's frames-write lock.
//
// The writer folds each burst to the latest change of each field per picture. A burst
// that fails is kept and tried again (after 1 s, doubling up to 1 min, and whenever
// more updates arrive), with newer updates folded in; meanwhile the catalogue shows
// that it is not saving. Every rating and look change the application sends is first
// appended to the journal beside the catalogue, which the next open writes, so a kill
// at any time loses none of them; what is still unwritten when the writer stops, or
// when a second close signal ends the program while the writer waits on a busy
// catalogue, is journaled again as one fold. Logs go to the target
// `talvane::catalogue::writer`.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <utility>
#include <vector>

#include "catalogue/catalogue.hpp"
#include "catalogue/update.hpp"
#include "util/channel.hpp"
#include "util/close_signals.hpp"
#include "util/result.hpp"

namespace talvane::catalogue {

// The frame write: one transaction for all the updates, applied in order.
CatalogueStatus write_updates(Catalogue& catalogue, std::span<const FrameUpdate> updates);

// The picture's stored record, or none. A record that does not read is set aside: its
// bytes are kept by the catalogue and the record is removed, so the picture reads as new
// and the next rating writes a fresh record. When its bytes cannot be kept the record
// stays (a warning says why), and the picture still reads as new.
CatalogueResult<std::optional<Frame>> read_frame(Catalogue& catalogue, FrameId id);

// Whole records, in order; a picture may come more than once.
CatalogueStatus store_frames(Catalogue& catalogue, std::span<const std::pair<FrameId, Frame>> frames);

struct WriterOptions {
  std::chrono::milliseconds first_retry{1000};
  std::chrono::milliseconds longest_retry{60000};
};

// The rating and look changes that have been queued for the writer (or taken from the
// journal at open) and not yet committed. Each change is appended to the journal before
// `send` returns, so a program killed at any moment afterwards (while the catalogue is
// busy, say) loses no change the window has shown; the journal is synced to disk on a
// thread of its own ("catalogue-journal") at once, so the caller never waits for a slow
// disk. Once the writer has committed every change sent, the journal is removed. Every
// update of the queue goes through `send`, so the writer can tell, by counting, which of
// them a commit has written.
class UnsavedUpdates {
 public:
  // `sync_file` brings a file's written data to disk (fdatasync).
  explicit UnsavedUpdates(std::filesystem::path journal, std::function<int(int fd)> sync_file = nullptr);
  ~UnsavedUpdates();
  UnsavedUpdates(const UnsavedUpdates&) = delete;
  UnsavedUpdates& operator=(const UnsavedUpdates&) = delete;

  // Journals the update's rating and look change, then queues it, as one step; false
  // when the writer has ended.
  bool send(const Sender<FrameUpdate>& queue, FrameUpdate update);
  // The updates of the journal that the writer took at open.
  void imported(std::span<const FrameUpdate> updates);
  // The first `received` updates of the queue, and those of the journal, are committed;
  // when no change sent is left uncommitted, the journal goes.
  void committed(std::uint64_t received);
  // Writes the journal of every noted change; from then on the writer leaves the journal
  // file alone, so what is written here is what the next open finds.
  void journal_now();
  // Runs `touch` on the journal file unless journal_now() has written it.
  void unless_journaled(const std::function<void()>& touch);

 private:
  void append(const FrameUpdate& update);
  void close_journal();
  // The journal written again as the fold of what is still unsaved.
  void compact();
  // What is still unsaved, one update a frame that any change is left for.
  std::vector<FrameUpdate> folded_unsaved() const;
  // Hands the journal's appended lines to the sync thread (started the first time).
  void sync_soon();
  void sync_thread();

  std::filesystem::path journal_;
  std::mutex mutex_;
  std::vector<FrameUpdate> imported_;
  std::deque<FrameUpdate> queued_;  // their rating and look changes only, in queue order
  std::uint64_t committed_ = 0;     // updates of the queue before the front of `queued_`
  bool journaled_ = false;
  int journal_fd_ = -1;              // open for appending while changes are unsaved
  std::uint64_t appended_bytes_ = 0;  // since the journal was last written whole
  bool append_failed_ = false;       // told once, not for every change

  std::function<int(int)> sync_file_;
  std::mutex sync_mutex_;
  std::condition_variable sync_wanted_;
  int sync_fd_ = -1;  // a descriptor of the journal whose lines are still to be synced
  bool sync_stop_ = false;
  bool sync_failed_ = false;
  std::thread syncer_;
};

// The writer thread's body: ends when the queue is closed and everything in it is
// written or journaled. `unsaved`, when given, is kept in step with the commits.
void catalogue_writer(Receiver<FrameUpdate> queue, std::shared_ptr<Catalogue> catalogue, WriterOptions options = {},
                      std::shared_ptr<UnsavedUpdates> unsaved = nullptr);

// Queues a look change. Without a sender (the writer has been stopped) the update is
// dropped silently; when the writer has ended it is dropped with a warning.
void send_look(const std::optional<Sender<FrameUpdate>>& sender, FrameId id, std::optional<Look> look);

// The application's writer slot: the queue's sending end, the thread, and what is not
// yet saved, which a second close signal journals before the program ends.
class CatalogueWriter {
 public:
  // Starts "catalogue-writer"; the program stops when the thread cannot be started.
  explicit CatalogueWriter(std::shared_ptr<Catalogue> catalogue, WriterOptions options = {});
  ~CatalogueWriter();
  CatalogueWriter(const CatalogueWriter&) = delete;
  CatalogueWriter& operator=(const CatalogueWriter&) = delete;

  void send_look(FrameId id, std::optional<Look> look);
  void send(FrameUpdate update);
  // Closes the queue and waits until every queued update is written or journaled.
  void stop();

 private:
  std::optional<Sender<FrameUpdate>> sender_;
  std::shared_ptr<UnsavedUpdates> unsaved_;
  std::thread thread_;
  BeforeForcedExit journal_on_forced_exit_;
};

// The journal of unwritten rating and look changes (previews and renders are made
// again, so they are not kept): one compact JSON object {"id", "rating", "look"} a line,
// in the order the changes were made, a field present only when the update sets it, a
// look of null clearing the look. A last line without its newline was being appended
// when the program ended and is left out. A JSON array of such objects, as earlier
// versions wrote, reads too.
// A journal larger than MAX_JOURNAL_FILE_BYTES is not read: 100,000 updates that each
// carry a rating and a look of ten modules stay below it.
inline constexpr std::uint64_t MAX_JOURNAL_FILE_BYTES = std::uint64_t{256} << 20;
Result<std::string> journal_line(const FrameUpdate& update);
Status write_journal(const std::filesystem::path& path, std::span<const FrameUpdate> updates);

// A journal read line by line (entry by entry in the array form): the updates of the
// lines that read, and the others as they stand, each with its reason. Fails when the
// file cannot be read, or is an array that does not read as a whole.
struct JournalRead {
  struct Unread {
    std::size_t line = 0;  // from 1; the entry's place in the array form
    std::string text;      // the line without its newline; the entry as compact JSON
    std::string why;
  };
  std::vector<FrameUpdate> updates;
  std::vector<Unread> unread;
};
Result<JournalRead> read_journal(const std::filesystem::path& path);

}  // namespace talvane::catalogue
