/*
 * Runs tile jobs on a set of threads and supplies the job that makes quick tiles. spawn_tile_pool
 * gives its threads one shared queue; each thread takes a job, drops it if its generation is out
 * of date, runs the job function and sends the outcome to the results channel. The cancel flag is
 * shared by the pool, its threads and the jobs they run, and the destructor relies on it to end
 * them. sheet_preview_job fits the job function's signature and tries stored pictures before it
 * touches the file.
 */
#include "sheet_thumbs/pool.hpp"

#include <mutex>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "catalogue/previews.hpp"
#include "librawload/librawload.hpp"
#include "logging/logging.hpp"
#include "util/memory_budget.hpp"
#include "util/regular_file.hpp"
#include "util/thread_name.hpp"
#include "util/thread_start.hpp"

namespace talvane::sheet_thumbs {

namespace {

auto log() { return logging::logger("talvane::sheet_thumbs"); }

struct SharedQueue {
  std::mutex lock;
  Receiver<TileJob> jobs;
};

void tile_worker(const std::shared_ptr<SharedQueue>& queue, Catalogue& catalogue, const Generation& generation,
                 const std::shared_ptr<std::atomic<bool>>& cancel, const Sender<TileResult>& results,
                 const TileJobFunction& job) {
  for (;;) {
    std::optional<TileJob> next;
    {
      // The lock is held while recv waits, so one thread waits on the channel and the others on
      // the mutex. It is released before the job runs; otherwise the jobs would run one at a time.
      std::lock_guard hold(queue->lock);
      next = queue->jobs.recv();
    }
    if (!next) return;
    // Checked after the wait, since the flag may have been set meanwhile; the job just taken is
    // then dropped without a result.
    if (cancel->load(std::memory_order_acquire)) return;
    // The generation is compared only before the run. A job overtaken while running still sends
    // its tile, marked with its own generation so the receiver can tell.
    if (next->generation != generation->load(std::memory_order_acquire)) continue;
    next->cancel = cancel;
    std::optional<Tile> tile = job(catalogue, *next);
    // A job that made no tile is reported too, with an empty `tile`. A failed send means that
    // nobody receives any more, so the thread ends.
    if (!results.send(TileResult{next->id, next->generation, next->kind, std::move(tile)})) return;
  }
}

// Decoded, turned upright and shrunk; the shrunk picture stored, then read back so the
// tile is exactly what the catalogue holds.
std::optional<Tile> stored_as_preview(Catalogue& catalogue, const TileJob& job, Rgb8Image image) {
  Rgb8Image shrunk = shrink_tile(std::move(image));
  std::optional<std::vector<std::uint8_t>> encoded = encode_tile(shrunk);
  if (!encoded) {
    log()->warn("{}: the picture would not encode", job.path.string());
    return Tile{TileKind::Preview, 0, std::move(shrunk)};
  }
  // A failed store costs only the stored copy: it is logged, and the tile is still returned.
  if (auto stored = catalogue::put_preview(catalogue, job.id, *encoded); !stored)
    log()->warn("{}: {}", job.path.string(), stored.error().message);
  std::optional<Rgb8Image> again = decode_stored_tile(*encoded);
  return Tile{TileKind::Preview, 0, again ? std::move(*again) : std::move(shrunk)};
}

}  // namespace

// The order matters: the flag is raised first so that a thread woken by the closing queue sees it,
// then the sending end is dropped to end the wait in recv, and only then are the threads joined.
// Joining first would wait for ever on an idle thread. A moved-from pool has a null `cancel` and
// no threads, hence the test.
TilePool::~TilePool() {
  if (cancel) cancel->store(true, std::memory_order_release);
  jobs = Sender<TileJob>();
  for (std::thread& t : threads)
    if (t.joinable()) t.join();
}

TilePool spawn_tile_pool(std::string_view name, std::size_t count, std::shared_ptr<Catalogue> catalogue,
                         Generation generation, Sender<TileResult> results, TileJobFunction job) {
  auto [sender, receiver] = channel<TileJob>();
  auto queue = std::make_shared<SharedQueue>();
  queue->jobs = std::move(receiver);
  TilePool pool;
  pool.jobs = std::move(sender);
  pool.cancel = std::make_shared<std::atomic<bool>>(false);
  const std::shared_ptr<std::atomic<bool>> cancel = pool.cancel;
  for (std::size_t i = 0; i < count; ++i) {
    // Each thread holds its own shared pointers and its own copy of `results`, and nothing refers
    // to the TilePool itself, so the pool can be moved while its threads run.
    pool.threads.push_back(start_thread("a thread for the contact sheet tiles",
                                        [queue, catalogue, generation, cancel, results, job,
                                         thread = fmt::format("{}-{}", name, i)] {
                                          set_current_thread_name(thread);
                                          tile_worker(queue, *catalogue, generation, cancel, results, job);
                                        }));
  }
  return pool;
}

// Falls through from one source to the next: a read error or a picture that will not decode moves
// on just as a missing one does. A stored render is returned under the hash it was stored with,
// not the job's, so the caller can see whether it shows the current look.
std::optional<Tile> sheet_preview_job(Catalogue& catalogue, const TileJob& job) {
  const std::string path = job.path.string();
  if (auto render = catalogue::get_render(catalogue, job.id); !render) {
    log()->warn("{}: {}", path, render.error().message);
  } else if (*render) {
    if (std::optional<Rgb8Image> image = decode_stored_tile((*render)->bytes))
      return Tile{TileKind::Render, (*render)->look_hash, std::move(*image)};
  }
  if (auto preview = catalogue::get_preview(catalogue, job.id); !preview) {
    log()->warn("{}: {}", path, preview.error().message);
  } else if (*preview) {
    if (std::optional<Rgb8Image> image = decode_stored_tile(**preview)) return Tile{TileKind::Preview, 0, std::move(*image)};
  }
  // LibRaw reads the file's parts as it needs them; a file too large to be a picture is
  // declined before any of it is read.
  const librawload::FileSource source{job.path};
  Result<RegularFile> file = RegularFile::open(job.path);
  // Folds a failed open and an excessive size into one status, so both are logged and declined in
  // one place.
  Status readable = file ? check_file_size(file->size(), source.limit) : Status(fail(file.error()));
  if (!readable) {
    log()->warn("{}: {}", path, readable.error());
    return std::nullopt;
  }
  Result<std::optional<librawload::EmbeddedJpeg>> embedded = librawload::read_embedded_jpeg(source);
  if (!embedded || !*embedded) return std::nullopt;
  std::optional<Rgb8Image> image = decode_stored_tile((*embedded)->bytes);
  if (!image) return std::nullopt;
  // Only the embedded JPEG needs turning, as the preview is stored after the turn. Turning comes
  // before shrinking, so the tile's size follows from the upright picture.
  return stored_as_preview(catalogue, job, orient_tile(std::move(*image), (*embedded)->flip));
}

}  // namespace talvane::sheet_thumbs
