#include <benchmark/benchmark.h>

#include <cstddef>
#include <vector>

#include "spectral/lut_loader.hpp"
#include "spectral/lut_read.hpp"

namespace {

using talvane::spectral::SPECTRAL_LUT;
using talvane::spectral::SpectralLut;

// Positions spread over the inside of a 192-node table, so that reads do not all hit the
// same cache lines.
std::vector<float> positions() {
  std::vector<float> p;
  for (int n = 0; n < 1024; ++n) p.push_back(1.0f + static_cast<float>((n * 37) % 1880) * 0.1f);
  return p;
}

void read(benchmark::State& state, const SpectralLut& lut, bool bicubic) {
  const std::vector<float> p = positions();
  std::vector<float> out(lut.channels());
  std::size_t n = 0;
  for (auto _ : state) {
    const float u = p[n % p.size()], v = p[(n * 7 + 3) % p.size()];
    if (bicubic)
      lut.sample(out, u, v);
    else
      lut.sample_bilinear(out, u, v);
    benchmark::DoNotOptimize(out.data());
    ++n;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

// One read of the 81-band table (the grey patch of an exposure).
void BM_SpectralLutBicubic81(benchmark::State& state) { read(state, *SPECTRAL_LUT, true); }
BENCHMARK(BM_SpectralLutBicubic81);

void BM_SpectralLutBilinear81(benchmark::State& state) { read(state, *SPECTRAL_LUT, false); }
BENCHMARK(BM_SpectralLutBilinear81);

// One read of a three-channel table of the same size (the per-pixel read of an exposure).
void BM_SpectralLutBicubic3(benchmark::State& state) {
  static const SpectralLut lut(192, 192, 3, std::vector<float>(192 * 192 * 3, 0.5f));
  read(state, lut, true);
}
BENCHMARK(BM_SpectralLutBicubic3);

}  // namespace
