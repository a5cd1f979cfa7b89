// The Lanczos reductions the window and the contact sheet make: the 24-megapixel picture
// to the view's size of a 1600 x 1000 window (870 x 580), and a half-size development
// (3000 x 2000) to a sheet tile's sixteenth (375 x 250). Argument: worker threads (0: all
// the machine has).
#include <benchmark/benchmark.h>

#include <cmath>

#include "bench_frames.hpp"
#include "image_processing/resize.hpp"

namespace {

using namespace talvane;

void reduce(benchmark::State& state, std::size_t w, std::size_t h, std::uint32_t tw, std::uint32_t th) {
  const auto threads = bench::limit_threads(state.range(0));
  const image_processing::HostFrame source =
      bench::wave_frame([](float v, std::size_t c) { return 0.2f + 0.1f * static_cast<float>(c) + 0.15f * v; }, w, h);
  for (auto _ : state) {
    image_processing::HostFrame out = image_processing::resize_lanczos3(source, tw, th);
    benchmark::DoNotOptimize(out.values().data());
  }
}

void BM_LanczosPictureToView(benchmark::State& state) { reduce(state, 6000, 4000, 870, 580); }
BENCHMARK(BM_LanczosPictureToView)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LanczosHalfToSheetTile(benchmark::State& state) { reduce(state, 3000, 2000, 375, 250); }
BENCHMARK(BM_LanczosHalfToSheetTile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
