// Developing a 24-megapixel raw file (a generated 6000 x 4000 DNG): the program's own
// RCD development against LibRaw's. Peak memory: run one filter at a time under
// /usr/bin/time -v (see the closing note of the work that added this file).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "imageload/imageload.hpp"
#include "support/dng_writer.hpp"

namespace {

using namespace talvane;

// Written once per process into a fresh temporary folder, removed at exit: smooth light
// with fine detail, 14-bit photosites and a clipped patch.
struct Fixture {
  std::filesystem::path folder;
  std::filesystem::path file;
  ~Fixture() {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
};

const std::filesystem::path& fixture() {
  static const Fixture made = [] {
    std::string folder = (std::filesystem::temp_directory_path() / "talvane-bench-XXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr) std::abort();
    testing::DngSpec s;
    s.width = 6000;
    s.height = 4000;
    s.black_level = {512};
    s.white_level = 16383;
    s.rows_per_strip = 64;
    s.samples = testing::mosaic_samples(s.width, s.height, s.cfa, [](std::uint32_t r, std::uint32_t c, unsigned k) {
      const bool clipped = r > 1800 && r < 2200 && c > 2800 && c < 3200;
      if (clipped) return std::uint16_t{16383};
      const double light = 0.1 + 0.4 * c / 6000.0 + 0.2 * r / 4000.0;
      const double detail = 0.05 * std::sin(0.9 * c) * std::sin(0.7 * r);
      const double tint[3] = {0.55, 1.0, 0.7};
      return static_cast<std::uint16_t>(512 + std::lround((light + detail) * tint[k] * 15000));
    });
    const auto bytes = testing::write_dng(s);
    const std::filesystem::path file = std::filesystem::path(folder) / "scene.dng";
    std::FILE* f = std::fopen(file.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return Fixture{folder, file};
  }();
  return made.file;
}

void develop_with(benchmark::State& state, imageload::LoadOptions options) {
  const auto& path = fixture();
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
