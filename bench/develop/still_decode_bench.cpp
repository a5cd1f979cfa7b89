// A 24-megapixel JPEG of one scan (4:2:0, no restart markers) decoded into the working
// space's light, as a picture is loaded. Argument: worker threads (0: all the machine has).
// TALVANE_BENCH_JPEG names another file to decode.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>

#include "bench_frames.hpp"
#include "imageload/stills.hpp"
#include "support/still_files.hpp"
#include "temp_folder.hpp"

namespace {

using namespace talvane;

void BM_StillJpegToLight(benchmark::State& state) {
  const auto threads = bench::limit_threads(state.range(0));
  bench::TempFolder folder;
  std::filesystem::path path;
  if (const char* named = std::getenv("TALVANE_BENCH_JPEG")) {
    path = named;
  } else {
    std::vector<std::uint8_t> rgb(bench::kWidth * bench::kHeight * 3);
    for (std::size_t y = 0; y < bench::kHeight; ++y)
      for (std::size_t x = 0; x < bench::kWidth; ++x)
        for (std::size_t c = 0; c < 3; ++c)
          rgb[(y * bench::kWidth + x) * 3 + c] = static_cast<std::uint8_t>(
              128 + 100 * std::sin(static_cast<float>(x + 400 * c) / 300.0f) * std::cos(static_cast<float>(y) / 210.0f) +
              ((x * 7 + y * 13) % 11));
    path = folder.path / "picture.jpg";
    testing::write_bytes(path, testing::encode_jpeg(bench::kWidth, bench::kHeight, rgb));
  }
  for (auto _ : state) {
    auto still = imageload::decode_linear_still(path, imageload::StillKind::Jpeg, std::nullopt);
    if (!still) state.SkipWithError(still.error().c_str());
    benchmark::DoNotOptimize(still->values.data());
  }
}
BENCHMARK(BM_StillJpegToLight)->Arg(0)->Arg(6)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
