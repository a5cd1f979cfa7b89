// Developing a 24-megapixel raw file (a generated 6000 x 4000 DNG): the program's own
// RCD development against LibRaw's. Peak memory: run one filter at a time under
// /usr/bin/time -v (see the closing note of the work that added this file).
#include <benchmark/benchmark.h>

#include "imageload/imageload.hpp"
#include "scene_dng.hpp"

namespace {

using namespace talvane;

void develop_with(benchmark::State& state, imageload::LoadOptions options) {
  const auto& path = bench::scene_dng();
  for (auto _ : state) {
    auto decode = imageload::load_image(path, options, nullptr);
    if (!decode) state.SkipWithError(decode.error().c_str());
    benchmark::DoNotOptimize(decode);
  }
  state.counters["Mpx/s"] = benchmark::Counter(24.0 * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_RawOwnDevelopment(benchmark::State& state) {
  imageload::LoadOptions options;
  options.demosaic.algorithm = imageload::DemosaicAlgorithm::Rcd;
  options.highlights = static_cast<std::uint8_t>(state.range(0));
  develop_with(state, options);
}
BENCHMARK(BM_RawOwnDevelopment)->Arg(imageload::kHighlightsOff)->Arg(imageload::kHighlightsInpaint)
    ->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_RawLibrawDevelopment(benchmark::State& state) {
  imageload::LoadOptions options;
  options.demosaic.algorithm = imageload::DemosaicAlgorithm::Ahd;  // LibRaw's AHD, the choice its Auto makes here
  options.highlights = static_cast<std::uint8_t>(state.range(0));
  develop_with(state, options);
}
BENCHMARK(BM_RawLibrawDevelopment)->Arg(imageload::kHighlightsOff)->Arg(imageload::kHighlightsInpaint)
    ->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
