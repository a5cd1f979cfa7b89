/*
 * Times four colour kernels on generated input: a chroma table build, gamut compression of a pixel
 * buffer, density to transmittance, and the solve from white-balance gains to temperature and
 * tint. The two gamut benchmarks cast their argument to the gamut space, so 0 and 1 must stay
 * valid values of that enum. Input buffers are filled before the timed loops.
 */
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "gamut/c_max.hpp"
#include "spectral/transmittance.hpp"
#include "spectral/white_balance.hpp"

namespace {

using talvane::gamut::GamutSpace;

// One maximum-chroma table: 64 × 720 entries of 18 gamut tests each.
void BM_BuildCMaxTable(benchmark::State& state) {
  const auto space = static_cast<GamutSpace>(state.range(0));
  // The table's numeric bounds follow the space's own scale: 0.02, 1 and 0.5 for Oklab against 1,
  // 110 and 150 for the other.
  const bool oklab = space == GamutSpace::Oklab;
  for (auto _ : state)
    benchmark::DoNotOptimize(talvane::gamut::build_c_max_table(oklab ? 0.02f : 1.0f, oklab ? 1.0f : 110.0f,
                                                               oklab ? 0.5f : 150.0f, space));
}
BENCHMARK(BM_BuildCMaxTable)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Gamut compression of one megapixel of saturated colours, on one thread.
void BM_CompressGamutPixels(benchmark::State& state) {
  const auto flags = talvane::gamut::GamutCompression{true, static_cast<GamutSpace>(state.range(0)), true}.flags();
  std::vector<talvane::spectral::Vec3> pixels(1 << 20);
  // The periods 97, 89 and 83 are distinct primes, so a triple recurs only after 716,539 pixels.
  // Red runs from -0.2 to 1.4 and blue from -0.1 to 1.54, so some colours fall outside 0 to 1.
  for (std::size_t i = 0; i < pixels.size(); ++i)
    pixels[i] = {static_cast<float>(i % 97) / 60.0f - 0.2f, static_cast<float>(i % 89) / 70.0f,
                 static_cast<float>(i % 83) / 50.0f - 0.1f};
  (void)*talvane::gamut::C_MAX_OKLAB;
  (void)*talvane::gamut::C_MAX_CAM16;
  for (auto _ : state) {
    // Compression works in place, so each iteration needs a fresh copy of the colours; the copy is
    // part of the measured time.
    std::vector<talvane::spectral::Vec3> work = pixels;
    talvane::gamut::compress_gamut_pixels(work, flags);
    benchmark::DoNotOptimize(work.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * pixels.size()));
}
BENCHMARK(BM_CompressGamutPixels)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The print model's per-band transmittance, 81 bands of one megapixel.
void BM_TransmittanceFromDensity(benchmark::State& state) {
  // 81 × 1,048,576 / 16 = 5,308,416 densities; the item rate counts densities, not pixels.
  std::vector<float> density(81 * (1 << 20) / 16);
  for (std::size_t i = 0; i < density.size(); ++i) density[i] = static_cast<float>(i % 5000) * 0.001f;
  for (auto _ : state) {
    // Summing gives every result a use, so the compiler cannot drop the calls.
    float sum = 0.0f;
    for (float d : density) sum += talvane::spectral::transmittance_from_density(d);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * density.size()));
}
BENCHMARK(BM_TransmittanceFromDensity)->Unit(benchmark::kMillisecond);

void BM_TemperatureTintFromGains(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(talvane::spectral::temperature_tint_from_gains({0.8f, 1.0f, 1.6f}));
}
BENCHMARK(BM_TemperatureTintFromGains);

}  // namespace
