// Developing a 24-megapixel raw file (a generated 6000 x 4000 DNG): the program's own
// RCD development against LibRaw's. Peak memory: run one filter at a time under
// /usr/bin/time -v (see the closing note of the work that added this file).
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "imageload/imageload.hpp"
#include "librawload/librawload.hpp"
#include "raw_processing/raw_processing.hpp"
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

// The half-size development a contact sheet tile starts from, one after another.
void BM_RawOwnHalfDevelopment(benchmark::State& state) {
  imageload::LoadOptions options;
  options.highlights = static_cast<std::uint8_t>(state.range(0));
  options.resolution = settings::ResolutionMode::Half;
  options.capture_radius = false;  // a tile is not sharpened
  develop_with(state, options);
}
BENCHMARK(BM_RawOwnHalfDevelopment)->Arg(imageload::kHighlightsOff)->Arg(imageload::kHighlightsInpaint)
    ->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

void BM_RawLibrawDevelopment(benchmark::State& state) {
  imageload::LoadOptions options;
  options.demosaic.algorithm = imageload::DemosaicAlgorithm::Ahd;  // LibRaw's AHD, the choice its Auto makes here
  options.highlights = static_cast<std::uint8_t>(state.range(0));
  develop_with(state, options);
}
BENCHMARK(BM_RawLibrawDevelopment)->Arg(imageload::kHighlightsOff)->Arg(imageload::kHighlightsInpaint)
    ->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// LibRaw's opening and unpacking of the scene's photosites: from the file (arg 0), where
// the photosites of the uncompressed DNG are read by position on the thread pool, and
// from the same bytes in memory (arg 1), where LibRaw copies them one by one.
void BM_RawUnpack24MP(benchmark::State& state) {
  const auto& path = bench::scene_dng();
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> chars((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::span<const std::byte> bytes(reinterpret_cast<const std::byte*>(chars.data()), chars.size());
  const bool from_file = state.range(0) == 0;
  for (auto _ : state) {
    auto raw = from_file ? librawload::RawFile::open(librawload::FileSource{path}) : librawload::RawFile::open(bytes);
    if (!raw) {
      state.SkipWithError(raw.error().c_str());
      break;
    }
    const auto facts = raw->facts(librawload::DemosaicParams{});
    auto mosaic = raw->unpack_mosaic(facts.area, facts.auto_algorithm);
    if (!mosaic) state.SkipWithError(mosaic.error().shown().c_str());
    benchmark::DoNotOptimize(mosaic);
  }
}
BENCHMARK(BM_RawUnpack24MP)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// RCD over the scene's balanced plane, some steps several sites at a time (arg 1) and
// every site alone (arg 0).
void BM_Demosaic24MP(benchmark::State& state) {
  struct Balanced {
    image_processing::Plane plane;
    std::int64_t width, height;
    std::uint8_t pattern;
  };
  static const Balanced in = [] {
    auto raw = librawload::RawFile::open(librawload::FileSource{bench::scene_dng()});
    const auto facts = raw->facts(librawload::DemosaicParams{});
    auto mosaic = raw->unpack_mosaic(facts.area, facts.auto_algorithm);
    const raw_processing::WhiteBalanceFacts wb{facts.pre_mul, facts.rgb_cam, facts.colours, {}};
    return Balanced{raw_processing::balanced(*mosaic, wb, 0), static_cast<std::int64_t>(mosaic->width),
                    static_cast<std::int64_t>(mosaic->height), mosaic->pattern};
  }();
  const bool vectors = state.range(0) == 1;
  for (auto _ : state) {
    auto image = raw_processing::demosaic_full(in.plane, in.width, in.height, in.pattern, vectors);
    benchmark::DoNotOptimize(image);
  }
}
BENCHMARK(BM_Demosaic24MP)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
