#pragma once
// The contact sheet's tile threads: two pools, "sheet-preview" (quick tiles from what the
// catalogue stores or the camera's embedded JPEG) and "sheet-render" (tiles rendered
// with the picture's look), each sharing one job queue behind a mutex and both sending
// on one results channel. A job made for an older generation (another folder was shown
// since) is dropped unrun. A pool's threads end when its queue's sending end is dropped,
// or after their running job when the results receiver is gone; letting the pool go
// cancels the jobs still running, then joins the threads.
#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "catalogue/catalogue.hpp"
#include "catalogue/records.hpp"
#include "imageload/develop.hpp"
#include "sheet_thumbs/tile_image.hpp"
#include "util/channel.hpp"

namespace talvane::sheet_thumbs {

using catalogue::Catalogue;
using catalogue::FrameId;
using catalogue::Look;

enum class TileKind : std::uint8_t { Preview, Render };

// The picture open in the viewport: its path, the as-shot gains of its file when it
// carries them, and the picture developed at a sixteenth of its size.
struct OpenPicture {
  std::filesystem::path path;
  std::optional<std::array<float, 3>> as_shot_gains;
  imageload::DevelopPtr develop;
};

struct TileJob {
  std::optional<Look> look;
  FrameId id;
  std::filesystem::path path;
  std::uint64_t generation = 0;
  std::uint64_t look_hash = 0;  // of `look`
  TileKind kind = TileKind::Preview;
  bool device = false;  // whether a render may use the GPU
  std::optional<OpenPicture> open;  // for the open picture: rendered from it, nothing decoded
  // Set when the pool running the job is let go; a long job stops at its next check.
  std::shared_ptr<std::atomic<bool>> cancel;
};

struct Tile {
  TileKind kind = TileKind::Preview;  // Render: shows the look of `look_hash` exactly
  std::uint64_t look_hash = 0;
  Rgb8Image image;
};

struct TileResult {
  FrameId id;
  std::uint64_t generation = 0;
  TileKind asked = TileKind::Preview;
  std::optional<Tile> tile;
};

using TileJobFunction = std::function<std::optional<Tile>(Catalogue&, const TileJob&)>;
using Generation = std::shared_ptr<std::atomic<std::uint64_t>>;

// A pool's queue and its threads. Letting it go cancels the running jobs, closes the
// queue and waits for the threads: drop the results receiver first, so that none starts
// another job.
struct TilePool {
  Sender<TileJob> jobs;
  std::vector<std::thread> threads;
  // Handed to every job the threads run.
  std::shared_ptr<std::atomic<bool>> cancel;

  TilePool() = default;
  TilePool(TilePool&&) = default;
  TilePool& operator=(TilePool&&) = delete;
  ~TilePool();
};

// Starts `count` threads named "{name}-{i}"; the program stops when one cannot start.
TilePool spawn_tile_pool(std::string_view name, std::size_t count, std::shared_ptr<Catalogue> catalogue,
                                Generation generation, Sender<TileResult> results, TileJobFunction job);

// The quick tile: the stored render (whatever look it shows), else the stored preview,
// else the camera's embedded JPEG turned upright, shrunk, and stored as the preview.
std::optional<Tile> sheet_preview_job(Catalogue& catalogue, const TileJob& job);

}  // namespace talvane::sheet_thumbs
