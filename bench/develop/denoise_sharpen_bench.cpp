// Chroma denoise and capture sharpening of a 24-megapixel frame (6000 x 4000) on the
// host, at the default settings (denoise radius 32, threshold 25, strength 1; sharpening
// sigma 0.75 with 20 iterations, contrast masking off).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

#include "chroma_denoise/chroma_denoise.hpp"
#include "imageload/capture_sharpen.hpp"

namespace {

using namespace talvane;
using film_simulation::HostFrame;

// Smooth light with fine detail and a little colour noise, made once per process.
const HostFrame& frame() {
  static const HostFrame made = [] {
    constexpr std::size_t w = 6000, h = 4000;
    HostFrame f = HostFrame::uninitialised(w, h);
    // The fixed seed makes the noise, and so the frame, identical on every run.
    std::uint32_t state = 1;
    for (std::size_t y = 0; y < h; ++y)
      for (std::size_t x = 0; x < w; ++x) {
        // Light runs from 0.1 to just under 0.7. With detail of at most 0.05 and noise of at most
        // 0.01 either way, values stay between about 0.04 and 0.76, so they are always positive.
        const float light = 0.1f + 0.4f * static_cast<float>(x) / w + 0.2f * static_cast<float>(y) / h;
        const float detail = 0.05f * std::sin(0.9f * static_cast<float>(x)) * std::sin(0.7f * static_cast<float>(y));
        for (std::size_t c = 0; c < 3; ++c) {
          // A linear congruential step; unsigned arithmetic wraps modulo 2^32, which is well
          // defined. Drawing once per channel makes the noise the only difference between
          // channels, which is what makes it colour noise.
          state = state * 1664525u + 1013904223u;
          // The upper 24 bits divided by 2^24 give 0 to just under 1; centring and scaling turn
          // that into -0.01 to 0.01. A 24-bit integer fits a float exactly.
          const float noise = (static_cast<float>(state >> 8) / 16777216.0f - 0.5f) * 0.02f;
          f.at(y, x, c) = light + detail + noise;
        }
      }
    return f;
  }();
  return made;
}

void BM_NoiseEstimate(benchmark::State& state) {
  const HostFrame& f = frame();
  for (auto _ : state) benchmark::DoNotOptimize(chroma_denoise::estimate_noise_on_host(f));
}
BENCHMARK(BM_NoiseEstimate)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ChromaDenoise(benchmark::State& state) {
  const HostFrame& f = frame();
  settings::ChromaDenoiseParams params;
  params.enabled = true;
  const auto derived = *chroma_denoise::derive_settings(params, 1);
  // The stabiliser is derived from this frame's own noise estimate. The estimate runs before the
  // loop and is timed separately by BM_NoiseEstimate.
  const auto stabiliser = chroma_denoise::Stabiliser::coefficients(chroma_denoise::estimate_noise_on_host(f));
  for (auto _ : state) benchmark::DoNotOptimize(chroma_denoise::chroma_denoise_on_host(derived, stabiliser, f));
}
BENCHMARK(BM_ChromaDenoise)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CaptureSharpen(benchmark::State& state) {
  const HostFrame& f = frame();
  capture_sharpen::CaptureSettings settings;
  settings.sigma = 0.75f;
  // The iteration count comes from the benchmark's argument, so another Arg times another count
  // without a change here.
  settings.iterations = static_cast<std::uint64_t>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(capture_sharpen::capture_sharpen_on_host(f, settings, nullptr));
}
BENCHMARK(BM_CaptureSharpen)->Arg(20)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
