/*
 * Opens the catalogue of a folder and keeps what its users share: the database, the filter over
 * the frame ids and the notices for the window. Opening takes the lock file first, then opens the
 * database, builds the filter from the stored keys and last writes the updates an earlier run left
 * in the journal. A folder that cannot be written leads to a read-only catalogue without the
 * journal step. Afterwards the filter has its own read-write lock and the notices have a mutex,
 * and the change callback runs with that mutex released.
 */
#include "catalogue/catalogue.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <utility>

#include <fmt/format.h>

#include "catalogue/writer.hpp"
#include "logging/logging.hpp"
#include "settings/settings.hpp"
#include "util/atomic_file.hpp"
#include "util/regular_file.hpp"
#include "util/set_aside.hpp"

namespace talvane::catalogue {

namespace fs = std::filesystem;

namespace {

auto log() { return logging::logger("talvane"); }

// Reads errno, so it has to run before another library call can change it.
std::string errno_text() { return std::strerror(errno); }

// Creates the database file readable by the user only; an existing one is kept as it is.
Status create_file(const fs::path& file) {
  // There is no O_EXCL or O_TRUNC, so an existing file passes through untouched. An empty file
  // counts as a new database for SQLite, and the -wal and -shm files it makes beside it take over
  // the 0600 mode.
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return fail(errno_text());
  ::close(fd);
  return {};
}

// Writes `bytes` to a new file "<stem>.unreadable" (then "-2" and so on) of `folder`. Each
// name is created exclusively and a link at it is never followed, so nothing already
// there, whatever it is or leads to, is written over.
Result<fs::path> keep_bytes_exclusively(const fs::path& folder, const std::string& stem,
                                        std::span<const std::uint8_t> bytes) {
  // The names run from ".unreadable" over "-2" up to "-999"; a taken name moves on to the next,
  // and another failure to create ends the search.
  for (int n = 1; n < 1000; ++n) {
    const fs::path target = folder / (n == 1 ? stem + ".unreadable" : fmt::format("{}.unreadable-{}", stem, n));
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return fail(fmt::format("cannot create {}: {}", target.string(), errno_text()));
    }
    std::size_t done = 0;
    int err = 0;
    // A write may take only part of the bytes, so each pass goes on from `done`; a call
    // interrupted by a signal is simply repeated.
    while (done < bytes.size()) {
      const ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (w < 0) {
        if (errno == EINTR) continue;
        err = errno;
        break;
      }
      done += static_cast<std::size_t>(w);
    }
    // The callers drop or rewrite the original once this succeeds, so the bytes have to be on the
    // disk first. The first error is the one kept, and a failing close counts as a failed write.
    if (err == 0 && ::fsync(fd) != 0) err = errno;
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err != 0) {
      ::unlink(target.c_str());
      // Uses the saved `err`, since errno may have changed in the clean-up.
      return fail(fmt::format("cannot write {}: {}", target.string(), std::strerror(err)));
    }
    // Syncing the folder makes the new name itself survive a power cut. It is done as far as
    // possible: the file is already written, so a failure here does not fail the call.
    if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
      ::fsync(dir);
      ::close(dir);
    }
    return target;
  }
  return fail(fmt::format("cannot keep it in {}: too many records set aside already", folder.string()));
}

}  // namespace

CatalogueError CatalogueError::open(const fs::path& file, std::string_view store_error) {
  return {Kind::Open, fmt::format("the catalogue at {} could not be opened: {}", file.string(), store_error)};
}

CatalogueError CatalogueError::read(const fs::path& path, std::string_view system_error) {
  return {Kind::Read, fmt::format("reading {}: {}", path.string(), system_error)};
}

CatalogueError CatalogueError::store(std::string_view store_error) {
  return {Kind::Store, fmt::format("the catalogue could not be read: {}", store_error)};
}

CatalogueError CatalogueError::store_write(std::string_view store_error) {
  return {Kind::Store, fmt::format("the catalogue could not be written: {}", store_error)};
}

