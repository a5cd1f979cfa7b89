/*
 * Carries changes to pictures into the catalogue's database on a thread of its own.
 * `CatalogueWriter` puts an update into a queue and notes it in the ledger `UnsavedUpdates`, which
 * appends its rating and look to a journal file. The writer thread merges waiting updates by
 * picture and writes them in one transaction; after a commit the ledger drops what was saved and
 * removes the journal once no rating or look is unsaved. A failed write is kept and tried again,
 * and what still fails when the queue closes goes to the journal, from which `read_journal` gives
 * the updates back.
 */
#include "catalogue/writer.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "json/read.hpp"
#include "json/write.hpp"
#include "logging/logging.hpp"
#include "util/atomic_file.hpp"
#include "util/regular_file.hpp"
#include "util/thread_name.hpp"
#include "util/thread_start.hpp"

namespace talvane::catalogue {

namespace {

auto log() { return logging::logger("talvane::catalogue::writer"); }

// The view borrows the bytes, so the stored value has to outlive the reading of its text.
std::string_view text_of(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// `error` is an errno value that the caller took right after the failed sync, before another call
// could change it.
void warn_unsynced(const std::filesystem::path& journal, int error) {
  log()->warn("catalogue changes journaled in {} could not be synced to disk: {}", journal.string(),
              std::strerror(error));
}

// Keeps the bytes of a record that did not read; the caller holds the frames-write lock.
void keep_unreadable(Catalogue& catalogue, FrameId id, std::span<const std::uint8_t> bytes,
                     const CatalogueError& why) {
  // Either way the update goes on: a copy that cannot be made changes only what the log says.
  if (Result<std::filesystem::path> kept = catalogue.keep_unreadable_record(id, bytes))
    log()->warn("the stored frame of {} is set aside as {}: {}", id.hex(), kept->string(), why.message);
  else
    log()->warn("the stored frame of {} is replaced: {}; {}", id.hex(), why.message, kept.error());
}

// The record an update leaves: its fields over what is stored. A stored member that does
// not read stays as it is stored unless the update replaces it; the record is then kept
// aside first, as a record that does not read at all is.
CatalogueResult<StoredFrame> updated_frame(Catalogue& catalogue, Database::Transaction& t, const FrameUpdate& u) {
  StoredFrame frame;
  const FrameChanges& c = u.changes;
  // An update that sets both fields needs nothing from the stored record, so the lookup is
  // skipped. One that sets only the rating has to read it, or the stored look would be lost.
  if (!c.rating || !c.look) {
    const FrameId::Key key = u.id.key();
    CatalogueResult<std::optional<Bytes>> stored = t.get(Table::frames, key);
    if (!stored) return std::unexpected(stored.error());
    if (*stored) {
      if (CatalogueResult<StoredFrame> read = stored_frame_from_json(text_of(**stored))) {
        frame = std::move(*read);
        // One replaced member is enough to set the whole stored record aside, and it is done once,
        // with the reason of the first such member.
        const auto replaced = std::find_if(frame.unread.begin(), frame.unread.end(), [&](const json::UnreadMember& m) {
          return (m.key == "rating" && c.rating) || (m.key == "look" && c.look);
        });
        if (replaced != frame.unread.end())
          keep_unreadable(catalogue, u.id, **stored, CatalogueError::parse(replaced->why));
      } else {
        // Nothing of this program reads it; the update replaces it rather than leaving
        // the picture impossible to rate.
        keep_unreadable(catalogue, u.id, **stored, read.error());
      }
    }
  }
  if (c.rating) frame.frame.rating = *c.rating;
  // `*c.look` may itself be none, which clears the look that was read above.
  if (c.look) frame.frame.look = *c.look;
  // A replaced member must leave the list, since `frame_to_json` writes a listed member as its
  // stored value and the new one would not reach the record.
  std::erase_if(frame.unread, [&](const json::UnreadMember& m) {
    return (m.key == "rating" && c.rating) || (m.key == "look" && c.look);
  });
  return frame;
}

// The part of an update that the journal keeps.
FrameUpdate frame_part(const FrameUpdate& u) {
  // Previews and renders are left out, so an update with only those becomes one without changes.
  // The ledger still queues it, because it counts updates.
  FrameUpdate out{u.id, {}};
  out.changes.rating = u.changes.rating;
  out.changes.look = u.changes.look;
  return out;
}

}  // namespace

// An empty `sync_file` means fdatasync. Any other function has to follow the same convention: 0
// for success, otherwise the cause in errno.
UnsavedUpdates::UnsavedUpdates(std::filesystem::path journal, std::function<int(int)> sync_file)
    : journal_(std::move(journal)), sync_file_(sync_file ? std::move(sync_file) : std::function<int(int)>(::fdatasync)) {}

// The flag is set under the mutex so that the thread cannot miss it between testing its condition
// and going to sleep. A descriptor still waiting is synced before the thread ends, and only then
// is the journal closed.
UnsavedUpdates::~UnsavedUpdates() {
  {
    std::lock_guard lock(sync_mutex_);
    sync_stop_ = true;
  }
  sync_wanted_.notify_one();
  if (syncer_.joinable()) syncer_.join();
  close_journal();
}

// Called by `append` with `mutex_` held and the journal open. It hands a duplicate descriptor to
// the sync thread, so that the sender does not wait for the disk; if the duplicate or the thread
// cannot be had, the sync is done here.
void UnsavedUpdates::sync_soon() {
  // The thread syncs a descriptor of its own: the journal's may be closed meanwhile.
  const int fd = ::fcntl(journal_fd_, F_DUPFD_CLOEXEC, 0);
  if (fd >= 0) {
    std::lock_guard lock(sync_mutex_);
    // A later one syncs the lines of the earlier too (a journal written again whole is
    // synced as it is written).
    if (sync_fd_ >= 0) ::close(sync_fd_);
    sync_fd_ = fd;
  }
  // The first append starts the thread; later calls find it joinable and only wake it.
  if (fd >= 0 && !syncer_.joinable()) {
    try {
      syncer_ = std::thread([this] {
        set_current_thread_name("catalogue-journal");
        sync_thread();
      });
    } catch (const std::system_error&) {
      // No thread: the caller syncs.
      std::lock_guard lock(sync_mutex_);
      // Without a thread nobody would take the waiting descriptor, so it is closed here and the
      // slot emptied.
      if (sync_fd_ >= 0) ::close(std::exchange(sync_fd_, -1));
    }
  }
  if (fd < 0 || !syncer_.joinable()) {
    if (sync_file_(journal_fd_) != 0) warn_unsynced(journal_, errno);
    return;
  }
  sync_wanted_.notify_one();
}

// Takes the waiting descriptor under the lock but syncs with the lock released, so `sync_soon` can
// leave a newer one meanwhile. Stopping counts only when none is waiting: with both set, the loop
// syncs first and returns on the next round.
void UnsavedUpdates::sync_thread() {
  std::unique_lock lock(sync_mutex_);
  for (;;) {
    sync_wanted_.wait(lock, [&] { return sync_fd_ >= 0 || sync_stop_; });
    if (sync_fd_ < 0) return;
    const int fd = std::exchange(sync_fd_, -1);
    lock.unlock();
    const bool synced = sync_file_(fd) == 0;
    // Saved before the close, which may change errno.
    const int error = errno;
    ::close(fd);
    lock.lock();
    // Warns once for a run of failures: fail, fail, success, fail gives two warnings.
    if (!synced && !std::exchange(sync_failed_, true)) warn_unsynced(journal_, error);
    if (synced) sync_failed_ = false;
  }
}

// May be called with nothing open. The -1 makes the next `append` open the file by its name again.
void UnsavedUpdates::close_journal() {
  if (journal_fd_ >= 0) ::close(journal_fd_);
  journal_fd_ = -1;
}

// The caller holds `mutex_` and has already put `noted` into `queued_`, so a journal written whole
// from `folded_unsaved` contains it. A failure is logged once, until an append succeeds again; the
// update itself stays in the queue.
void UnsavedUpdates::append(const FrameUpdate& noted) {
  auto failed = [&](const std::string& why) {
    if (!std::exchange(append_failed_, true))
      log()->warn("catalogue changes cannot be journaled in {}: {}; a program ended before the catalogue saves them "
                  "loses them",
                  journal_.string(), why);
  };
  Result<std::string> line = journal_line(noted);
  if (!line) return failed(line.error());
  if (journal_fd_ < 0) {
    // Never blocks on a FIFO planted at the name, never follows a link there, and writes
    // only to a regular file.
    const int fd = ::open(journal_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0600);
    // O_NOFOLLOW makes open report a link as ELOOP. `journal_fd_` stays -1 here, so the next
    // append opens the file just written.
    if (fd < 0 && errno == ELOOP) {
      // A link at the name is replaced by the whole journal, this change with it.
      if (Status written = write_journal(journal_, folded_unsaved()); !written) return failed(written.error());
      append_failed_ = false;
      return;
    }
    if (fd < 0) return failed(std::strerror(errno));
    struct stat st {};
    // Checked on the open descriptor rather than the name, so the answer is about the very file
    // that will be written to. A FIFO that has a reader opens without error and is turned away
    // here.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      return failed("not a regular file");
    }
    journal_fd_ = fd;
  }
  std::string_view rest = *line;
  // write may take only part of the line, so the loop goes on with what is left, and an
  // interrupted call is repeated.
  while (!rest.empty()) {
    const ssize_t w = ::write(journal_fd_, rest.data(), rest.size());
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return failed(std::strerror(errno));
    rest.remove_prefix(static_cast<std::size_t>(w));
  }
  sync_soon();
  append_failed_ = false;
  appended_bytes_ += line->size();
  // A catalogue that stays busy for long: the journal is kept to the fold of what is
  // unsaved rather than every change made meanwhile.
  constexpr std::uint64_t kCompactAfter = std::uint64_t{16} << 20;
  // The limit is 16 × 1,048,576 = 16,777,216 bytes, counted over lines appended since the last
  // reset. What `compact` itself writes is not counted.
  if (appended_bytes_ > kCompactAfter) compact();
}

// Folds all that is not committed into one update per picture, in id order. Imported updates come
// first because they are older: an imported rating Two and a queued rating Four leave Four.
// `merge` consumes its argument, so it is given copies and both lists stay whole.
std::vector<FrameUpdate> UnsavedUpdates::folded_unsaved() const {
  std::map<FrameId, FrameChanges> folded;
  for (const FrameUpdate& u : imported_) folded[u.id].merge(FrameChanges(u.changes));
  for (const FrameUpdate& u : queued_) folded[u.id].merge(FrameChanges(u.changes));
  std::vector<FrameUpdate> left;
  for (auto& [id, changes] : folded)
    if (changes.changes_frame()) left.push_back(FrameUpdate{id, std::move(changes)});
  return left;
}

// The old descriptor is closed first, so that the next append opens the file then standing at the
// name. The count starts again even after a failure, which puts the next try off by another full
// limit instead of repeating it at each append.
void UnsavedUpdates::compact() {
  const std::vector<FrameUpdate> left = folded_unsaved();
  close_journal();
  if (Status written = write_journal(journal_, left); !written)
    log()->warn("the catalogue journal {} could not be written again: {}", journal_.string(), written.error());
  appended_bytes_ = 0;
}

// Sending and noting happen under one lock, so `queued_` has the order of the queue and
// `committed` cannot run before the update is noted. False means the queue took nothing, and then
// nothing is noted or journaled either.
bool UnsavedUpdates::send(const Sender<FrameUpdate>& queue, FrameUpdate update) {
  FrameUpdate noted = frame_part(update);
  std::lock_guard lock(mutex_);
  // Once `journal_now` has written the file, no line is added to it.
  const bool journal = noted.changes.changes_frame() && !journaled_;
  if (!queue.send(std::move(update))) return false;
  queued_.push_back(noted);
  if (journal) append(noted);
  return true;
}

// These did not come through the queue and are missing from the writer's count, so they are held
// apart from `queued_`. The writer passes them in before its first write.
void UnsavedUpdates::imported(std::span<const FrameUpdate> updates) {
  std::lock_guard lock(mutex_);
  for (const FrameUpdate& u : updates) imported_.push_back(frame_part(u));
}

// `received` is the running total of updates taken from the queue, not the size of the last burst:
// with 3 already committed, a value of 5 drops two. The imported updates go at the first commit,
// as the writer merges them before it writes anything.
void UnsavedUpdates::committed(std::uint64_t received) {
  std::lock_guard lock(mutex_);
  imported_.clear();
  for (; committed_ < received && !queued_.empty(); ++committed_) queued_.pop_front();
  if (journaled_) return;
  // Only a rating or look still queued holds the journal back; waiting previews and renders were
  // never in it.
  const bool unsaved = std::any_of(queued_.begin(), queued_.end(),
                                   [](const FrameUpdate& u) { return u.changes.changes_frame(); });
  if (unsaved) return;
  // Everything sent is in the catalogue: the journal goes. Its earlier lines, while some
  // change is still unsaved, only repeat in order what the catalogue holds.
  close_journal();
  appended_bytes_ = 0;
  if (::unlink(journal_.c_str()) != 0 && errno != ENOENT)
    log()->warn("{} could not be removed: {}", journal_.string(), std::strerror(errno));
}

// Called on a forced exit, perhaps while the writer is still at work. `journaled_` stays set from
// here on, so that `send`, `committed` and `unless_journaled` leave the file as written here.
void UnsavedUpdates::journal_now() {
  std::lock_guard lock(mutex_);
  journaled_ = true;
  close_journal();
  const std::vector<FrameUpdate> left = folded_unsaved();
  if (left.empty()) return;
  if (Status kept = write_journal(journal_, left); kept)
    log()->warn("the program is ended before the catalogue is saved; {} catalogue update{} kept in {} for the next "
                "start",
                left.size(), left.size() == 1 ? "" : "s", journal_.string());
  else
    log()->error("the program is ended before the catalogue is saved; {} catalogue update{} lost: {}", left.size(),
                 left.size() == 1 ? "" : "s", kept.error());
}

// `touch` runs with `mutex_` held, so `journal_now` cannot write the file between the test and the
// change.
void UnsavedUpdates::unless_journaled(const std::function<void()>& touch) {
  std::lock_guard lock(mutex_);
  if (journaled_) return;
  // The file is about to be replaced or removed: later appends open the new one.
  close_journal();
  appended_bytes_ = 0;
  touch();
}

// Both fields are set, even to Unrated or no look, so the update replaces the stored rating and
// look instead of leaving them.
FrameChanges FrameChanges::of_frame(Frame frame) {
  FrameChanges c;
  c.rating = frame.rating;
  c.look = std::move(frame.look);
  return c;
}

// Tests only whether a field is set, not what it holds. A later look set to none therefore
// replaces an earlier look, while a later update with only a rating leaves that look alone.
void FrameChanges::merge(FrameChanges&& later) {
  if (later.rating) rating = later.rating;
  if (later.look) look = std::move(later.look);
  if (later.preview) preview = std::move(later.preview);
  if (later.render) render = std::move(later.render);
}

// Writes all the updates in one transaction; each early return before the commit leaves it
// uncommitted. The frames lock is held throughout, so `read_frame` cannot set a record aside
// between the reading and the writing of it here.
CatalogueStatus write_updates(Catalogue& catalogue, std::span<const FrameUpdate> updates) {
  std::lock_guard frames_lock(catalogue.frames_write_mutex());
  CatalogueResult<Database::Transaction> t = catalogue.db().write();
  if (!t) return std::unexpected(t.error());
  std::vector<FrameId> written;
  for (const FrameUpdate& u : updates) {
    const FrameId::Key key = u.id.key();
    if (u.changes.changes_frame()) {
      CatalogueResult<StoredFrame> frame = updated_frame(catalogue, *t, u);
      if (!frame) return std::unexpected(frame.error());
      // An unread member counts as content: a picture set to Unrated whose stored look does not
      // read keeps its record.
      if (frame->frame.is_empty() && frame->unread.empty()) {
        if (CatalogueStatus s = t->remove(Table::frames, key); !s) return s;
      } else {
        CatalogueResult<std::string> text = frame_to_json(frame->frame, frame->unread);
        if (!text) return std::unexpected(text.error());
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(text->data());
        if (CatalogueStatus s = t->put(Table::frames, key, {bytes, text->size()}); !s) return s;
        written.push_back(u.id);
      }
    }
    // Previews and renders have tables of their own and are written even when the rating and look
    // are not touched.
    if (u.changes.preview)
      if (CatalogueStatus s = t->put(Table::previews, key, *u.changes.preview); !s) return s;
    if (u.changes.render)
      if (CatalogueStatus s = t->put(Table::renders, key, u.changes.render->stored()); !s) return s;
  }
  CatalogueResult<std::uint64_t> count = t->count(Table::frames);
  if (!count) return std::unexpected(count.error());
  // Before the commit: from the moment a reader can see a record, the filter knows it.
  // A commit that then fails leaves a false positive, which only costs a lookup.
  catalogue.filter_insert(written);
  if (CatalogueStatus s = t->commit(); !s) return s;
  // An error from here on comes after the commit. A caller that tries again only writes the same
  // values once more.
  if (*count > catalogue.filter_capacity()) {
    CatalogueResult<FrameFilter> rebuilt = rebuild_filter(catalogue);
    if (!rebuilt) return std::unexpected(rebuilt.error());
    catalogue.replace_filter(std::move(*rebuilt));
  }
  return {};
}

// None means that no record is stored, or that the stored one does not read at all. The first look
// uses a read transaction without the frames lock; the inner block ends it before the lock is
// taken and a write transaction begins.
CatalogueResult<std::optional<Frame>> read_frame(Catalogue& catalogue, FrameId id) {
  const FrameId::Key key = id.key();
  {
    CatalogueResult<Database::Transaction> t = catalogue.db().read();
    if (!t) return std::unexpected(t.error());
    CatalogueResult<std::optional<Bytes>> stored = t->get(Table::frames, key);
    if (!stored) return std::unexpected(stored.error());
    if (!*stored) return std::optional<Frame>();
    if (CatalogueResult<StoredFrame> read = stored_frame_from_json(text_of(**stored))) {
      // What reads is shown; what does not stays as it is stored.
      for (const json::UnreadMember& m : read->unread)
        log()->warn("the stored {} of {} does not read and is kept as it is: {}", m.key, id.hex(), m.why);
      return std::optional<Frame>(std::move(read->frame));
    }
  }
  // Set aside in a write transaction of its own, if it still does not read by then. The
  // picture reads as new whatever comes of that: the writer sets the record aside when
  // the picture's next update replaces it.
  std::lock_guard frames_lock(catalogue.frames_write_mutex());
  auto set_aside = [&]() -> CatalogueResult<std::optional<Frame>> {
    CatalogueResult<Database::Transaction> t = catalogue.db().write();
    if (!t) return std::unexpected(t.error());
    // Read again, because the writer may have replaced or removed the record between the two
    // transactions.
    CatalogueResult<std::optional<Bytes>> stored = t->get(Table::frames, key);
    if (!stored) return std::unexpected(stored.error());
    if (!*stored) return std::optional<Frame>();
    CatalogueResult<StoredFrame> read = stored_frame_from_json(text_of(**stored));
    if (read) return std::optional<Frame>(std::move(read->frame));
    // The copy comes before the removal, so a record that cannot be copied stays in its table.
    Result<std::filesystem::path> kept = catalogue.keep_unreadable_record(id, **stored);
    if (!kept)
      return std::unexpected(
          CatalogueError{CatalogueError::Kind::Parse, fmt::format("{}; {}", read.error().message, kept.error())});
    if (CatalogueStatus s = t->remove(Table::frames, key); !s) return std::unexpected(s.error());
    if (CatalogueStatus s = t->commit(); !s) return std::unexpected(s.error());
    log()->warn("the stored frame of {} is set aside as {}: {}", id.hex(), kept->string(), read.error().message);
    return std::optional<Frame>();
  };
  CatalogueResult<std::optional<Frame>> frame = set_aside();
  if (frame) return frame;
  log()->warn("the stored frame of {} does not read and stays: {}", id.hex(), frame.error().message);
  return std::optional<Frame>();
}

// Replaces the rating and look of every listed picture in one transaction. Updates are applied in
// order, so of an id given twice the later frame stays.
CatalogueStatus store_frames(Catalogue& catalogue, std::span<const std::pair<FrameId, Frame>> frames) {
  std::vector<FrameUpdate> updates;
  updates.reserve(frames.size());
  for (const auto& [id, frame] : frames) updates.push_back(FrameUpdate{id, FrameChanges::of_frame(frame)});
  return write_updates(catalogue, updates);
}

// The writer thread's loop: wait for an update, take whatever else is queued, and write it all
// together. It ends when the queue is closed, after one last try. `ledger` may be null; then this
// function removes the journal file itself.
void catalogue_writer(Receiver<FrameUpdate> queue, std::shared_ptr<Catalogue> catalogue, WriterOptions options,
                      std::shared_ptr<UnsavedUpdates> ledger) {
  // Ordered by id, so a burst is written in the same order whatever order it came in.
  std::map<FrameId, FrameChanges> pending;
  auto take = [&](FrameUpdate&& u) { pending[u.id].merge(std::move(u.changes)); };
  std::uint64_t received = 0;  // updates taken from the queue
  // The journal file is left alone once a forced end has written it.
  auto touch_journal = [&](const std::function<void()>& touch) {
    if (ledger)
      ledger->unless_journaled(touch);
    else
      touch();
  };
  // Merged before anything from the queue, so newer changes win over those left unsaved earlier.
  std::vector<FrameUpdate> unsaved = catalogue->take_unsaved();
  bool journal_on_disk = !unsaved.empty();
  if (ledger) ledger->imported(unsaved);
  for (FrameUpdate& u : unsaved) take(std::move(u));
  // Moves the pending updates through the write, and back when it fails.
  auto write_pending = [&]() -> CatalogueStatus {
    std::vector<FrameUpdate> burst;
    burst.reserve(pending.size());
    for (auto& [id, changes] : pending) burst.push_back(FrameUpdate{id, std::move(changes)});
    pending.clear();
    CatalogueStatus written = write_updates(*catalogue, burst);
    // `write_updates` only reads the burst, so its contents can go back whole. `pending` was
    // emptied above, so no id is there already.
    if (!written)
      for (FrameUpdate& u : burst) pending.emplace(u.id, std::move(u.changes));
    return written;
  };

  std::chrono::milliseconds retry = options.first_retry;
  bool closed = false;
  for (;;) {
    std::optional<FrameUpdate> next;
    if (pending.empty()) {
      next = queue.recv();
      if (!next) break;
    } else {
      // With something pending the wait has a limit, so a failed write is tried again even if no
      // update comes; a new update ends the wait early. Imported updates reach their first write
      // this way too.
      next = queue.recv_for(retry);
    }
    if (next) {
      take(std::move(*next));
      ++received;
    }
    // Taking all that waits puts a burst into one transaction, and several changes of one picture
    // become one write. It is also where a closed queue is noticed while updates are pending.
    for (;;) {
      auto [state, more] = queue.try_recv();
      if (state == TryRecv::Value) {
        take(std::move(*more));
        ++received;
        continue;
      }
      closed = state == TryRecv::Closed;
      break;
    }
    if (CatalogueStatus written = write_pending(); written) {
      retry = options.first_retry;
      catalogue->set_saving_notice(std::nullopt);
      // The total covers bursts that failed earlier as well, since their updates went back into
      // `pending` and were part of this write.
      if (ledger) ledger->committed(received);
      // With a ledger, the ledger removes the journal once nothing sent is unsaved.
      if (journal_on_disk && !ledger)
        touch_journal([&] {
          if (::unlink(catalogue->journal_file().c_str()) != 0 && errno != ENOENT)
            log()->warn("{} could not be removed: {}", catalogue->journal_file().string(), std::strerror(errno));
        });
      journal_on_disk = false;
    } else {
      log()->warn("{}", written.error().message);
      catalogue->set_saving_notice(fmt::format("the catalogue is not saving: {}", written.error().message));
      // The wait doubles with each failure up to `longest_retry`; a success sets it back to
      // `first_retry`.
      retry = std::min(retry * 2, options.longest_retry);
    }
    // Once the queue has closed, what the last try left goes to the journal.
    if (closed) break;
  }

  // Something is left only when the last write, tried after the queue closed, has failed.
  if (pending.empty()) return;
  std::vector<FrameUpdate> left;
  for (auto& [id, changes] : pending) {
    // The journal has no place for previews and renders, so an update with only those is dropped
    // here.
    FrameChanges kept;
    kept.rating = changes.rating;
    kept.look = std::move(changes.look);
    if (kept.changes_frame()) left.push_back(FrameUpdate{id, std::move(kept)});
  }
  if (left.empty()) return;
  const std::filesystem::path journal = catalogue->journal_file();
  touch_journal([&] {
    if (Status kept = write_journal(journal, left); kept)
      log()->warn("{} catalogue update{} not written; kept in {} for the next start", left.size(),
                  left.size() == 1 ? "" : "s", journal.string());
    else
      log()->error("{} catalogue update{} not written and lost: {}", left.size(), left.size() == 1 ? "" : "s",
                   kept.error());
  });
}

void send_look(const std::optional<Sender<FrameUpdate>>& sender, FrameId id, std::optional<Look> look) {
  if (!sender) return;
  FrameChanges changes;
  // Assigning an optional look, even an empty one, sets the outer optional: none is sent as "clear
  // the look", not as "no change".
  changes.look = std::move(look);
  if (!sender->send(FrameUpdate{id, std::move(changes)}))
    log()->warn("the catalogue writer is gone; a look was not saved");
}

// The ledger takes the journal's path before `catalogue` is moved into the thread. The forced-exit
// callback and the thread each share ownership of the ledger.
CatalogueWriter::CatalogueWriter(std::shared_ptr<Catalogue> catalogue, WriterOptions options)
    : unsaved_(std::make_shared<UnsavedUpdates>(catalogue->journal_file())),
      journal_on_forced_exit_([unsaved = unsaved_] { unsaved->journal_now(); }) {
  auto [sender, receiver] = channel<FrameUpdate>();
  thread_ = start_thread("a thread for the catalogue writer", [receiver = std::move(receiver),
                                                                catalogue = std::move(catalogue), options,
                                                                unsaved = unsaved_]() mutable {
    set_current_thread_name("catalogue-writer");
    catalogue_writer(std::move(receiver), std::move(catalogue), options, std::move(unsaved));
  });
  sender_ = std::move(sender);
}

CatalogueWriter::~CatalogueWriter() { stop(); }

// Unlike the free `send_look`, this goes through the ledger, so the look is journaled until it is
// committed.
void CatalogueWriter::send_look(FrameId id, std::optional<Look> look) {
  if (!sender_) return;
  FrameChanges changes;
  changes.look = std::move(look);
  if (!unsaved_->send(*sender_, FrameUpdate{id, std::move(changes)}))
    log()->warn("the catalogue writer is gone; a look was not saved");
}

void CatalogueWriter::send(FrameUpdate update) {
  if (sender_ && !unsaved_->send(*sender_, std::move(update)))
    log()->warn("the catalogue writer is gone; an update was not saved");
}

// The sender has to go before the join: dropping it lets the queue close, which is what ends the
// writer's loop. A second call finds neither sender nor thread and does nothing; `send` and
// `send_look` do nothing from then on.
void CatalogueWriter::stop() {
  sender_.reset();
  if (thread_.joinable()) thread_.join();
}

// Writes one update as one line, with members only for the fields that are set. A cleared look
// becomes `"look":null` and an untouched one has no member, a difference `journal_entry` depends
// on. The final newline marks the line as complete for `read_journal`.
Result<std::string> journal_line(const FrameUpdate& u) {
  json::TextSink sink(json::Layout::compact);
  sink.begin_object();
  sink.key("id");
  sink.string(u.id.hex());
  if (u.changes.rating) {
    sink.key("rating");
    json::write_value(sink, *u.changes.rating);
  }
  if (u.changes.look) {
    sink.key("look");
    if (*u.changes.look)
      presets::write_look(sink, **u.changes.look);
    else
      sink.null();
  }
  sink.end_object();
  Result<std::string> text = sink.take();
  if (text) *text += '\n';
  return text;
}

// The whole text is built first, so an update that cannot be written as a line leaves the file at
// `path` untouched.
Status write_journal(const std::filesystem::path& path, std::span<const FrameUpdate> updates) {
  std::string text;
  for (const FrameUpdate& u : updates) {
    Result<std::string> line = journal_line(u);
    if (!line) return fail(line.error());
    text += *line;
  }
  return write_file_atomically(path, text, NewFile::Private, AtLink::Replace);
}

namespace {

Result<FrameUpdate> journal_entry(const json::Value& entry) {
  const json::Object* o = entry.if_object();
  const json::Value* id_value = o ? o->find("id") : nullptr;
  const std::string* id_text = id_value ? id_value->if_string() : nullptr;
  const std::optional<FrameId> id = id_text ? FrameId::from_hex(*id_text) : std::nullopt;
  // An entry that is no object, has no id, or has an id that is no string or does not read as one
  // all end here. Past this point `o` is not null.
  if (!id) return fail("an update of the journal names no picture");
  FrameUpdate u{*id, {}};
  // A member that is present but does not read fails the whole entry, so an update is never taken
  // in part.
  if (const json::Value* rating = o->find("rating")) {
    Result<Rating> r = json::from_value<Rating>(*rating);
    if (!r) return fail(r.error());
    u.changes.rating = *r;
  }
  if (const json::Value* look = o->find("look")) {
    if (look->is_null()) {
      u.changes.look = std::optional<Look>();
    } else {
      Result<Look> l = Look::from_json_source(json::Value(*look));
      if (!l) return fail(l.error());
      u.changes.look = std::move(*l);
    }
  }
  return u;
}

}  // namespace

// Fails only when the file cannot be read or a journal in list form does not parse as one.
// Otherwise an entry that does not read goes to `unread` with its number, text and reason, and
// reading goes on.
Result<JournalRead> read_journal(const std::filesystem::path& path) {
  Result<std::string> text = read_regular_file(path, MAX_JOURNAL_FILE_BYTES);
  if (!text) return fail(text.error());
  JournalRead out;
  // The first character that is not white space tells the two forms apart: a list opens with `[`,
  // a line of `journal_line` with a brace.
  const std::size_t first = text->find_first_not_of(" \t\r\n");
  if (first != std::string::npos && (*text)[first] == '[') {
    // A whole list, as earlier versions wrote it.
    Result<json::Value> value = json::parse(*text);
    if (!value) return fail(value.error());
    const json::Array* entries = value->if_array();
    if (!entries) return fail("the journal is not a list of updates");
    for (std::size_t i = 0; i < entries->size(); ++i) {
      Result<FrameUpdate> u = journal_entry((*entries)[i]);
      if (u)
        out.updates.push_back(std::move(*u));
      else
        out.unread.push_back({i + 1, json::to_text((*entries)[i], json::Layout::compact).value_or(""), u.error()});
    }
    return out;
  }
  std::string_view rest = *text;
  // Blank lines are counted too, so the number is the line's place in the file: a bad entry after
  // one good line and one blank line is number 3.
  for (std::size_t number = 1; !rest.empty(); ++number) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    // A last line without its newline was cut short by a program ended while appending
    // it, before the change was taken; it is not part of the journal.
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
    if (line.find_first_not_of(" \t\r") == std::string_view::npos) continue;
    Result<json::Value> value = json::parse(line);
    Result<FrameUpdate> u = value ? journal_entry(*value) : Result<FrameUpdate>(fail(value.error()));
    if (u)
      out.updates.push_back(std::move(*u));
    else
      out.unread.push_back({number, std::string(line), u.error()});
  }
  return out;
}

}  // namespace talvane::catalogue
