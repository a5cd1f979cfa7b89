// Contact sheet tiles of the 24-megapixel raw scene rendered with the default look, as the
// sheet's render threads make them: the decode and development at a sixteenth, the film
// render at the tile's size, the encode and the store in a fresh catalogue. Each iteration
// is another frame, so that none finds its tile stored. With two threads, the sheet's two
// render threads side by side, sharing the catalogue and the decode gate.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "catalogue/catalogue.hpp"
#include "catalogue/previews.hpp"
#include "scene_dng.hpp"
#include "sheet_thumbs/render_job.hpp"
#include "temp_folder.hpp"
#include "util/memory_gate.hpp"

namespace {

using namespace talvane;

struct Shared {
  bench::TempFolder config;
  std::shared_ptr<catalogue::Catalogue> catalogue;
  MemoryGate gate{std::uint64_t{1} << 30};
};

// The catalogue, and the tables every tile shares made by a first tile.
Shared& shared() {
  static Shared made;
  static const bool ready = [] {
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, 1 << 20);  // as the window allocates
#endif
    made.catalogue = catalogue::Catalogue::open_in(made.config.path / "catalogue").catalogue;
    if (!made.catalogue) return false;
    sheet_thumbs::TileJob first{std::nullopt, catalogue::FrameId{0, 0}, bench::scene_dng(), 0,
                                catalogue::look_hash(std::nullopt), sheet_thumbs::TileKind::Render};
    return sheet_thumbs::render_tile_within(*made.catalogue, first, made.gate).has_value();
  }();
  if (!ready) made.catalogue.reset();
  return made;
}

void BM_SheetTileOf24MpRaw(benchmark::State& state) {
  Shared& s = shared();
  if (!s.catalogue) {
    state.SkipWithError("no catalogue or no first tile");
    return;
  }
  const auto thread = static_cast<std::uint64_t>(state.thread_index()) + 1;
  std::uint64_t frame = 1;
  for (auto _ : state) {
    sheet_thumbs::TileJob job{std::nullopt, catalogue::FrameId{thread, frame++}, bench::scene_dng(), 0,
                              catalogue::look_hash(std::nullopt), sheet_thumbs::TileKind::Render};
    if (!sheet_thumbs::render_tile_within(*s.catalogue, job, s.gate)) state.SkipWithError("no tile");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SheetTileOf24MpRaw)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime()->Threads(1)->Threads(2);

}  // namespace
