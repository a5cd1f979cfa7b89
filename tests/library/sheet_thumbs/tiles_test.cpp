// The tile threads and the per-frame requests: what each job makes of a picture, which
// jobs are sent, and what is done with their answers.
#include "sheet_thumbs/tiles.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "catalogue/catalogue_fixture.hpp"
#include "catalogue/previews.hpp"
#include "sheet/look_exchange.hpp"
#include "support/dng_writer.hpp"
#include "support/still_files.hpp"

namespace talvane::sheet_thumbs {
namespace {

namespace fs = std::filesystem;
using catalogue::testing::look_with;
using sheet::SheetEntry;

std::vector<std::uint8_t> flat_jpeg(std::uint32_t w, std::uint32_t h) {
  return testing::encode_jpeg(w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 3, 100));
}

// Writes a 64 x 48 raw whose embedded JPEG may be far larger than the raw itself. Without
// `preview` the file has no embedded picture, which makes a preview job fail on an otherwise good
// DNG.
void write_dng(const fs::path& path, std::optional<std::pair<std::uint32_t, std::uint32_t>> preview,
               std::uint16_t orientation = 1) {
  testing::DngSpec s;
  s.width = 64;
  s.height = 48;
  s.samples.assign(64 * 48, 2000);
  s.orientation = orientation;
  // The size recorded in the DNG and the JPEG's own size come from the same pair, so they agree.
  if (preview) s.preview = testing::DngPreview{preview->first, preview->second, flat_jpeg(preview->first, preview->second)};
  const std::vector<std::byte> bytes = testing::write_dng(s);
  const auto* first = reinterpret_cast<const std::uint8_t*>(bytes.data());
  testing::write_bytes(path, {first, first + bytes.size()});
}

class TileJobs : public catalogue::testing::CatalogueTest {
 protected:
  void SetUp() override { cat = open(); }
  // Sets only the id and the path; the other fields keep their defaults, so the job carries no
  // open picture.
  TileJob job_for(const fs::path& path, std::uint64_t id) { return TileJob{std::nullopt, FrameId{0, id}, path}; }
  std::shared_ptr<Catalogue> cat;
};

TEST_F(TileJobs, EmbeddedPreviewIsShrunkTurnedAndStored) {
  struct Case {
    std::uint32_t w, h;
    std::uint16_t orientation;
    std::uint32_t tw, th;
  };
  // The first picture is shrunk, the second fits and keeps its size, and the third is only turned:
  // 300 x 200 with orientation 6 becomes 200 x 300.
  const Case cases[] = {{6000, 4000, 1, 512, 341}, {400, 300, 1, 400, 300}, {300, 200, 6, 200, 300}};
  std::uint64_t id = 1;
  for (const Case& c : cases) {
    const fs::path path = dir.path() / fmt::format("p{}.dng", id);
    write_dng(path, std::pair(c.w, c.h), c.orientation);
    // The number that named the file also becomes the frame's id and is then raised, so each case
    // has its own place in the catalogue and can't be answered by the one before.
    const TileJob job = job_for(path, id++);
    const std::optional<Tile> tile = sheet_preview_job(*cat, job);
    ASSERT_TRUE(tile) << c.w;
    EXPECT_EQ(tile->kind, TileKind::Preview);
    EXPECT_EQ(std::pair(tile->image.width, tile->image.height), std::pair(c.tw, c.th)) << c.w << "x" << c.h;
    const auto stored = catalogue::get_preview(*cat, job.id);
    ASSERT_TRUE(stored && *stored) << "the preview is kept for the next time";
    // From here only the stored preview can answer.
    fs::remove(path);
    const std::optional<Tile> again = sheet_preview_job(*cat, job);
    ASSERT_TRUE(again) << "from the catalogue, without the file";
    EXPECT_EQ(again->image.bytes, tile->image.bytes) << "the tile shows what is stored";
  }
}

TEST_F(TileJobs, StoredRenderComesFirstAndMissingPreviewsGiveNothing) {
  const fs::path bare = dir.path() / "bare.dng";
  write_dng(bare, std::nullopt);
  // Three ways to have no preview: a good DNG without an embedded picture, a file that is missing
  // and a file that is no picture. All give an empty answer and not an error the caller must sort
  // out.
  EXPECT_FALSE(sheet_preview_job(*cat, job_for(bare, 7)));
  EXPECT_FALSE(sheet_preview_job(*cat, job_for(dir.path() / "gone.dng", 8)));
  const fs::path junk = dir.path() / "junk.dng";
  testing::write_bytes(junk, {1, 2, 3, 4});
  EXPECT_FALSE(sheet_preview_job(*cat, job_for(junk, 9)));

  const Rgb8Image image{32, 16, image_processing::PictureBytes(32 * 16 * 3, 10)};
  // Stored under the same id that the job for bare.dng used a moment ago without success, so the
  // next answer can only come from this render.
  ASSERT_TRUE(catalogue::put_render(*cat, FrameId{0, 7}, catalogue::Rendered{*encode_tile(image), 1234}));
  const std::optional<Tile> tile = sheet_preview_job(*cat, job_for(bare, 7));
  ASSERT_TRUE(tile);
  EXPECT_EQ(tile->kind, TileKind::Render);
  // The tile carries the hash of the look it shows, by which the service can tell that it is out
  // of date and ask for a new render.
  EXPECT_EQ(tile->look_hash, 1234u) << "whatever look the render shows";
}

// Job functions that count their calls, answer as told and can be held at a gate.
struct Scripted {
  // Atomic because the tile threads raise them while the test thread reads them. They are raised
  // after the gate, so a job held there is not counted yet.
  std::atomic<int> previews = 0, renders = 0;
  std::atomic<int> arrived = 0;  // jobs that have reached the gate
  // Guards `open`; the condition variable signals its changes.
  std::mutex m;
  std::condition_variable cv;
  bool open = true;
  // Read on the tile threads without a lock, so a test replaces an answer only while no job is
  // out. The picture is 2 x 2 pixels of 3 bytes, hence 12.
  std::function<std::optional<Tile>(const TileJob&)> preview_answer = [](const TileJob&) {
    return Tile{TileKind::Preview, 0, Rgb8Image{2, 2, image_processing::PictureBytes(12, 1)}};
  };
  // Repeats the hash the job asked for, which lets a test see which look the service wanted
  // rendered.
  std::function<std::optional<Tile>(const TileJob&)> render_answer = [](const TileJob& j) {
    return Tile{TileKind::Render, j.look_hash, Rgb8Image{2, 2, image_processing::PictureBytes(12, 2)}};
  };

