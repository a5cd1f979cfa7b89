// The enlarger's exact print of a 24-megapixel frame (6000 x 4000 dye-density pixels,
// spectral work in row strips from the frame's pool) and the one-time table bake at 36
// and 64 nodes, Gold 200 on Supra Endura with the built-in neutral filtration.
#include <benchmark/benchmark.h>

#include <memory>

#include "film_data/profile.hpp"
#include "film_data/profile_loader.hpp"
#include "film_simulation/core/buffer_pool.hpp"
#include "film_simulation/print/enlarger.hpp"
#include "film_simulation/print/filter_spectra.hpp"
#include "film_simulation/print/neutral_filters.hpp"
#include "film_simulation/tables/lut3d.hpp"
#include "image_processing/host_frame.hpp"

namespace {

using namespace talvane;
using namespace talvane::film_simulation;

// Built on the first call and then shared by both benchmarks, so they measure the same film, paper
// and filters.
const EnlargerConfig& config() {
  static const EnlargerConfig c = [] {
    EnlargerConfig c;
    c.film = std::make_shared<const film_data::Profile>(*film_data::load_profile("kodak_gold_200"));
    c.paper = std::make_shared<const film_data::Profile>(*film_data::load_profile("kodak_supra_endura"));
    c.filter_spectra = std::make_shared<const FilterSpectra>(*make_filter_spectra(false));
    // The filtration is looked up by paper and film name; keep these names in step with the two
    // profiles loaded above, or the filters will belong to another pair.
    c.filters = lookup_neutral_filters("kodak_supra_endura", "TH-KG3-L", "kodak_gold_200");
    return c;
  }();
  return c;
}

void BM_ProjectPrint24Mp(benchmark::State& state) {
  constexpr std::size_t w = 6000, h = 4000;
  HostFrame dyes = HostFrame::uninitialised(w, h);
  auto v = dyes.values();
  // 7919 and 3001 share no factor, so each run of 3001 values takes every density from 0 to 3.0 in
  // steps of 0.001 once, in scattered order: 0, 1.917, 0.833 and so on. The product reaches about
  // 5.7e11, so it needs the 64-bit index.
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<float>((i * 7919) % 3001) / 1000.0f;
  BufferPool pool;
  // Height comes first here, while HostFrame::uninitialised takes width first.
  pool.fit(h, w, true);
  for (auto _ : state) {
    auto out = project_print(dyes, config(), pool, 1.0f);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * w * h));
}
BENCHMARK(BM_ProjectPrint24Mp)->Unit(benchmark::kMillisecond)->Iterations(2);

// The argument is the node count. A cube of 64 nodes a side has 262,144 entries against 46,656 for
// 36, about 5.6 times as many.
void BM_BakeEnlargerLut(benchmark::State& state) {
  for (auto _ : state) {
    auto table = bake_enlarger_lut(static_cast<std::uint64_t>(state.range(0)), config(), 4.0f, 1.0f);
    benchmark::DoNotOptimize(table);
  }
}
BENCHMARK(BM_BakeEnlargerLut)->Arg(36)->Arg(64)->Unit(benchmark::kMillisecond);

}  // namespace
