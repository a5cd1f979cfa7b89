#pragma once
// Which tiles the contact sheet asks for each frame, and what becomes of the answers.
// Main thread only; the pools start on the first request that finds a catalogue.
//
// For each wanted entry that is scanned: a Render tile of the entry's current look hash
// is current; otherwise a Render job is wanted when any tile exists or the Preview way
// failed, else a Preview job. A way that answered without a tile is not tried again, and
// a job is never sent twice while it is out. Byte-identical copies share one identity
// and so one tile. The open picture's job (and its copies') waits until its look hash
// has held still for half a second. A quick tile never replaces a rendered
// one, and answers of an older generation (another folder shown since) are dropped.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include "sheet/entry.hpp"
#include "sheet_thumbs/pool.hpp"
#include "sheet_thumbs/render_job.hpp"

namespace talvane::sheet_thumbs {

using Clock = std::chrono::steady_clock;

struct KnownTile {
  TileKind kind = TileKind::Preview;
  std::uint64_t look_hash = 0;
};

struct TileFunctions {
  TileJobFunction preview = sheet_preview_job;
  TileJobFunction render = sheet_render_job;
};

class TileService {
 public:
  explicit TileService(TileFunctions functions = {});
  ~TileService();
  TileService(const TileService&) = delete;
  TileService& operator=(const TileService&) = delete;

  // A new folder (or none): forgets every tile and request, and starts a generation so
  // that jobs still queued do not run and late answers are dropped.
  void attach_catalogue(std::shared_ptr<Catalogue> catalogue);

  // The picture open in the viewport, or none.
  void set_current(std::optional<std::filesystem::path> path) { current_ = std::move(path); }
  // The open picture's record for its render jobs; none while it is loading.
  void set_open(std::optional<OpenPicture> open) { open_ = std::move(open); }
  void set_device(bool device) { device_ = device; }

  void request(std::span<const sheet::SheetEntry> entries, std::span<const std::size_t> wanted, Clock::time_point now);
  // The answers waiting, as tiles to install; each replaces the picture's earlier one.
  std::vector<std::pair<FrameId, Tile>> take_results(Clock::time_point now);

  // Pools with nothing out whose last job or answer is 30 seconds old or more are let go
  // (their queues close, so their threads end); the next request starts them again.
  void stop_idle(Clock::time_point now);
  bool running() const { return pools_.has_value(); }
  // The open picture's look changed less than half a second ago: its tile is still due.
  bool settling(Clock::time_point now) const;

  const KnownTile* tile(FrameId id) const;
  std::size_t pending() const { return requested_.size(); }
  std::uint64_t generation() const { return tile_generation_; }

 private:
  // Members go in reverse order: the results receiver first, so that the pools' threads
  // end after their running job when the pools wait for them.
  struct Pools {
    TilePool preview;
    TilePool render;
    Receiver<TileResult> results;
  };

  TileFunctions functions_;
  std::shared_ptr<Catalogue> catalogue_;
  Generation counter_;
  std::uint64_t tile_generation_ = 0;
  std::optional<Pools> pools_;
  Clock::time_point last_activity_{};
  std::optional<std::filesystem::path> current_;
  std::optional<OpenPicture> open_;
  std::optional<std::pair<std::uint64_t, Clock::time_point>> current_look_;
  bool device_ = false;
  std::map<FrameId, KnownTile> tiles_;
  std::set<std::pair<FrameId, TileKind>> requested_;
  std::set<std::pair<FrameId, TileKind>> tried_;
};

}  // namespace talvane::sheet_thumbs