  void wait_gate() {
    // Counted before the wait, so that a test can see that a job is under way although the gate is
    // shut.
    ++arrived;
    std::unique_lock lock(m);
    // Passes straight through when the gate is open, and goes back to waiting if the thread wakes
    // while it is shut.
    cv.wait(lock, [&] { return open; });
  }
  void set_gate(bool o) {
    {
      // The change is made under the mutex so that it can't fall between a job's check of `open`
      // and its going to sleep, which would lose the wake-up. The lock is let go before the
      // notify, so woken jobs can take it at once.
      std::lock_guard lock(m);
      open = o;
    }
    cv.notify_all();
  }
};

// The threads hold the script, so a job still finishing after its test reads live state.
TileFunctions functions_of(const std::shared_ptr<Scripted>& script) {
  // Each function keeps its own shared pointer to the script. NoTileThreadOutlivesTheService
  // counts these owners to learn whether the threads have let go.
  return {[script](Catalogue&, const TileJob& j) {
            script->wait_gate();
            ++script->previews;
            return script->preview_answer(j);
          },
          [script](Catalogue&, const TileJob& j) {
            script->wait_gate();
            ++script->renders;
            return script->render_answer(j);
          }};
}

// A service with scripted jobs and six scanned entries with ids of their own. The paths lead
// nowhere, which does no harm because the scripted jobs don't open them. Tests pass their own
// times to the service, so waits of seconds cost no real time.
class TileRequests : public catalogue::testing::CatalogueTest {
 protected:
  void SetUp() override {
    cat = open();
    service = std::make_unique<TileService>(functions_of(script_));
    service->attach_catalogue(cat);
    for (std::uint64_t i = 0; i < 6; ++i) {
      SheetEntry e{fmt::format("/p/{}.dng", i)};
      e.scanned = true;
      e.id = FrameId{1, i};
      entries.push_back(e);
    }
  }
  // The gate must be open before the service is destroyed, since its end waits for jobs under way
  // and a job held at a shut gate would never finish.
  void TearDown() override { script.set_gate(true); }

