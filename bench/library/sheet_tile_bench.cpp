// One contact sheet tile of the 24-megapixel raw scene rendered with the default look, as
// the sheet's render threads make it: the decode and development at a sixteenth, the film
// render at the tile's size, the encode and the store in a fresh catalogue. Each iteration
// is another frame, so that none finds its tile stored.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdint>
#include <filesystem>
#include <optional>

#include "catalogue/catalogue.hpp"
#include "catalogue/previews.hpp"
#include "scene_dng.hpp"
#include "sheet_thumbs/render_job.hpp"
#include "temp_folder.hpp"
#include "util/memory_gate.hpp"

namespace {

using namespace talvane;

void BM_SheetTileOf24MpRaw(benchmark::State& state) {
  const bench::TempFolder config;
  auto opened = catalogue::Catalogue::open_in(config.path / "catalogue");
  if (!opened.catalogue) {
    state.SkipWithError("no catalogue");
    return;
  }
#if defined(__GLIBC__)
  mallopt(M_MMAP_THRESHOLD, 1 << 20);  // as the window allocates
#endif
  MemoryGate gate(std::uint64_t{1} << 30);
  const std::filesystem::path& raw = bench::scene_dng();
  // The first tile makes the tables every later one shares.
  std::uint64_t frame = 1;
  sheet_thumbs::TileJob first{std::nullopt, catalogue::FrameId{0, 0}, raw, 0, catalogue::look_hash(std::nullopt),
                              sheet_thumbs::TileKind::Render};
  if (!sheet_thumbs::render_tile_within(*opened.catalogue, first, gate)) state.SkipWithError("no tile");
  for (auto _ : state) {
    sheet_thumbs::TileJob job{std::nullopt, catalogue::FrameId{frame, frame}, raw, 0,
                              catalogue::look_hash(std::nullopt), sheet_thumbs::TileKind::Render};
    ++frame;
    if (!sheet_thumbs::render_tile_within(*opened.catalogue, job, gate)) state.SkipWithError("no tile");
  }
}
BENCHMARK(BM_SheetTileOf24MpRaw)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

}  // namespace
