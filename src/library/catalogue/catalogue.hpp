#pragma once
// The catalogue: one database file, "catalogue.db" beside the settings file, that keeps
// for every picture met its rating and look ("frames"), its capture facts ("facts"),
// the identity each path last had ("paths"), an embedded preview ("previews") and the
// last render with its look ("renders"). One process holds it at a time, through a lock
// file beside it; the folder is made readable by the user only (0700) and the files
// 0600, since they hold what the user's private pictures show.
//
// `Catalogue` is shared by reference counting between the window, the writer thread,
// the folder scan and the tile threads. Each operation is one short transaction of the
// store. The `FrameFilter` over the keys of "frames" sits behind its own read-write
// lock, which is only held for single filter operations and never during a transaction.
//
// A catalogue whose folder cannot be written (a read-only file system, or a folder the
// user may only read) is opened read-only: its ratings and looks are shown, every write
// is refused with a message that says so, and a notice tells it.
//
// Opening never recreates over a file that does not read as a database: such a file is
// set aside as "catalogue.db.unreadable" with a notice, and a new catalogue is started.
// Updates the writer could not store are kept in "catalogue-unsaved.json" beside it and
// written at the next open. A picture's record that does not read is kept in the same
// way, as a file of "catalogue-unreadable" beside it, and the picture starts afresh.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <vector>

#include "catalogue/bloom.hpp"
#include "catalogue/database.hpp"
#include "catalogue/error.hpp"
#include "catalogue/identity.hpp"
#include "catalogue/update.hpp"
#include "util/result.hpp"

namespace talvane::catalogue {

inline constexpr std::string_view CATALOGUE_FILE = "catalogue.db";
inline constexpr std::string_view LOCK_FILE = "catalogue.db.lock";
inline constexpr std::string_view JOURNAL_FILE = "catalogue-unsaved.json";
inline constexpr std::string_view UNREADABLE_FOLDER = "catalogue-unreadable";

class Catalogue {
 public:
  struct Opened {
    std::shared_ptr<Catalogue> catalogue;  // none: the program runs without one
    // What the window keeps showing: why there is no catalogue, or what opening did.
    std::optional<std::string> notice;
  };

  // In the folder of the settings file; without one, no catalogue and no notice.
  static Opened open();
  // Creates the folder when missing; failures are logged as warnings (target talvane).
  static Opened open_in(const std::filesystem::path& folder, const StoreOptions& options = {});

  ~Catalogue();
  Catalogue(const Catalogue&) = delete;
  Catalogue& operator=(const Catalogue&) = delete;

  const std::filesystem::path& file() const { return file_; }
  std::filesystem::path journal_file() const { return file_.parent_path() / JOURNAL_FILE; }
  std::filesystem::path unreadable_folder() const { return file_.parent_path() / UNREADABLE_FOLDER; }
  Database& db() { return *db_; }
  bool read_only() const { return db_->read_only(); }

  bool filter_contains(FrameId id) const;
  std::uint64_t filter_capacity() const;
  void filter_insert(std::span<const FrameId> ids);
  void replace_filter(FrameFilter filter);

  // Held by every write of "frames" and every rebuild of the filter, so a rebuilt
  // filter never misses an id that another write inserted meanwhile.
  std::mutex& frames_write_mutex() { return frames_write_mutex_; }

  // The notices the window keeps showing: what opening found, how many records that did
  // not read were set aside, and while the writer's updates fail, that the catalogue is
  // not saving.
  std::vector<std::string> notices() const;
  void set_saving_notice(std::optional<std::string> notice);
  // Called whenever the notices change, on the thread that changed them, so a window
  // that waits for input shows them at once.
  void on_notices_changed(std::function<void()> changed);

  // Keeps the bytes of a picture's record that does not read as a new file
  // "<id>.unreadable" (then "-2" and so on) of unreadable_folder(), never replacing one,
  // and counts it for the notices; the same bytes met again in this run are not kept
  // twice. The caller holds the frames-write lock and then removes or replaces the record.
  Result<std::filesystem::path> keep_unreadable_record(FrameId id, std::span<const std::uint8_t> bytes);

  // Updates of the journal that could not be written at open; the writer takes them.
  std::vector<FrameUpdate> take_unsaved();

 private:
  Catalogue(std::filesystem::path file, int lock_fd, std::unique_ptr<Database> db);
  // The catalogue of a folder that cannot be written (`why`, an errno): read as it is.
  static Opened open_read_only(const std::filesystem::path& folder, StoreOptions options, int why);
  void import_journal();

  std::filesystem::path file_;
  int lock_fd_;
  std::unique_ptr<Database> db_;

  mutable std::shared_mutex filter_lock_;
  FrameFilter filter_;
  std::mutex frames_write_mutex_;

  mutable std::mutex notices_mutex_;
  std::vector<std::string> open_notices_;
  std::optional<std::string> saving_notice_;
  // The records kept this run: the hash of their bytes and where they went.
  std::map<FrameId, std::pair<std::size_t, std::filesystem::path>> kept_records_;
  std::vector<FrameUpdate> unsaved_;
  std::function<void()> notices_changed_;
};

// A filter built from the current keys of "frames", in its own read transaction.
CatalogueResult<FrameFilter> rebuild_filter(Catalogue& catalogue);

}  // namespace talvane::catalogue