  // Declared before the service, so it is destroyed after it. The reference below must follow the
  // pointer it is bound to.
  std::shared_ptr<Scripted> script_ = std::make_shared<Scripted>();
  Scripted& script = *script_;

  // Requests `wanted` each round and takes the answers until nothing is out.
  std::vector<std::pair<FrameId, Tile>> settle(std::vector<std::size_t> wanted, Clock::time_point now = Clock::now()) {
    std::vector<std::pair<FrameId, Tile>> got;
    // Each call to settle sends one request, and the loop only collects. A picture that needs a
    // quick tile and then a render therefore takes two calls.
    service->request(entries, wanted, now);
    // Gives up after 5000 rounds of at least a millisecond, so a lost answer becomes a failed
    // check and not a hanging test.
    for (int round = 0; round < 5000 && service->pending() > 0; ++round) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      for (auto& t : service->take_results(now)) got.push_back(std::move(t));
    }
    EXPECT_EQ(service->pending(), 0u);
    return got;
  }

  std::shared_ptr<Catalogue> cat;
  std::unique_ptr<TileService> service;
  std::vector<SheetEntry> entries;
};

TEST_F(TileRequests, QuickTileThenRenderThenNothing) {
  // Three kinds of index go into the first request: 0 is ready, 1 is not scanned yet, and 9 lies
  // past the six entries and must be skipped without being read.
  entries[1].scanned = false;
  entries[0].look = look_with(3);
  const auto first = settle({0, 1, 9});
  ASSERT_EQ(first.size(), 1u) << "the unscanned entry and the index past the end ask for nothing";
  EXPECT_EQ(first[0].second.kind, TileKind::Preview);
  const auto second = settle({0, 1});
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].second.kind, TileKind::Render);
  // The tile the service now holds must be the render of the entry's look; this match of hashes is
  // what makes the following request ask for nothing.
  EXPECT_EQ(service->tile(entries[0].id)->look_hash, catalogue::look_hash(look_with(3)));
  EXPECT_TRUE(settle({0}).empty()) << "a current render needs nothing";
  EXPECT_EQ(script.previews, 1);
  EXPECT_EQ(script.renders, 1);

  entries[0].look = look_with(4);  // the look changed: rendered again
  EXPECT_EQ(settle({0}).size(), 1u);
  EXPECT_EQ(script.renders, 2);
}

TEST_F(TileRequests, AWayThatFailedIsNotTriedAgain) {
  script.preview_answer = [](const TileJob&) { return std::optional<Tile>(); };
  script.render_answer = [](const TileJob&) { return std::optional<Tile>(); };
  // The first round tries the preview, the second the render, and the last two have no way left to
  // try. Without a memory of failures, each frame drawn would send the same jobs again.
  for (int frame = 0; frame < 4; ++frame) EXPECT_TRUE(settle({2}).empty());
  EXPECT_EQ(script.previews, 1);
  EXPECT_EQ(script.renders, 1) << "no embedded picture: a render once, then nothing";

  // It is the same catalogue, but attaching one is what counts as a new folder, and it clears what
  // was noted as failed.
  service->attach_catalogue(cat);
  settle({2});
  EXPECT_EQ(script.previews, 2) << "a new folder tries again";
}

TEST_F(TileRequests, AQuickTileNeverReplacesARender) {
  // The stored render of an older look comes as the quick tile; a render replaces it.
  script.preview_answer = [](const TileJob&) {
    // The hash 99 belongs to no look of this entry, so the tile can be shown but a render is still
    // due.
    return Tile{TileKind::Render, 99, Rgb8Image{2, 2, image_processing::PictureBytes(12, 5)}};
  };
  const auto first = settle({3});
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].second.look_hash, 99u);
  const auto second = settle({3});
  ASSERT_EQ(second.size(), 1u);
  // The entry has no look, so the render that takes over carries the hash of an empty one.
  EXPECT_EQ(second[0].second.look_hash, catalogue::look_hash(std::nullopt));
}

