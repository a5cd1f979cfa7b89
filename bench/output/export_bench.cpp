// Writing the 8-bit PNG and the JPEG (quality 95, with its profile) of a 24-megapixel
// render (6000 x 4000, smooth light with a level or two of noise, as a film render has),
// on all threads, on two and on one; and the alpha drop before them. The file goes to a temporary folder, through the atomic write (fsync
// included).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_frames.hpp"
#include "export/export.hpp"
#include "image_processing/bytes.hpp"
#include "temp_folder.hpp"

namespace {

using namespace talvane;

const image_processing::Rgba8Image& render() {
  static const image_processing::Rgba8Image image = [] {
    image_processing::Rgba8Image out{bench::kWidth, bench::kHeight,
                                     image_processing::PictureBytes(bench::kWidth * bench::kHeight * 4)};
    std::uint32_t noise = 12345;
    for (std::size_t y = 0; y < bench::kHeight; ++y)
      for (std::size_t x = 0; x < bench::kWidth; ++x)
        for (std::size_t c = 0; c < 4; ++c) {
          noise = noise * 1664525u + 1013904223u;
          const double light = 40 + 150 * (0.5 + 0.5 * std::sin((x + 700.0 * c) / 900.0) * std::cos(y / 650.0));
          out.bytes[(y * bench::kWidth + x) * 4 + c] =
              c == 3 ? 255 : static_cast<std::uint8_t>(light + static_cast<double>(noise >> 30));
        }
    return out;
  }();
  return image;
}

// Argument: worker threads (0: all the machine has).
void BM_WritePng24MP(benchmark::State& state) {
  const auto threads = bench::limit_threads(state.range(0));
  const auto rgb = image_processing::rgba_to_rgb8(render());
  const bench::TempFolder folder;
  std::uint64_t bytes = 0;
  for (auto _ : state) {
    if (!export_::write_png(folder.path / "out.png", rgb.bytes, rgb.width, rgb.height)) state.SkipWithError("write");
    bytes = std::filesystem::file_size(folder.path / "out.png");
  }
  state.counters["file_MiB"] = static_cast<double>(bytes) / (1 << 20);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * rgb.bytes.size()));
}
BENCHMARK(BM_WritePng24MP)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// Argument: worker threads (0: all the machine has).
void BM_WriteJpeg24MP(benchmark::State& state) {
  const auto threads = bench::limit_threads(state.range(0));
  const auto rgb = image_processing::rgba_to_rgb8(render());
  const bench::TempFolder folder;
  std::uint64_t bytes = 0;
  for (auto _ : state) {
    if (!export_::write_jpeg_with_icc(folder.path / "out.jpg", rgb.bytes, rgb.width, rgb.height, 95))
      state.SkipWithError("write");
    bytes = std::filesystem::file_size(folder.path / "out.jpg");
  }
  state.counters["file_MiB"] = static_cast<double>(bytes) / (1 << 20);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * rgb.bytes.size()));
}
BENCHMARK(BM_WriteJpeg24MP)->Arg(0)->Arg(2)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RgbaToRgb24MP(benchmark::State& state) {
  const auto& rgba = render();
  for (auto _ : state) benchmark::DoNotOptimize(image_processing::rgba_to_rgb8(rgba).bytes.data());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * rgba.bytes.size()));
}
BENCHMARK(BM_RgbaToRgb24MP)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
