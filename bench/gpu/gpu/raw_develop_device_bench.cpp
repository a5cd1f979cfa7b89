// The own raw development of a 6-megapixel (3000 x 2000) mosaic on the device against the
// host, plain clip and highlight inpainting at full size, each device iteration waiting
// for the device. Needs a device; TALVANE_GPU_ALLOW_CPU=1 admits a CPU one.
#include <benchmark/benchmark.h>

#include "gpu/device_bench.hpp"
#include "gpu/raw_develop.hpp"

namespace {

using namespace talvane;
namespace rp = raw_processing;

// A ramp with stripes and a bright band that blows the green photosites.
const raw_decode::BayerMosaic& mosaic() {
  static const raw_decode::BayerMosaic m = [] {
    raw_decode::BayerMosaic out;
    out.width = bench::kDeviceWidth;
    out.height = bench::kDeviceHeight;
    out.cfa.black = {256.0f, 256.0f, 256.0f};
    out.cfa.white = {16383.0f, 16383.0f, 16383.0f};
    out.samples.resize(out.width * out.height);
    for (std::size_t r = 0; r < out.height; ++r)
      for (std::size_t c = 0; c < out.width; ++c) {
        const bool green = (r + c) % 2 == 1;
        std::size_t v = 600 + 12000 * c / out.width + ((c / 9 + r / 13) % 2) * 1500;
        if (r > 900 && r < 1100 && green) v = 16383;
        out.samples[r * out.width + c] = static_cast<std::uint16_t>(v);
      }
    return out;
  }();
  return m;
}

rp::WhiteBalanceFacts facts() {
  rp::WhiteBalanceFacts wb;
  wb.pre_mul = {2.0f, 1.0f, 1.6f, 0.0f};
  wb.rgb_cam = {{{1.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f, 0.0f}}};
  return wb;
}

void BM_RawDevelopmentOnDevice6MP(benchmark::State& state) {
  const auto& gpu = bench::shared_device();
  if (!gpu) {
    state.SkipWithError("no device");
    return;
  }
  const auto highlights = static_cast<rp::HighlightMode>(state.range(0));
  for (auto _ : state) {
    auto image = gpu::demosaic_on_device(*gpu, mosaic(), facts(), rp::DevelopMode::Full, highlights, 0,
                                         highlights ? 2.05f : 1.0f);
    if (!image) state.SkipWithError(image.error().c_str());
    if (auto s = gpu->wait_idle(); !s) state.SkipWithError(s.error().c_str());
  }
}
BENCHMARK(BM_RawDevelopmentOnDevice6MP)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RawDevelopmentOnHost6MP(benchmark::State& state) {
  const auto highlights = static_cast<rp::HighlightMode>(state.range(0));
  for (auto _ : state) {
    auto frame = rp::develop_raw_on_host(mosaic(), facts(), rp::DevelopMode::Full, highlights, 0,
                                         highlights ? 2.05f : 1.0f);
    benchmark::DoNotOptimize(frame);
  }
}
BENCHMARK(BM_RawDevelopmentOnHost6MP)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