TEST_F(TileRequests, AnOldGenerationsTilesAreDropped) {
  // With the gate shut, none of the six jobs can finish before the folder is changed.
  script.set_gate(false);
  service->request(entries, std::vector<std::size_t>{0, 1, 2, 3, 4, 5}, Clock::now());
  EXPECT_EQ(service->pending(), 6u);
  service->attach_catalogue(cat);  // another folder
  // The old requests are forgotten at once, without waiting for the jobs that are still held at
  // the gate.
  EXPECT_EQ(service->pending(), 0u);
  script.set_gate(true);
  // A new id keeps the new folder's tile apart from late answers for the old {1, 0}.
  entries[0].id = FrameId{2, 0};
  const auto got = settle({0});
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].first, (FrameId{2, 0}));
  for (std::uint64_t i = 1; i < 6; ++i) EXPECT_FALSE(service->tile(FrameId{1, i})) << i;
  // An upper bound and not an exact count, because how many old jobs had reached a thread when the
  // folder changed depends on timing: at most 4, plus 1 for the new folder.
  EXPECT_LE(script.previews, 5) << "at most the four running jobs of the old folder ran, and the new one";
}

TEST_F(TileRequests, TheOpenPictureWaitsForItsLookToSettle) {
  service->set_current(entries[4].path);
  // The wait is half a second from the request that first sees the look. At 499 ms it is not over.
  // The edit is first seen at 600 ms, so 1000 ms is only 400 ms later, and 1100 ms is the first
  // time that is late enough.
  const Clock::time_point t0 = Clock::now();
  EXPECT_TRUE(settle({4}, t0).empty());
  EXPECT_TRUE(settle({4}, t0 + std::chrono::milliseconds(499)).empty());
  entries[4].look = look_with(1);  // edited: the wait starts again
  EXPECT_TRUE(settle({4}, t0 + std::chrono::milliseconds(600)).empty());
  EXPECT_TRUE(settle({4}, t0 + std::chrono::milliseconds(1000)).empty());
  EXPECT_EQ(settle({4}, t0 + std::chrono::milliseconds(1100)).size(), 1u);
  // The requests made during the wait sent no job at all.
  EXPECT_EQ(script.previews, 1);
}

// The open picture's render waits for the window's development of it; its quick tile
// does not.
TEST_F(TileRequests, TheOpenPicturesRenderWaitsForItsDevelopment) {
  // With no quick tile to be had, a render is the next thing the service would ask for.
  script.preview_answer = [](const TileJob&) { return std::optional<Tile>(); };
  std::atomic<bool> carried{false};
  script.render_answer = [&](const TileJob& j) {
    carried = j.open.has_value();
    return std::optional<Tile>(Tile{TileKind::Render, j.look_hash, Rgb8Image{2, 2, image_processing::PictureBytes(12, 1)}});
  };
  service->set_current(entries[4].path);
  const Clock::time_point t0 = Clock::now();
  // The frames are a second apart, longer than the wait for a settled look, so only the missing
  // development can be holding the render back.
  for (int frame = 0; frame < 4; ++frame) settle({4}, t0 + std::chrono::seconds(1 + frame));
  EXPECT_EQ(script.previews, 1);
  EXPECT_EQ(script.renders, 0) << "no development of the open picture yet";
  // The record for this path is what releases the render. Its development may be null here because
  // the scripted job doesn't read it.
  service->set_open(OpenPicture{entries[4].path, std::nullopt, nullptr});
  EXPECT_EQ(settle({4}, t0 + std::chrono::seconds(6)).size(), 1u);
  EXPECT_EQ(script.renders, 1);
  EXPECT_TRUE(carried);
}

TEST_F(TileRequests, OnlyTheOpenPicturesJobsCarryItsRecord) {
  // Two preview jobs can run at the same time on different threads, and both write to the map.
  std::mutex m;
  std::map<std::string, bool> carried;
  script.preview_answer = [&](const TileJob& j) {
    std::lock_guard lock(m);
    // Comparing the gains shows that the job holds the very record given to set_open, not just
    // some open picture.
    carried[j.path.string()] = j.open.has_value() && j.open->as_shot_gains == std::array{2.0f, 1.0f, 1.5f};
    return std::optional<Tile>();
  };
  service->set_current(entries[4].path);
  service->set_open(OpenPicture{entries[4].path, std::array{2.0f, 1.0f, 1.5f}, nullptr});
  const Clock::time_point t0 = Clock::now();
  // The first call fetches the tile for entry 2 and starts the wait for the open entry 4; the
  // second comes 600 ms later, when that wait is over.
  settle({2, 4}, t0);
  settle({2, 4}, t0 + std::chrono::milliseconds(600));
  std::lock_guard lock(m);
  EXPECT_EQ(carried, (std::map<std::string, bool>{{"/p/2.dng", false}, {"/p/4.dng", true}}));
}