CatalogueError CatalogueError::parse(std::string_view json_error) {
  return {Kind::Parse, fmt::format("a stored frame did not parse: {}", json_error)};
}

Catalogue::Catalogue(fs::path file, int lock_fd, std::unique_ptr<Database> db)
    : file_(std::move(file)), lock_fd_(lock_fd), db_(std::move(db)) {}

Catalogue::~Catalogue() {
  db_.reset();  // every connection closed before the lock goes
  // Closing the descriptor releases the flock. It is -1 when a read-only catalogue was opened
  // without a lock file.
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

Catalogue::Opened Catalogue::open() {
  const std::optional<fs::path> folder = settings::config_dir();
  if (!folder) return {};
  return open_in(*folder);
}

Catalogue::Opened Catalogue::open_in(const fs::path& folder, const StoreOptions& options) {
  auto refuse = [](std::string message) {
    log()->warn("{}", message);
    return Opened{nullptr, std::move(message)};
  };
  if (Status made = settings::create_private_folders(folder); !made)
    return refuse(fmt::format("{}: {}", folder.string(), made.error()));
  const fs::path file = folder / CATALOGUE_FILE;

  // One process at a time: the lock is taken before anything touches the database.
  const fs::path lock_path = folder / LOCK_FILE;
  const int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  // The read-only way is taken only for a permission or read-only error and only when a database
  // is already there, since it could not create one. errno still holds the reason from the failed
  // open.
  if (lock_fd < 0 && (errno == EROFS || errno == EACCES) && ::access(file.c_str(), F_OK) == 0)
    return open_read_only(folder, options, errno);
  if (lock_fd < 0)
    return refuse(CatalogueError::open(file, fmt::format("{}: {}", lock_path.string(), errno_text())).message);
  // LOCK_NB makes a second program fail at once instead of waiting for the first to end.
  if (::flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    ::close(lock_fd);
    const std::string why = err == EWOULDBLOCK ? "another running program holds its lock" : std::strerror(err);
    return refuse(CatalogueError::open(file, why).message);
  }
  // Up to the construction of the Catalogue nobody owns the descriptor, so a refusal has to close
  // it here. Later refusals use plain `refuse`, because the destructor closes it.
  auto refuse_locked = [&](std::string message) {
    ::close(lock_fd);
    return refuse(std::move(message));
  };

  std::optional<std::string> set_aside_notice;
  std::unique_ptr<Database> db;
  // Runs at most twice: a damaged file is set aside on the first pass and a new one is made on the
  // second. A second failure is final, so that files are not set aside without end.
  for (int attempt = 0; !db; ++attempt) {
    if (Status created = create_file(file); !created)
      return refuse_locked(CatalogueError::open(file, created.error()).message);
    auto opened = Database::open(file, options);
    if (opened) {
      db = std::move(*opened);
      break;
    }
    // Only damage lets the file be moved; a busy store, a refused permission or tables of other
    // types leave it in place. The -wal and -shm files are named with it because a log left behind
    // would belong to the old database and not to the new one.
    if (!opened.error().damaged || attempt > 0) return refuse_locked(opened.error().error.message);
    // Never recreated over: the damaged file is kept for whoever can still read it.
    Result<fs::path> aside = set_file_aside(file, {"-wal", "-shm"});
    if (!aside) return refuse_locked(CatalogueError::open(file, aside.error()).message);
    set_aside_notice = fmt::format("{}; it is kept as {} and a new catalogue was started", opened.error().error.message,
                                   aside->string());
    log()->warn("{}", *set_aside_notice);
  }

  // The constructor is private, which rules out make_shared. From here the object owns the lock
  // descriptor.
  std::shared_ptr<Catalogue> catalogue(new Catalogue(file, lock_fd, std::move(db)));
  // No other thread has the object yet, so neither the frames-write lock nor, for the notices
  // below, their mutex is taken.
  CatalogueResult<FrameFilter> filter = rebuild_filter(*catalogue);
  if (!filter) return refuse(filter.error().message);
  catalogue->replace_filter(std::move(*filter));
  if (set_aside_notice) catalogue->open_notices_.push_back(*set_aside_notice);
  catalogue->import_journal();
  // Read after the journal import so that its notices count too, and before the pointer is moved
  // away. Only the first goes into the result: a database set aside comes before trouble with the
  // journal.
  std::vector<std::string> notices = catalogue->notices();
  Opened out{std::move(catalogue), std::nullopt};
  if (!notices.empty()) out.notice = notices.front();
  return out;
}

Catalogue::Opened Catalogue::open_read_only(const fs::path& folder, StoreOptions options, int why) {
  const fs::path file = folder / CATALOGUE_FILE;
  auto refuse = [](std::string message) {
    log()->warn("{}", message);
    return Opened{nullptr, std::move(message)};
  };
  // Shared with other readers; a program writing it holds the lock alone.
  const fs::path lock_path = folder / LOCK_FILE;
  // Opened without O_CREAT, as nothing can be made in this folder. When the lock file is missing
  // or cannot be opened, the catalogue is read without a lock.
  const int lock_fd = ::open(lock_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (lock_fd >= 0 && ::flock(lock_fd, LOCK_SH | LOCK_NB) != 0) {
    const int err = errno;
    ::close(lock_fd);
    return refuse(CatalogueError::open(file, err == EWOULDBLOCK ? "another running program holds its lock"
                                                                : std::strerror(err))
                      .message);
  }
  const std::string cause = std::strerror(why);
  options.read_only = true;
  // Database::begin answers each attempt to write with this text, so it is worded to stand behind
  // "could not be written".
  options.read_only_reason = fmt::format("it is open read-only, as its folder cannot be written ({})", cause);
  auto opened = Database::open(file, options);
  if (!opened) {
    if (lock_fd >= 0) ::close(lock_fd);
    return refuse(opened.error().error.message);
  }
  std::shared_ptr<Catalogue> catalogue(new Catalogue(file, lock_fd, std::move(*opened)));
  CatalogueResult<FrameFilter> filter = rebuild_filter(*catalogue);
  if (!filter) return refuse(filter.error().message);
  catalogue->replace_filter(std::move(*filter));
  // Unsaved updates of an earlier run wait for a start that can write them.
  const std::string notice = fmt::format(
      "The catalogue at {} is open read-only, as its folder cannot be written ({}): ratings and looks are shown, and "
      "changes to them are not saved",
      file.string(), cause);
  log()->warn("{}", notice);
  catalogue->open_notices_.push_back(notice);
  return Opened{std::move(catalogue), notice};
}

// Brings the updates of an earlier run into the store. A journal that cannot be read at all ends
// the import, either left in place or set aside; one that reads in part gives up its bad lines
// first. What did read is then written, and the journal is removed only once the store has it.
void Catalogue::import_journal() {
  const fs::path journal = journal_file();
  if (::access(journal.c_str(), F_OK) != 0) return;
  Result<JournalRead> read = read_journal(journal);
  // stat follows links, so a link to a folder, pipe or device counts as special too.
  struct stat st {};
  const bool special = ::stat(journal.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
  if (!read && (special || unreadable_for_permission(journal))) {
    // Not a file of ours to move: reported, and left where it is.
    const std::string notice = fmt::format("the unsaved catalogue updates in {} cannot be read ({}); the file is left "
                                           "as it is",
                                           journal.string(), read.error());
    log()->warn("{}", notice);
    open_notices_.push_back(notice);
    return;
  }
  if (!read) {
    Result<fs::path> aside = set_file_aside(journal);
    const std::string notice =
        aside ? fmt::format("the unsaved catalogue updates in {} did not read ({}); the file is kept as {}",
                            journal.string(), read.error(), aside->string())
              : fmt::format("the unsaved catalogue updates in {} did not read ({}): {}", journal.string(),
                            read.error(), aside.error());
    log()->warn("{}", notice);
    open_notices_.push_back(notice);
    return;
  }
  std::vector<FrameUpdate>& updates = read->updates;
  if (!read->unread.empty()) {
    // The lines that do not read go to a file of their own beside the journal, which is
    // then written again with the others alone, so that they are kept once.
    std::string lines;
    for (const JournalRead::Unread& u : read->unread) {
      log()->warn("line {} of {} did not read: {}", u.line, journal.string(), u.why);
      lines += u.text;
      lines += '\n';
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(lines.data());
    const std::size_t n = read->unread.size();
    // The bad lines are written and synced before the journal is rewritten without them. A crash
    // between the two steps leaves them in both files, while the other order could lose them.
    Result<fs::path> kept = keep_bytes_exclusively(journal.parent_path(), journal.filename().string(),
                                                   {bytes, lines.size()});
    std::string notice;
    if (kept) {
      notice = fmt::format("{} unsaved catalogue update{} in {} did not read; {} kept in {}", n, n == 1 ? "" : "s",
                           journal.string(), n == 1 ? "it is" : "they are", kept->string());
      // A failed rewrite is only logged, since the updates are in memory and still go to the store
      // below.
      if (Status rewritten = write_journal(journal, updates); !rewritten)
        log()->warn("{} could not be written again without them: {}", journal.string(), rewritten.error());
    } else {
      // Kept whole instead, once the updates that read are written.
      Result<fs::path> aside = set_file_aside(journal);
      notice = aside ? fmt::format("{} unsaved catalogue update{} in {} did not read; the file is kept as {}", n,
                                   n == 1 ? "" : "s", journal.string(), aside->string())
                     : fmt::format("{} unsaved catalogue update{} in {} did not read: {}; {}", n, n == 1 ? "" : "s",
                                   journal.string(), kept.error(), aside.error());
      // Setting the journal aside took the good updates with it. They are put back under its name,
      // so that a crash before the store has them does not lose them for the next open.
      if (aside) write_journal(journal, updates);
    }
    log()->warn("{}", notice);
    open_notices_.push_back(notice);
  }
  // On failure the journal stays on the disk for the next open, and the updates wait in `unsaved_`
  // until the writer takes them in this run.
  if (CatalogueStatus written = write_updates(*this, updates); !written) {
    log()->warn("{}", written.error().message);
    set_saving_notice(fmt::format("the catalogue is not saving: {}", written.error().message));
    unsaved_ = std::move(updates);
    return;
  }
  // A journal that is already gone is as good as removed.
  if (::unlink(journal.c_str()) != 0 && errno != ENOENT)
    log()->warn("{} could not be removed: {}", journal.string(), errno_text());
  log()->info("{} unsaved catalogue update{} from the last run written", updates.size(),
              updates.size() == 1 ? "" : "s");
}

// A shared lock lets several threads ask at the same time; only insertion and replacement shut
// them out.
bool Catalogue::filter_contains(FrameId id) const {
  std::shared_lock lock(filter_lock_);
  return filter_.contains(id);
}

std::uint64_t Catalogue::filter_capacity() const {
  std::shared_lock lock(filter_lock_);
  return filter_.capacity();
}

void Catalogue::filter_insert(std::span<const FrameId> ids) {
  // Without ids there is no reason to hold up the readers with the exclusive lock.
  if (ids.empty()) return;
  std::unique_lock lock(filter_lock_);
  for (const FrameId& id : ids) filter_.insert(id);
}

// The new filter is built by the caller beforehand, so readers wait only for the move. Ids
// inserted into the old filter in the meantime would be lost, which is why a rebuild holds the
// frames-write lock.
void Catalogue::replace_filter(FrameFilter filter) {
  std::unique_lock lock(filter_lock_);
  filter_ = std::move(filter);
}

// Looks the record up under the mutex, writes the file with the mutex free, then takes it again to
// note the result, so `notices` never waits for the disk. The frames-write lock held by the caller
// keeps two threads from storing the same record in that gap.
Result<fs::path> Catalogue::keep_unreadable_record(FrameId id, std::span<const std::uint8_t> bytes) {
  const std::size_t hash = std::hash<std::string_view>{}(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  {
    // A write that failed after keeping the record meets it again when it is tried again.
    std::lock_guard lock(notices_mutex_);
    const auto known = kept_records_.find(id);
    // The same picture with the same hash gets the path of the file already written.
    if (known != kept_records_.end() && known->second.first == hash) return known->second.second;
  }
  const fs::path folder = unreadable_folder();
  if (Status made = settings::create_private_folders(folder); !made)
    return fail(fmt::format("it cannot be kept in {}: {}", folder.string(), made.error()));
  Result<fs::path> aside = keep_bytes_exclusively(folder, id.hex(), bytes);
  if (!aside) return fail(fmt::format("it cannot be kept: {}", aside.error()));
  std::function<void()> changed;
  {
    std::lock_guard lock(notices_mutex_);
    // Other bytes for the same picture go to a further file but replace this entry, so the notice
    // counts pictures and not files.
    kept_records_[id] = {hash, *aside};
    changed = notices_changed_;
  }
  // Called on a copy with the mutex released: the callback may well ask for `notices`, which would
  // deadlock on a mutex still held.
  if (changed) changed();
  return aside;
}

// The order is fixed: what opening found, then the records set aside, then the saving notice. The
// last two are put together from the present state at each call.
std::vector<std::string> Catalogue::notices() const {
  std::lock_guard lock(notices_mutex_);
  std::vector<std::string> out = open_notices_;
  if (!kept_records_.empty()) {
    const bool one = kept_records_.size() == 1;
    out.push_back(fmt::format("{} catalogue record{} did not read; {} kept in {} and {} afresh", kept_records_.size(),
                              one ? "" : "s", one ? "it is" : "they are", unreadable_folder().string(),
                              one ? "its picture starts" : "their pictures start"));
  }
  if (saving_notice_) out.push_back(*saving_notice_);
  return out;
}

void Catalogue::set_saving_notice(std::optional<std::string> notice) {
  std::function<void()> changed;
  {
    std::lock_guard lock(notices_mutex_);
    // An unchanged notice ends here, so a writer that fails again and again with the same message
    // does not wake the window each time.
    if (saving_notice_ == notice) return;
    saving_notice_ = std::move(notice);
    changed = notices_changed_;
  }
  if (changed) changed();
}

// Replaces the earlier callback. Notices that exist already do not trigger it, so a new window has
// to read them once itself.
void Catalogue::on_notices_changed(std::function<void()> changed) {
  std::lock_guard lock(notices_mutex_);
  notices_changed_ = std::move(changed);
}

std::vector<FrameUpdate> Catalogue::take_unsaved() {
  std::lock_guard lock(notices_mutex_);
  // Leaves an empty list behind, so the updates are handed out once.
  return std::exchange(unsaved_, {});
}

// Count and keys come from one transaction and so from the same state of the table. Once the
// catalogue is shared, the caller holds the frames-write lock from here until the filter is
// replaced.
CatalogueResult<FrameFilter> rebuild_filter(Catalogue& catalogue) {
  CatalogueResult<Database::Transaction> t = catalogue.db().read();
  if (!t) return std::unexpected(t.error());
  CatalogueResult<std::uint64_t> count = t->count(Table::frames);
  if (!count) return std::unexpected(count.error());
  std::vector<FrameId> ids;
  ids.reserve(*count);
  CatalogueStatus listed = t->for_each_key(Table::frames, [&](std::span<const std::uint8_t> key) {
    // A key that does not make a FrameId is left out of the filter, though it still counts towards
    // its size.
    if (const std::optional<FrameId> id = FrameId::from_key(key)) ids.push_back(*id);
  });
  if (!listed) return std::unexpected(listed.error());
  return FrameFilter::with_keys(*count, ids);
}

}  // namespace talvane::catalogue
