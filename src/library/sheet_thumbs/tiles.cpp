#include "sheet_thumbs/tiles.hpp"

#include <algorithm>

#include "catalogue/previews.hpp"

namespace talvane::sheet_thumbs {

namespace {

constexpr Clock::duration kSettle = std::chrono::milliseconds(500);

}  // namespace

TileService::TileService(TileFunctions functions)
    : functions_(std::move(functions)), counter_(std::make_shared<std::atomic<std::uint64_t>>(0)) {}

// Dropping the job senders closes the queues, which ends the pools' threads.
TileService::~TileService() = default;

void TileService::attach_catalogue(std::shared_ptr<Catalogue> catalogue) {
  catalogue_ = std::move(catalogue);
  tile_generation_ = counter_->fetch_add(1, std::memory_order_acq_rel) + 1;
  tiles_.clear();
  requested_.clear();
  tried_.clear();
  current_look_.reset();
}

void TileService::request(std::span<const sheet::SheetEntry> entries, std::span<const std::size_t> wanted,
                          Clock::time_point now) {
  if (!catalogue_) return;
  if (!pools_) {
    auto [sender, receiver] = channel<TileResult>();
    Pools p{spawn_tile_pool("sheet-preview", 4, catalogue_, counter_, sender, functions_.preview),
            spawn_tile_pool("sheet-render", 2, catalogue_, counter_, sender, functions_.render), std::move(receiver)};
    pools_.emplace(std::move(p));
    last_activity_ = now;
  }

  // The open picture, and any byte-identical copy of it (one identity, one tile), waits
  // for its look to settle and carries the open record.
  std::optional<FrameId> current_id;
  bool current_ready = false;
  if (current_) {
    const auto it = std::find_if(entries.begin(), entries.end(),
                                 [&](const sheet::SheetEntry& e) { return sheet::same_path(e.path, *current_); });
    if (it != entries.end() && it->scanned) {
      current_id = it->id;
      const std::uint64_t h = catalogue::look_hash(it->look);
      if (current_look_ && current_look_->first == h)
        current_ready = now - current_look_->second >= kSettle;
      else
        current_look_.emplace(h, now);
    }
  }

  // Copies share one tile: the first wanted entry of an identity decides for it, so two
  // entries that disagree on the look cannot take turns replacing the tile.
  std::set<FrameId> decided;
  for (const std::size_t index : wanted) {
    if (index >= entries.size() || !entries[index].scanned) continue;
    const sheet::SheetEntry& e = entries[index];
    if (!decided.insert(e.id).second) continue;
    const std::uint64_t h = catalogue::look_hash(e.look);
    TileKind kind = TileKind::Preview;
    if (const auto known = tiles_.find(e.id); known != tiles_.end()) {
      if (known->second.kind == TileKind::Render && known->second.look_hash == h) continue;
      kind = TileKind::Render;
    } else if (tried_.contains({e.id, TileKind::Preview})) {
      kind = TileKind::Render;
    }
    if (tried_.contains({e.id, kind})) continue;
    const bool is_current = current_id == e.id;
    if (is_current && !current_ready) continue;
    // The open picture is rendered from the picture the window develops, once there is
    // one: a decode of its own would take the cores from the window's.
    const bool open_known = is_current && open_ && sheet::same_path(open_->path, *current_);
    if (is_current && kind == TileKind::Render && !open_known) continue;
    if (!requested_.insert({e.id, kind}).second) continue;
    TileJob job{e.look, e.id, e.path, tile_generation_, h, kind, device_, std::nullopt};
    if (open_known) job.open = open_;
    const Sender<TileJob>& queue = kind == TileKind::Preview ? pools_->preview.jobs : pools_->render.jobs;
    last_activity_ = now;
    if (!queue.send(std::move(job))) {
      pools_.reset();  // they start again on the next request
      requested_.erase({e.id, kind});
      return;
    }
  }
}

std::vector<std::pair<FrameId, Tile>> TileService::take_results(Clock::time_point now) {
  std::vector<std::pair<FrameId, Tile>> out;
  if (!pools_) return out;
  for (;;) {
    auto [state, result] = pools_->results.try_recv();
    if (state != TryRecv::Value) break;
    requested_.erase({result->id, result->asked});
    last_activity_ = now;
    if (result->generation != tile_generation_) continue;
    if (!result->tile) {
      tried_.insert({result->id, result->asked});
      continue;
    }
    const auto known = tiles_.find(result->id);
    if (result->tile->kind == TileKind::Preview && known != tiles_.end() && known->second.kind == TileKind::Render)
      continue;
    tiles_[result->id] = KnownTile{result->tile->kind, result->tile->look_hash};
    // An earlier answer of this frame for the same picture is replaced.
    std::erase_if(out, [&](const auto& t) { return t.first == result->id; });
    out.emplace_back(result->id, std::move(*result->tile));
  }
  return out;
}

void TileService::stop_idle(Clock::time_point now) {
  if (pools_ && requested_.empty() && now - last_activity_ >= std::chrono::seconds(30)) pools_.reset();
}

bool TileService::settling(Clock::time_point now) const {
  return current_look_ && now - current_look_->second < kSettle;
}

const KnownTile* TileService::tile(FrameId id) const {
  const auto it = tiles_.find(id);
  return it == tiles_.end() ? nullptr : &it->second;
}

}  // namespace talvane::sheet_thumbs
