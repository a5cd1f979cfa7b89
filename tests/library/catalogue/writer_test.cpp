// The frame write, the filter it keeps in step, and the writer thread's bursts,
// retries and journal.
#include "catalogue/writer.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <functional>
#include <thread>
#include <vector>

#include "catalogue/catalogue_fixture.hpp"
#include "film_simulation/log_capture.hpp"
#include "support/eventually.hpp"
#include "util/close_signals.hpp"

namespace talvane::catalogue {
namespace {

namespace fs = std::filesystem;
using talvane::testing::eventually;
using film_simulation::testing::LogCapture;
using testing::CatalogueTest;
using testing::frame_of;
using testing::id_of;
using testing::look_with;
using testing::RawStore;

using Frames = std::vector<std::pair<FrameId, Frame>>;

// Returns the record's exact text through a read transaction of its own, so it sees what is
// committed at that moment. Tests use it where the form of the record matters, or where the record
// may not read as a whole.
std::optional<std::string> stored_json(Catalogue& catalogue, FrameId id) {
  auto t = catalogue.db().read();
  EXPECT_TRUE(t);
  auto value = t->get(Table::frames, id.key());
  EXPECT_TRUE(value);
  // The outer value tells whether the read worked and the inner one whether the row exists; only a
  // missing row becomes nullopt.
  if (!*value) return std::nullopt;
  return std::string((*value)->begin(), (*value)->end());
}

// Uses the strict reader and dereferences its result, so it is only for records in which every
// member reads. For others, use stored_json or read_frame.
std::optional<Frame> stored(Catalogue& catalogue, FrameId id) {
  const std::optional<std::string> json = stored_json(catalogue, id);
  if (!json) return std::nullopt;
  return *frame_from_json(*json);
}

// A null look is itself a change: it clears the stored look. The rating is left unset in the
// update and so stays as stored.
FrameUpdate look_update(FrameId id, std::optional<Look> look) {
  FrameChanges c;
  c.look = std::move(look);
  return {id, std::move(c)};
}

// The counterpart of look_update: the look is not mentioned, so the stored one is kept.
FrameUpdate rating_update(FrameId id, Rating rating) {
  FrameChanges c;
  c.rating = rating;
  return {id, std::move(c)};
}

// In a forked child: opens the catalogue with picture 0 stored (One, look 1), locks its
// database from another store and sends `count` ratings of Three through a writer; `then`
// ends the child.
[[noreturn]] void rate_while_locked(const fs::path& folder, const fs::path& file, std::uint64_t count,
                                    const std::function<void(CatalogueWriter&)>& then) {
  std::shared_ptr<Catalogue> catalogue =
      Catalogue::open_in(folder, StoreOptions{std::chrono::milliseconds(50)}).catalogue;
  // The child leaves through _exit, so it never runs the test runner's exit handlers. Each code
  // marks one way to fail: 3 no catalogue, 5 no first record, 2 `then` came back.
  if (!catalogue) ::_exit(3);
  // Must come before the lock is taken below, since this write needs the database too.
  if (!store_frames(*catalogue, Frames{{id_of(0), frame_of(Rating::One, look_with(1))}})) ::_exit(5);
  RawStore other(file);
  // The lock is held until the process ends, so none of the ratings sent below can be committed by
  // this child.
  other.hold_write_lock();
  CatalogueWriter writer(catalogue, WriterOptions{std::chrono::milliseconds(5), std::chrono::milliseconds(20)});
  // The first update is for picture 0, which already has a look; the parent later checks that the
  // rating did not replace it.
  for (std::uint64_t i = 0; i < count; ++i) writer.send(rating_update(id_of(i), Rating::Three));
  then(writer);
  ::_exit(2);
}

TEST_F(CatalogueTest, ARecordCarryingNothingIsRemoved) {
  std::shared_ptr<Catalogue> catalogue = open();
  const FrameId a = id_of(1), b = id_of(2);
  // The same id comes twice in one call and the later frame wins. It has neither rating nor look,
  // so no row remains.
  ASSERT_TRUE(store_frames(*catalogue, Frames{{a, frame_of(Rating::Two)}, {a, frame_of(Rating::Unrated)}}));
  EXPECT_FALSE(stored(*catalogue, a));
  EXPECT_TRUE(catalogue->filter_contains(a));  // its bits stay until the filter is rebuilt

  ASSERT_TRUE(store_frames(*catalogue, Frames{{b, frame_of(Rating::One, look_with(1))}}));
  // Storing an empty frame for an id without a row succeeds as well, and must leave the record of
  // b alone.
  ASSERT_TRUE(store_frames(*catalogue, Frames{{a, frame_of(Rating::Unrated)}}));
  EXPECT_EQ(stored_json(*catalogue, b), R"({"rating":"One","look":{"exposure":{"v":1}}})");
  ASSERT_TRUE(store_frames(*catalogue, Frames{{b, frame_of(Rating::Unrated)}}));
  EXPECT_FALSE(stored(*catalogue, b));
  // Counts rows through a separate connection: the records are deleted, not left behind as empty
  // ones.
  EXPECT_EQ(RawStore(file).count("frames"), 0u);
}

TEST_F(CatalogueTest, AnUpdateChangesOnlyTheFieldsItCarries) {
  std::shared_ptr<Catalogue> catalogue = open();
  const FrameId a = id_of(1);
  ASSERT_TRUE(store_frames(*catalogue, Frames{{a, frame_of(Rating::Four, look_with(1))}}));
  // The stored rating Four must survive an update of the look, and the next step checks the
  // reverse.
  ASSERT_TRUE(write_updates(*catalogue, std::vector{look_update(a, look_with(2))}));
  EXPECT_EQ(stored(*catalogue, a), frame_of(Rating::Four, look_with(2)));
  ASSERT_TRUE(write_updates(*catalogue, std::vector{rating_update(a, Rating::One)}));
  EXPECT_EQ(stored(*catalogue, a), frame_of(Rating::One, look_with(2)));
  // Neither update empties the record alone. Together they take away both look 2 and rating One,
  // so the row goes.
  ASSERT_TRUE(write_updates(*catalogue, std::vector{look_update(a, std::nullopt), rating_update(a, Rating::Unrated)}));
  EXPECT_FALSE(stored(*catalogue, a));

  // A record that no longer reads is replaced by the update rather than blocking it.
  {
    // The row can be inserted because the step above removed it. The inner scope closes this
    // connection before the catalogue writes again.
    RawStore raw(file);
    ASSERT_EQ(raw.exec("INSERT INTO frames VALUES (x'" + a.hex() + "', 'not json')"), SQLITE_OK);
  }
  // With nothing readable to merge into, the update starts from a default frame, so the result is
  // Three with no look.
  ASSERT_TRUE(write_updates(*catalogue, std::vector{rating_update(a, Rating::Three)}));
  EXPECT_EQ(stored(*catalogue, a), frame_of(Rating::Three));
  // Its bytes are kept first, for whoever can still read them.
  EXPECT_EQ(talvane::testing::read_text(catalogue->unreadable_folder() / (a.hex() + ".unreadable")), "not json");
  EXPECT_EQ(catalogue->notices().size(), 1u);
}

TEST_F(CatalogueTest, TheFilterGrowsWithTheTable) {
  std::shared_ptr<Catalogue> catalogue = open();
  Frames frames;
  // Ids 0 to 1023 fill the filter exactly without making it grow; the next one, the 1025th,
  // doubles it to 2048.
  for (std::uint64_t i = 0; i < 1024; ++i) frames.emplace_back(id_of(i), frame_of(Rating::One));
  ASSERT_TRUE(store_frames(*catalogue, frames));
  EXPECT_EQ(catalogue->filter_capacity(), 1024u);
  ASSERT_TRUE(store_frames(*catalogue, Frames{{id_of(1024), frame_of(Rating::One)}}));
  EXPECT_EQ(catalogue->filter_capacity(), 2048u);
  // Growing builds the filter anew, so the older ids are checked along with the one that caused
  // it.
  for (std::uint64_t i = 0; i <= 1024; ++i) EXPECT_TRUE(catalogue->filter_contains(id_of(i))) << i;
}

// A reader that sees a committed record must find its id in the filter: otherwise the
// folder scan reports a rated picture as unrated, and the window then saves that.
TEST_F(CatalogueTest, AReaderThatSeesARecordFindsItsIdInTheFilter) {
  std::shared_ptr<Catalogue> catalogue = open();
  constexpr std::uint64_t count = 2000;
  std::atomic<bool> writing = true;
  std::thread writer([&] {
    for (std::uint64_t i = 0; i < count; ++i)
      EXPECT_TRUE(store_frames(*catalogue, Frames{{id_of(i), frame_of(Rating::Two)}}));
    // Set after the last write, so that the reader's wait below ends even if a record never
    // appears.
    writing = false;
  });
  int missed = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    // As soon as the record can be seen.
    while (!stored_json(*catalogue, id_of(i)) && writing) {
    }
    // The filter may claim an id that is not stored, but must not deny one that is. A miss here
    // therefore means a record became visible before its id was in the filter.
    missed += !catalogue->filter_contains(id_of(i));
  }
  writer.join();
  EXPECT_EQ(missed, 0);
}

// Four writers cross the filter's capacity three times; a rebuild must not drop an id
// that another writer inserted while it ran.
TEST_F(CatalogueTest, RebuildsLoseNoIdWrittenMeanwhile) {
  std::shared_ptr<Catalogue> catalogue = open();
  // 4 * 1100 = 4400 records, more than 4096, so the capacity goes 1024, 2048, 4096, 8192.
  constexpr std::uint64_t writers = 4, per_writer = 1100;
  // Each thread writes its own range (thread 2 starts at id 2200), so no id is written twice and a
  // lost one cannot be put back by another thread.
  auto write_from = [&](std::uint64_t first) {
    for (std::uint64_t i = first; i < first + per_writer; ++i)
      ASSERT_TRUE(store_frames(*catalogue, Frames{{id_of(i), frame_of(Rating::Two)}}));
  };
  std::vector<std::thread> threads;
  for (std::uint64_t w = 0; w < writers; ++w) threads.emplace_back(write_from, w * per_writer);
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(catalogue->filter_capacity(), 8192u);
  int missing = 0;
  for (std::uint64_t i = 0; i < writers * per_writer; ++i) missing += !catalogue->filter_contains(id_of(i));
  EXPECT_EQ(missing, 0);
}

TEST_F(CatalogueTest, ABurstKeepsTheLastChangeOfEachField) {
  std::shared_ptr<Catalogue> catalogue = open();
  const FrameId a = id_of(1), b = id_of(2);
  // Here the writer's loop is run on the test's own thread, once everything is queued, so the
  // updates form one burst without depending on timing.
  auto [sender, receiver] = channel<FrameUpdate>();
  // Queued before the writer wakes.
  sender.send(look_update(a, look_with(1)));
  sender.send(rating_update(a, Rating::Five));
  sender.send(look_update(a, look_with(2)));
  sender.send(look_update(b, look_with(7)));
  sender.send(look_update(a, look_with(3)));
  // Dropping the only sender closes the channel. The call below then writes what is queued and
  // returns; with a sender left it would go on waiting.
  sender.reset();
  catalogue_writer(std::move(receiver), catalogue);
  // For a, looks 1, 2 and 3 collapse to 3 and the rating sent between them is kept. The look of b,
  // queued in their midst, is merged by id and not by position.
  EXPECT_EQ(stored(*catalogue, a), frame_of(Rating::Five, look_with(3)));
  EXPECT_EQ(stored(*catalogue, b), frame_of(Rating::Unrated, look_with(7)));
}

TEST_F(CatalogueTest, AQueuedLookNeverRevertsANewerRating) {
  std::shared_ptr<Catalogue> catalogue = open();
  const FrameId a = id_of(1);
  auto [sender, receiver] = channel<FrameUpdate>();
  // send_look takes the sender in an optional, where an empty one means that the program is
  // shutting down.
  std::optional<Sender<FrameUpdate>> slot(std::move(sender));
  send_look(slot, a, look_with(2));
  // The contact sheet rates the picture while the look waits in the queue.
  ASSERT_TRUE(store_frames(*catalogue, Frames{{a, frame_of(Rating::Four, look_with(1))}}));
  // Closes the channel, so that the writer below handles the waiting look and returns.
  slot.reset();
  catalogue_writer(std::move(receiver), catalogue);
  // Look 1 gives way to the queued look 2, but Four stays, because the update carries no rating. A
  // queued whole frame would have put the old rating back.
  EXPECT_EQ(stored(*catalogue, a), frame_of(Rating::Four, look_with(2)));
}

TEST_F(CatalogueTest, AFailedBurstIsTriedAgainWithTheLatestUpdates) {
  std::shared_ptr<Catalogue> catalogue = open(StoreOptions{std::chrono::milliseconds(10)});
  const FrameId a = id_of(1);
  LogCapture log("talvane::catalogue::writer");
  // Atomic because the callback can run on the writer's thread while this one reads the count.
  std::atomic<int> changes{0};
  catalogue->on_notices_changed([&] { ++changes; });
  RawStore other(file);
  // Taken before the writer exists, so that its first attempt is bound to fail.
  other.hold_write_lock();
  CatalogueWriter writer(catalogue, WriterOptions{std::chrono::milliseconds(5), std::chrono::milliseconds(20)});
  writer.send_look(a, look_with(1));
  // Waits for the first failure, so that the second look is sent while the first is still pending.
  ASSERT_TRUE(eventually([&] { return !catalogue->notices().empty(); }));
  // The notice can be seen a moment before the callback has run, so the count is polled too.
  EXPECT_TRUE(eventually([&] { return changes == 1; }));
  EXPECT_EQ(catalogue->notices(), std::vector<std::string>{"the catalogue is not saving: the catalogue could not be "
                                                           "written: database is locked"});
  // Sent before the lock is released: the retry has to take up this look and not repeat the burst
  // that failed.
  writer.send_look(a, look_with(2));
  other.release();
  ASSERT_TRUE(eventually([&] { return stored(*catalogue, a).has_value(); }));
  EXPECT_EQ(stored(*catalogue, a), frame_of(Rating::Unrated, look_with(2)));
  EXPECT_TRUE(eventually([&] { return catalogue->notices().empty(); }));
  // Stops the writer before the counts are compared, so that no later attempt can change them.
  writer.stop();
  EXPECT_EQ(changes, 2) << "told when it failed and when it saved again, however often it tried";
  EXPECT_NE(log.text().find("the catalogue could not be written: database is locked\n"), std::string::npos);
  EXPECT_FALSE(fs::exists(catalogue->journal_file()));
}

TEST_F(CatalogueTest, WhatIsUnwrittenAtTheEndIsWrittenAtTheNextOpen) {
  const FrameId a = id_of(1), b = id_of(2), c = id_of(3);
  {
    std::shared_ptr<Catalogue> catalogue = open(StoreOptions{std::chrono::milliseconds(10)});
    // Gives b a look before the lock is taken, to show later that a journaled rating is merged
    // into the stored record and does not replace it.
    ASSERT_TRUE(store_frames(*catalogue, Frames{{b, frame_of(Rating::Three, look_with(5))}}));
    LogCapture log("talvane::catalogue::writer");
    RawStore other(file);
    other.hold_write_lock();
    {
      // The writer is destroyed at the end of this inner scope while the lock is still held, so it
      // has to end with its updates unwritten.
      CatalogueWriter writer(catalogue, WriterOptions{std::chrono::milliseconds(5), std::chrono::milliseconds(20)});
      writer.send_look(a, look_with(1));
      writer.send(rating_update(b, Rating::One));
      writer.send_look(c, std::nullopt);
      // A second update for c, whose null look is already pending. The two are merged, so four
      // sends leave three updates in both the log and the journal.
      FrameChanges preview;
      preview.preview = Bytes{1, 2, 3};
      writer.send(FrameUpdate{c, std::move(preview)});
    }
    EXPECT_NE(log.text().find("3 catalogue updates not written; kept in " +
                              catalogue->journal_file().string() + " for the next start"),
              std::string::npos)
        << log.text();
    EXPECT_EQ(read_journal(catalogue->journal_file())->updates.size(), 3u);
    // The lock goes, and then the first catalogue at the end of the scope, before the folder is
    // opened again.
    other.release();
  }
  std::shared_ptr<Catalogue> catalogue = open();
  EXPECT_EQ(stored(*catalogue, a), frame_of(Rating::Unrated, look_with(1)));
  EXPECT_EQ(stored(*catalogue, b), frame_of(Rating::One, look_with(5)));
  // A null look and a preview leave nothing for a frame record to hold, so c has no row.
  EXPECT_FALSE(stored(*catalogue, c));
  EXPECT_TRUE(catalogue->filter_contains(a));
  EXPECT_FALSE(fs::exists(catalogue->journal_file()));
}

// The program is ended by a second close signal while its writer waits on a busy
// catalogue: what is not yet written is journaled before it ends, and written at the
// next open.
TEST_F(CatalogueTest, ASecondCloseSignalJournalsWhatIsNotYetWritten) {
  constexpr std::uint64_t count = 200;
  // Creates the database before the fork and keeps no handle to it here, since an SQLite
  // connection must not be carried into a child process.
  ASSERT_TRUE(open());
  const pid_t child = ::fork();
  if (child == 0) {
    // Set up in the child alone. The callback for the first signal does nothing, so the child
    // keeps running until the second.
    const CloseSignals signals([] {});
    rate_while_locked(folder, file, count, [&](CatalogueWriter&) {
      ::kill(::getpid(), SIGTERM);
      // The second signal is sent only after the first was noticed: two equal pending signals can
      // merge into one, and the child would then see a single request.
      if (!eventually([&] { return signals.requested(); })) ::_exit(4);
      ::kill(::getpid(), SIGTERM);
      // Keeps the child alive while the signal is handled. Were it not ended in that time, `then`
      // would return and the child would leave with code 2.
      std::this_thread::sleep_for(talvane::testing::kHangTime);
    });
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  // The child exits by itself with 128 + 15 = 143, the shell's convention for SIGTERM, instead of
  // being killed by it. None of the failure codes 2 to 5 can be mistaken for that.
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
  ASSERT_TRUE(fs::exists(folder / "catalogue-unsaved.json"));
  std::shared_ptr<Catalogue> catalogue = open();
  EXPECT_EQ(stored(*catalogue, id_of(0)), frame_of(Rating::Three, look_with(1))) << "the rating alone changes";
  // These pictures had no record before, so the journaled rating alone makes up the whole frame.
  for (std::uint64_t i = 1; i < count; ++i) EXPECT_EQ(stored(*catalogue, id_of(i)), frame_of(Rating::Three)) << i;
  EXPECT_FALSE(fs::exists(catalogue->journal_file()));
}

// A kill gives no chance to journal at the end: every change the window has sent is on
// disk already, so a program killed while the catalogue is busy loses none of them.
TEST_F(CatalogueTest, AProgramKilledWhileTheCatalogueIsBusyKeepsEveryChangeItSent) {
  constexpr std::uint64_t count = 200;
  ASSERT_TRUE(open());
  const pid_t child = ::fork();
  if (child == 0) {
    rate_while_locked(folder, file, count, [](CatalogueWriter& writer) {
      // Picture 1 now has two separate changes on disk, a rating and then a look, which the next
      // open must combine. SIGKILL follows at once and cannot be handled, so no destructor runs.
      writer.send_look(id_of(1), look_with(4));
      ::kill(::getpid(), SIGKILL);
    });
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Checks that the child died by the signal; had it left early with one of its failure codes, the
  // checks below would prove nothing.
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
  std::shared_ptr<Catalogue> catalogue = open();
  EXPECT_EQ(stored(*catalogue, id_of(0)), frame_of(Rating::Three, look_with(1)));
  EXPECT_EQ(stored(*catalogue, id_of(1)), frame_of(Rating::Three, look_with(4)));
  int kept = 0;
  // Pictures 0 and 1 were checked above because they also have looks, which leaves 198 with the
  // rating alone.
  for (std::uint64_t i = 2; i < count; ++i) kept += stored(*catalogue, id_of(i)) == frame_of(Rating::Three);
  EXPECT_EQ(kept, static_cast<int>(count) - 2);
  EXPECT_FALSE(fs::exists(catalogue->journal_file()));
}

// A change is in the journal when `send` returns, and the journal is synced to disk on
// another thread: a sync that does not end holds up no sender.
TEST_F(CatalogueTest, TheJournalIsSyncedWithoutTheSenderWaiting) {
  std::shared_ptr<Catalogue> catalogue = open();
  const std::thread::id sender_thread = std::this_thread::get_id();
  // The mutex, the condition and the flag are declared before the journal object, so they outlive
  // the thread that waits on them.
  std::mutex m;
  std::condition_variable cv;
  bool released = false;
  std::atomic<int> synced_off_thread = 0, synced_by_sender = 0;
  {
    UnsavedUpdates unsaved(catalogue->journal_file(), [&](int fd) {
      // A sync on the sender's thread is let through and counted. Blocking it would hang the test,
      // where this way the count below fails.
      if (std::this_thread::get_id() == sender_thread) {
        ++synced_by_sender;
        return ::fdatasync(fd);
      }
      std::unique_lock lock(m);
      // Stands for a disk that does not answer: the syncing thread is held here until the test
      // lets it go.
      cv.wait(lock, [&] { return released; });
      ++synced_off_thread;
      return ::fdatasync(fd);
    });
    // Nothing is taken from `received`, but it has to stay alive so that the queue has a receiving
    // end.
    auto [queue, received] = channel<FrameUpdate>();
    for (std::uint64_t i = 0; i < 3; ++i) ASSERT_TRUE(unsaved.send(queue, rating_update(id_of(i), Rating::Two)));
    EXPECT_EQ(synced_by_sender, 0);
    // Read while a sync may still be blocked: the lines are in the file as soon as they are
    // written, before they are synced.
    const auto journal = read_journal(catalogue->journal_file());
    ASSERT_TRUE(journal) << journal.error();
    EXPECT_EQ(journal->updates.size(), 3u) << "every change is written before send returns";
    {
      std::lock_guard lock(m);
      // Has to happen before the scope ends, because the end of the journal object waits for its
      // last sync and would otherwise never return. Setting the flag under the mutex keeps the
      // wake-up from being lost.
      released = true;
    }
    cv.notify_all();
  }  // the last sync ends before the journal goes
  // One sync can cover several sends, so three sends promise at least one sync and not three.
  EXPECT_GE(synced_off_thread, 1);
  EXPECT_EQ(synced_by_sender, 0);
}

// While the writer keeps up, the journal lasts only until the changes are committed.
TEST_F(CatalogueTest, TheJournalGoesOnceEveryChangeIsCommitted) {
  std::shared_ptr<Catalogue> catalogue = open();
  {
    CatalogueWriter writer(catalogue);
    for (std::uint64_t i = 0; i < 20; ++i) writer.send(rating_update(id_of(i), Rating::Two));
    ASSERT_TRUE(eventually([&] { return stored(*catalogue, id_of(19)).has_value(); }));
    // Polled inside the writer's scope: the journal must go while the writer is running, a little
    // after the commit, and not merely when it shuts down. The check after the scope makes sure
    // that ending does not leave a new one.
    EXPECT_TRUE(eventually([&] { return !fs::exists(catalogue->journal_file()); }));
  }
  EXPECT_FALSE(fs::exists(catalogue->journal_file()));
}

TEST(ReadJournal, ReadsLinesUpToACutLastLineAndTheOlderList) {
  const FrameId a = id_of(1), b = id_of(2);
  const std::string line_a = R"({"id":")" + a.hex() + R"(","rating":"Two"})";
  const std::string line_b = R"({"id":")" + b.hex() + R"(","look":null})";
  struct Case {
    std::string text;
    std::size_t updates;
  };
  // The newline marks a line as finished, so a last line without one is dropped even when its JSON
  // is complete. A text that begins with a bracket is read as the older list, where no newline is
  // needed.
  const std::vector<Case> cases{
      {"", 0},
      {line_a + "\n" + line_b + "\n", 2},
      {line_a + "\n\n" + line_b + "\n", 2},
      {line_a + "\n" + line_b.substr(0, 20), 1},  // ended while appending the second
      {line_a + "\n" + line_b, 1},                // its newline not yet written
      {"[" + line_a + "," + line_b + "]", 2},
  };
  talvane::testing::TempDir dir;
  for (const Case& c : cases) {
    talvane::testing::write_text(dir / "journal", c.text);
    Result<JournalRead> read = read_journal(dir / "journal");
    ASSERT_TRUE(read) << c.text << ": " << read.error();
    ASSERT_EQ(read->updates.size(), c.updates) << c.text;
    // A line cut off at the end is the normal trace of an interrupted append, so it is not
    // reported as unread.
    EXPECT_TRUE(read->unread.empty()) << c.text;
    if (c.updates > 0) {
      EXPECT_EQ(read->updates[0].changes.rating, Rating::Two);
    }
  }
}

// One line that does not read costs that line alone: the lines around it read, and it is
// given back as it stands, with its number and why. So does an entry of the older list.
TEST(ReadJournal, ALineThatDoesNotReadCostsThatLineAlone) {
  const auto line = [](std::uint64_t n, std::string_view rating) {
    return R"({"id":")" + id_of(n).hex() + R"(","rating":")" + std::string(rating) + R"("})";
  };
  // 200,000 nested arrays have to end in an error of the parser and not exhaust the stack.
  const std::string deep = R"({"id":")" + id_of(9).hex() + R"(","look":)" + std::string(200'000, '[') +
                           std::string(200'000, ']') + "}";
  // Each row pairs a line with a part of the reason expected for it. The first three have ids of
  // the wrong form: two paths, and 33 letters that are hex digits but the wrong number of them.
  const std::vector<std::pair<std::string, std::string>> bad{
      {R"({"id": "../../outside", "rating": "Four"})", "an update of the journal names no picture"},
      {R"({"id": "/etc/passwd", "rating": "Four"})", "an update of the journal names no picture"},
      {R"({"id": ")" + std::string(33, 'a') + R"(", "rating": "Four"})", "an update of the journal names no picture"},
      {line(3, "Eleven"), "unknown variant `Eleven`"},
      {deep, "recursion limit exceeded"},
      {"{\"id\": \"" + id_of(4).hex() + "\", \"rating\": \"F\xffve\"}", "invalid unicode code point"},
      {"{not json", "key must be a string"},
  };
  std::string text = line(1, "Two") + "\n";
  // Every bad line is followed by a good one, so a reader that stops or skips too far after a
  // failure comes up short.
  for (const auto& [b, why] : bad) text += b + "\n" + line(2, "Five") + "\n";
  talvane::testing::TempDir dir;
  talvane::testing::write_text(dir / "journal", text);
  Result<JournalRead> read = read_journal(dir / "journal");
  ASSERT_TRUE(read) << read.error();
  // The good line at the top and one after each of the 7 bad ones make 8. Reading does not merge
  // them, though 7 are for the same picture.
  ASSERT_EQ(read->updates.size(), 1 + bad.size());
  for (const FrameUpdate& u : read->updates) EXPECT_TRUE(u.changes.rating);
  ASSERT_EQ(read->unread.size(), bad.size());
  for (std::size_t i = 0; i < bad.size(); ++i) {
    EXPECT_EQ(read->unread[i].line, 2 + 2 * i);
    EXPECT_EQ(read->unread[i].text, bad[i].first) << i;
    EXPECT_NE(read->unread[i].why.find(bad[i].second), std::string::npos) << read->unread[i].why;
  }

  talvane::testing::write_text(dir / "journal", "[" + line(1, "Two") + R"(,{"id":"x"},)" + line(2, "One") + "]");
  read = read_journal(dir / "journal");
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->updates.size(), 2u);
  ASSERT_EQ(read->unread.size(), 1u);
  // In the older list the number is the entry's place, counted from 1, as the whole list stands on
  // a single line.
  EXPECT_EQ(read->unread[0].line, 2u);
  EXPECT_EQ(read->unread[0].text, R"({"id":"x"})");
  // A list cut short is refused as a whole, unlike a cut last line, which costs only itself.
  talvane::testing::write_text(dir / "journal", "[" + line(1, "Two") + ",");
  EXPECT_FALSE(read_journal(dir / "journal")) << "a list that does not read as a whole";
}

TEST_F(CatalogueTest, AJournalThatDoesNotReadIsSetAside) {
  // The journal has to be there before the first open, so the test makes the folder itself.
  fs::create_directories(folder);
  const fs::path journal = folder / "catalogue-unsaved.json";
  // The list is never closed. Its text is 34 characters long, which is why the notice below gives
  // column 34.
  talvane::testing::write_text(journal, R"([{"id":"not an id","rating":"One"})");
  Catalogue::Opened opened = Catalogue::open_in(folder);
  // The journal's failure is only a notice; the catalogue opens all the same.
  ASSERT_TRUE(opened.catalogue);
  EXPECT_EQ(opened.notice, "the unsaved catalogue updates in " + journal.string() +
                               " did not read (EOF while parsing a list at line 1 column 34); the file is kept as " +
                               journal.string() + ".unreadable");
  EXPECT_FALSE(fs::exists(journal));
}

// At open, every line of the journal that reads is written; the lines that do not are
// kept as they stand in a file of their own beside it (under the next free name, never
// over another file), counted in the log and the window's notice.
TEST_F(CatalogueTest, TheLinesOfAJournalThatReadAreWrittenAndTheOthersKept) {
  fs::create_directories(folder);
  const fs::path journal = folder / "catalogue-unsaved.json";
  const auto line = [](std::uint64_t n, std::string_view rating) {
    return R"({"id":")" + id_of(n).hex() + R"(","rating":")" + std::string(rating) + R"("})";
  };
  const std::vector<std::string> bad{
      R"({"id": "../../outside", "rating": "Four"})", line(7, "Eleven"),
      R"({"id":")" + id_of(8).hex() + R"(","look":)" + std::string(200'000, '[') + std::string(200'000, ']') + "}"};
  const std::string text = line(1, "Two") + "\n" + bad[0] + "\n" + line(2, "Five") + "\n" + bad[1] + "\n" +
                           line(3, "One") + "\n" + bad[2] + "\n" + line(4, "Four") + "\n";
  talvane::testing::write_text(journal, text);
  // Takes the first name for a file set aside, so the lines kept now must go to the one ending in
  // -2.
  talvane::testing::write_text(folder / "catalogue-unsaved.json.unreadable", "kept from before");
  LogCapture log("talvane");
  std::shared_ptr<Catalogue> catalogue = open();
  ASSERT_TRUE(catalogue);
  EXPECT_EQ(stored(*catalogue, id_of(1)), frame_of(Rating::Two));
  EXPECT_EQ(stored(*catalogue, id_of(2)), frame_of(Rating::Five));
  EXPECT_EQ(stored(*catalogue, id_of(3)), frame_of(Rating::One));
  EXPECT_EQ(stored(*catalogue, id_of(4)), frame_of(Rating::Four));
  EXPECT_FALSE(stored(*catalogue, id_of(7)));
  EXPECT_FALSE(fs::exists(journal));
  const fs::path kept = folder / "catalogue-unsaved.json.unreadable-2";
  // The kept lines stand in their journal order, each unchanged and with its newline, and without
  // the good lines between them.
  EXPECT_EQ(talvane::testing::read_text(kept), bad[0] + "\n" + bad[1] + "\n" + bad[2] + "\n");
  EXPECT_EQ(talvane::testing::read_text(folder / "catalogue-unsaved.json.unreadable"), "kept from before");
  const std::string notice =
      "3 unsaved catalogue updates in " + journal.string() + " did not read; they are kept in " + kept.string();
  EXPECT_EQ(catalogue->notices(), std::vector<std::string>{notice});
  EXPECT_NE(log.text().find(notice), std::string::npos) << log.text();
  EXPECT_NE(log.text().find("line 4 of " + journal.string() + " did not read: unknown variant `Eleven`"),
            std::string::npos)
      << log.text();
  EXPECT_NE(log.text().find("4 unsaved catalogue updates from the last run written"), std::string::npos);
}

// A record of which one member does not read (a look a later version wrote as a text,
// say) shows the rest, and keeps that member as it is stored through updates of the
// others. An update that replaces it keeps the old record aside first.
TEST_F(CatalogueTest, AStoredMemberThatDoesNotReadIsKeptUntilReplaced) {
  std::shared_ptr<Catalogue> catalogue = open();
  const FrameId a = id_of(1), b = id_of(2);
  const std::string record = R"({"rating":"Four","look":"a look of a later version"})";
  // Put in through a raw connection, because the catalogue's own writer takes a typed look and
  // could not store this text.
  ASSERT_EQ(RawStore(file).put("frames", a, record), SQLITE_OK);
  ASSERT_EQ(RawStore(file).put("frames", b, R"({"rating":"Eleven","look":{"exposure":{"v":1}}})"), SQLITE_OK);
  EXPECT_EQ(read_frame(*catalogue, a).value(), frame_of(Rating::Four));
  EXPECT_EQ(read_frame(*catalogue, b).value(), frame_of(Rating::Unrated, look_with(1)));
  EXPECT_EQ(stored_json(*catalogue, a), record) << "left as it is";

  // Each update touches the member that reads, so the unreadable one beside it is written back as
  // it was: the look of a, the rating of b.
  ASSERT_TRUE(write_updates(*catalogue, std::vector{rating_update(a, Rating::Two), look_update(b, look_with(2))}));
  EXPECT_EQ(stored_json(*catalogue, a), R"({"rating":"Two","look":"a look of a later version"})");
  EXPECT_EQ(stored_json(*catalogue, b), R"({"rating":"Eleven","look":{"exposure":{"v":2}}})");
  ASSERT_TRUE(write_updates(*catalogue, std::vector{rating_update(a, Rating::Unrated)}));
  EXPECT_TRUE(stored_json(*catalogue, a)) << "an unrated record whose look is kept is not empty";
  // Nothing has been given up so far, so there is nothing to tell the user.
  EXPECT_TRUE(catalogue->notices().empty());

  // This update does replace the unreadable look, which would be lost if the record were not
  // copied aside first.
  ASSERT_TRUE(write_updates(*catalogue, std::vector{look_update(a, look_with(3))}));
  // The strict reader works on a again, now that both of its members read.
  EXPECT_EQ(stored(*catalogue, a), frame_of(Rating::Unrated, look_with(3)));
  // The copy is of the record just before this update, so it holds Unrated from the step above and
  // not the original Four.
  EXPECT_EQ(talvane::testing::read_text(catalogue->unreadable_folder() / (a.hex() + ".unreadable")),
            R"({"rating":"Unrated","look":"a look of a later version"})");
}

TEST(SendLook, DropsTheUpdateOnceTheWriterIsGone) {
  LogCapture log("talvane::catalogue::writer");
  send_look(std::nullopt, id_of(1), look_with(1));  // shutting down: nothing to say
  EXPECT_EQ(log.text(), "");
  auto [sender, receiver] = channel<FrameUpdate>();
  std::optional<Sender<FrameUpdate>> slot(std::move(sender));
  // The slot still holds a sender but nobody receives, so the send fails. Unlike the empty slot
  // above, this loses a change and is logged.
  receiver.close();
  send_look(slot, id_of(1), look_with(1));
  send_look(slot, id_of(2), std::nullopt);
  // One line for each look lost; clearing a look, as in the second call, counts as a change like
  // any other.
  EXPECT_EQ(log.text(),
            "the catalogue writer is gone; a look was not saved\nthe catalogue writer is gone; a look was not saved\n");
}

}  // namespace
}  // namespace talvane::catalogue
