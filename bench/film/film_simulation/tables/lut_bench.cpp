// Baked 3-D tables: the host apply of a 36³ and a 64³ table (tetrahedral and trilinear)
// over a 24-megapixel frame, against a plain copy of the same frame into a new frame;
// and the one-time bakes of the spectral and scanner tables at 36³ and 64³.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "bench_frames.hpp"
#include "film_data/profile_loader.hpp"
#include "film_simulation/core/run_context.hpp"
#include "film_simulation/core/stage_cache.hpp"
#include "film_simulation/scan/scanner.hpp"
#include "film_simulation/stages/scanner_stage.hpp"
#include "film_simulation/stages/spectral_stage.hpp"
#include "film_simulation/tables/lut3d.hpp"
#include "film_simulation/tables/lut_bake.hpp"
#include "image_processing/host_frame.hpp"
#include "spectral/quorvel2025.hpp"

namespace {

using namespace talvane;
using namespace talvane::film_simulation;

using bench::kHeight;
using bench::kWidth;

HostFrame test_frame() {
  HostFrame f = HostFrame::uninitialised(kWidth, kHeight);
  auto v = f.values();
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<float>((i * 2654435761u) % 4096) * (4.0f / 4096.0f);
  return f;
}

std::int64_t frame_bytes() { return static_cast<std::int64_t>(kWidth * kHeight * 3 * sizeof(float)); }

// A table over densities 0 … 4 with smooth contents.
Lut3D density_table(std::uint64_t n) {
  Lut3D t = Lut3D::new_pq(n, {0, 0, 0}, {4, 4, 4});
  for (std::size_t i = 0; i < t.data.size(); ++i) t.data[i] = static_cast<float>(i % 97) / 97.0f;
  return t;
}

// Arguments: N, tetrahedral (1) or trilinear (0), worker threads (0: all the machine has).
// Into a frame that is written again each run, as the stages read their tables in place.
void BM_TableApply24MP(benchmark::State& state) {
  const auto threads = bench::limit_threads(state.range(2));
  const Lut3D table = density_table(static_cast<std::uint64_t>(state.range(0)));
  const HostFrame input = test_frame();
  HostFrame out = HostFrame::uninitialised(kWidth, kHeight);
  for (auto _ : state) {
    out = lut_apply_rows(table, input, &out, state.range(1) != 0);
    benchmark::DoNotOptimize(out.values().data());
  }
  state.SetBytesProcessed(state.iterations() * frame_bytes());
}
BENCHMARK(BM_TableApply24MP)
    ->Args({36, 1, 0})
    ->Args({36, 0, 0})
    ->Args({64, 1, 0})
    ->Args({36, 1, 1})
    ->Args({36, 1, 2})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_FrameCopy24MP(benchmark::State& state) {
  const HostFrame input = test_frame();
  for (auto _ : state) {
    HostFrame out = HostFrame::uninitialised(kWidth, kHeight);
    std::memcpy(out.values().data(), input.values().data(), static_cast<std::size_t>(frame_bytes()));
    benchmark::DoNotOptimize(out.values().data());
  }
  state.SetBytesProcessed(state.iterations() * frame_bytes());
}
BENCHMARK(BM_FrameCopy24MP)->Unit(benchmark::kMillisecond)->UseRealTime();

std::shared_ptr<const film_data::Profile> load(std::string_view id) {
  auto p = film_data::load_profile(id);
  if (!p) std::abort();
  return std::make_shared<const film_data::Profile>(std::move(*p));
}

stages::LutResolution resolution_of(std::int64_t n) {
  return n == 64 ? stages::LutResolution::Large : stages::LutResolution::Medium;
}

// Argument: N (36 or 64). A fresh cache each time, so every iteration bakes.
void BM_SpectralBake(benchmark::State& state) {
  const auto film = load("kodak_gold_200");
  stages::SpectralSettings s;
  s.lut.resolution = resolution_of(state.range(0));
  const auto request = stages::spectral_request(*film, s, std::nullopt);
  for (auto _ : state) {
    LutCache cache(1);
    auto baked = bake_spectral_lut(cache, *film, s, request);
    if (!baked) state.SkipWithError(baked.error().c_str());
    benchmark::DoNotOptimize(baked);
  }
}
BENCHMARK(BM_SpectralBake)->Arg(36)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();

// Argument: N (36 or 64); the default print on kodak_supra_endura.
void BM_ScannerBake(benchmark::State& state) {
  RunContext run;
  run.paper_profile = load("kodak_supra_endura");
  const ScanParams params = build_scan_params(run, stages::ScannerSettings{});
  for (auto _ : state) {
    auto table = bake_scanner_lut(static_cast<std::uint64_t>(state.range(0)), *params.profile, params, false);
    if (!table) state.SkipWithError(table.error().c_str());
    benchmark::DoNotOptimize(table);
  }
}
BENCHMARK(BM_ScannerBake)->Arg(36)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