TEST_F(TileRequests, ByteIdenticalCopiesShareOneTileAndThenRest) {
  // Two copies of one small DNG: the scan gives them one identity.
  const fs::path a = dir.path() / "a.dng", b = dir.path() / "b.dng";
  write_dng(a, std::pair(64u, 48u));
  fs::copy_file(a, b);
  auto [sender, receiver] = channel<sheet::ScanResult>();
  const std::atomic<bool> cancel(false);
  sheet::scan_folder(std::vector<fs::path>{a, b}, cancel, *cat, sender);
  // Lets go of the sending end before the drain, so that the receiver can find the channel closed
  // and report the scan as finished.
  sender.reset();
  // Both entries start without an id; draining the scan fills it in and marks them as scanned.
  entries = {SheetEntry{a}, SheetEntry{b}};
  bool finished = false;
  sheet::drain_scan(receiver, entries, &finished);
  ASSERT_TRUE(finished);
  ASSERT_TRUE(entries[0].scanned && entries[1].scanned);
  // Everything below rests on this: tiles are kept by id and not by path, so the two entries lead
  // to one tile.
  ASSERT_EQ(entries[0].id, entries[1].id);

  // The first copy is open and its look is edited and saved.
  const std::optional<Look> live = look_with(5);
  sheet::LookExchangeFrame f;
  f.current_picture = a;
  f.sheet_entries = &entries;
  // Both callbacks answer from `live`, so the hash and the look that is saved belong together.
  f.settings_hash = [&] { return catalogue::look_hash(live); };
  f.current_look = [&] { return live; };
  sheet::LookExchange().save_live_look(f);
  EXPECT_EQ(entries[1].look, live) << "the copy shares the picture's look";

  service->set_current(a);
  service->set_open(OpenPicture{a, std::nullopt, nullptr});
  const Clock::time_point t0 = Clock::now();
  // Both orders are tried because the open copy must be handled alike whether it comes before or
  // after the other one. The four rounds leave time for the wait, the quick tile, the render and
  // one round that should be idle.
  for (const std::vector<std::size_t>& order : {std::vector<std::size_t>{0, 1}, std::vector<std::size_t>{1, 0}})
    for (int frame = 0; frame < 4; ++frame) settle(order, t0 + std::chrono::seconds(frame));
  EXPECT_EQ(script.previews, 1);
  EXPECT_EQ(script.renders, 1) << "one render for the picture and its look";
  EXPECT_EQ(service->tile(entries[0].id)->look_hash, catalogue::look_hash(live));

  // The entries now hold looks 5 and 6 under one id. If each asked for its own, every render would
  // make the other's stale, and the two would replace one another without end.
  entries[1].look = look_with(6);  // copies that disagree still share one tile
  for (int frame = 0; frame < 4; ++frame) settle({0, 1}, t0 + std::chrono::seconds(10 + frame));
  EXPECT_EQ(script.renders, 1);
  service->request(entries, std::vector<std::size_t>{0, 1}, t0 + std::chrono::seconds(20));
  EXPECT_EQ(service->pending(), 0u) << "nothing is out: the pools rest";
}

TEST_F(TileRequests, IdlePoolsAreLetGoAndComeBack) {
  using std::chrono::seconds;
  // Pools are let go 30 seconds after the last answer. The first answer is taken at t0, so at 29
  // seconds they still run. The second is taken at t0 + 2, which makes 31 too early and 32 just
  // enough.
  const Clock::time_point t0 = Clock::now();
  EXPECT_EQ(settle({0}, t0).size(), 1u);
  ASSERT_TRUE(service->running());
  service->stop_idle(t0 + seconds(29));
  EXPECT_TRUE(service->running());
  // The shut gate keeps the next tile out, so a pool with work under way can be tested long past
  // its idle time.
  script.set_gate(false);
  service->request(entries, std::vector<std::size_t>{1}, t0 + seconds(1));
  service->stop_idle(t0 + seconds(40));
  EXPECT_TRUE(service->running()) << "a tile is still out";
  script.set_gate(true);
  // An empty request asks for nothing new and only takes the answer that is out, which starts the
  // idle time again from t0 + 2.
  settle({}, t0 + seconds(2));
  service->stop_idle(t0 + seconds(31));
  EXPECT_TRUE(service->running()) << "its answer came 29 seconds before";
  service->stop_idle(t0 + seconds(32));
  EXPECT_FALSE(service->running());
  EXPECT_EQ(settle({2}, t0 + seconds(33)).size(), 1u) << "the next request starts them again";
}

// Letting a pool go hands its running job the cancel that a render gives up on, so that
// the window closes without waiting for a long tile render to finish.
TEST_F(TileJobs, LettingAPoolGoCancelsItsRunningJob) {
  std::atomic<bool> started{false};
  std::atomic<bool> saw_cancel{false};
  const TileJobFunction job = [&](Catalogue&, const TileJob& j) -> std::optional<Tile> {
    started = true;
    // As long as a long render takes, at most; a cancel ends the wait.
    for (int i = 0; i < 10000 && !(j.cancel && j.cancel->load()); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Read again after the loop, because the loop also ends when its time runs out, and only a
    // cancel should count.
    saw_cancel = j.cancel && j.cancel->load();
    return std::nullopt;
  };
  auto [results, replies] = channel<TileResult>();
  {
    // The pool lives in a block of its own, since its destruction at the closing brace is the step
    // being tested. The wait for `started` comes first because a job that is still queued may be
    // dropped without ever running.
    TilePool pool = spawn_tile_pool("cancel-test", 1, cat, std::make_shared<std::atomic<std::uint64_t>>(0),
                                    results, job);
    ASSERT_TRUE(pool.jobs.send(job_for(dir.path() / "any.dng", 1)));
    while (!started) std::this_thread::yield();
  }
  // Reading the flag here relies on the pool having waited for its thread; otherwise the job might
  // not have stored it yet.
  EXPECT_TRUE(saw_cancel);
}

}  // namespace
}  // namespace talvane::sheet_thumbs

namespace talvane::sheet_thumbs {
namespace {

TEST_F(TileRequests, NoTileThreadOutlivesTheService) {
  // Holds the jobs at the gate, so that the service is certain to be destroyed while one is under
  // way.
  script.set_gate(false);
  service->request(entries, std::vector<std::size_t>{0, 1, 2}, Clock::now());
  while (script.arrived.load() == 0) std::this_thread::yield();  // a job is under way
  // The reset below blocks this thread until the jobs end, so another thread has to open the gate.
  // The short sleep lets the reset begin first.
  std::thread opener([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    script.set_gate(true);
  });
  service.reset();  // waits for the jobs under way; the queued ones are dropped
  opener.join();
  // The job that was under way ran to its end. How many more did depends on how many had left the
  // queue.
  EXPECT_GE(script.previews.load(), 1);
  // The one owner left is the fixture. A thread still alive would hold its function, and with it
  // another reference to the script.
  EXPECT_EQ(script_.use_count(), 1) << "every thread has let go of its job function";
}

// Closing the window lets the service go: a render under way is told to stop rather
// than waited for.
TEST_F(TileRequests, LettingTheServiceGoCancelsTheRendersUnderWay) {
  // Takes the quick tile first, so that the next request for this entry is a render.
  ASSERT_EQ(settle({0}).size(), 1u);
  // Shared with the job function by value, so the flag lives as long as anything that may still
  // write it.
  auto saw_cancel = std::make_shared<std::atomic<bool>>(false);
  script.render_answer = [saw_cancel](const TileJob& j) -> std::optional<Tile> {
    // Ends after 20000 rounds even without a cancel, so a failure shows in the check at the end
    // and not as a hang.
    for (int i = 0; i < 20000 && !(j.cancel && j.cancel->load()); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    saw_cancel->store(j.cancel && j.cancel->load());
    return std::nullopt;
  };
  service->request(entries, std::vector<std::size_t>{0}, Clock::now());
  // The count goes up just before the scripted answer is called, so once it is 1 the job is past
  // the queue and can't be dropped unrun.
  for (int i = 0; i < 5000 && script.renders.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(script.renders.load(), 1) << "the render is under way";
  service.reset();
  EXPECT_TRUE(saw_cancel->load()) << "the running render was cancelled, not waited for";
}

}  // namespace
}  // namespace talvane::sheet_thumbs
