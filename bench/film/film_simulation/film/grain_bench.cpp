// The host grain synthesis on a 24-megapixel density frame (6000 x 4000 pixels of a
// 36 mm frame, 6 um a pixel) with the stage's default settings, in each of the three
// statistics: Exact (Poisson counts up to a mean of 500), Fast (normal from 30 on) and
// Gaussian (one normal deviate per channel). All threads, and two as on CI.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "bench_frames.hpp"
#include "film_data/profile_loader.hpp"
#include "film_simulation/film/grain.hpp"
#include "film_simulation/core/buffer_pool.hpp"
#include "film_simulation/stages/grain_stage.hpp"
#include "image_processing/host_frame.hpp"

namespace {

using namespace talvane;
using namespace talvane::film_simulation;

using bench::kHeight;
using bench::kUmPerPixel;
using bench::kWidth;
using bench::limit_threads;

const film_data::Profile& film() {
  static const film_data::Profile profile = [] {
    auto p = film_data::load_profile("kodak_portra_400");
    if (!p) std::abort();
    return *p;
  }();
  return profile;
}

// Smooth density fields over the curves' useful range, different in every channel.
const HostFrame& density() {
  static const HostFrame frame = [] {
    const auto& curves = film().data.density_curves;
    return bench::wave_frame([&](float w, std::size_t c) { return curves(static_cast<std::size_t>(125.0f + 70.0f * w), c); });
  }();
  return frame;
}

// Arguments: statistics (0 Exact, 1 Fast, 2 Gaussian), worker threads (0: all).
void BM_Grain24MP(benchmark::State& state) {
  const auto threads = limit_threads(state.range(1));
  stages::GrainSettings s;
  s.enable_grain = true;
  s.grain_statistics = static_cast<Statistics>(state.range(0));
  const GrainParams params = stages::grain_params(s, stock_grain_params(film()), kUmPerPixel);
  const HostFrame& in = density();
  BufferPool pool;
  pool.fit(kHeight, kWidth, true);
  for (auto _ : state) {
    auto out = apply_grain(in, film(), params, pool);
    if (!out) state.SkipWithError(out.error().c_str());
    benchmark::DoNotOptimize(out->values().data());
  }
  static constexpr const char* kNames[] = {"Exact", "Fast", "Gaussian"};
  state.SetLabel(kNames[state.range(0)]);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kWidth * kHeight));
}
BENCHMARK(BM_Grain24MP)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({2, 0})
    ->Args({0, 2})
    ->Args({1, 2})
    ->Args({2, 2})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

// The window's drag picture of the same negative with the stage's default settings: an
// eighth of its side (750 x 500 pixels, 48 um a pixel). Argument: worker threads (0: all).
void BM_GrainDragPicture(benchmark::State& state) {
  const auto threads = limit_threads(state.range(0));
  constexpr std::size_t w = kWidth / 8, h = kHeight / 8;
  stages::GrainSettings s;
  s.enable_grain = true;
  const GrainParams params = stages::grain_params(s, stock_grain_params(film()), kUmPerPixel * 8.0f);
  static const HostFrame in = [] {
    const auto& curves = film().data.density_curves;
    return bench::wave_frame(
        [&](float v, std::size_t c) { return curves(static_cast<std::size_t>(125.0f + 70.0f * v), c); }, w, h);
  }();
  BufferPool pool;
  pool.fit(h, w, true);
  for (auto _ : state) {
    auto out = apply_grain(in, film(), params, pool);
    if (!out) state.SkipWithError(out.error().c_str());
    benchmark::DoNotOptimize(out->values().data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(w * h));
}
BENCHMARK(BM_GrainDragPicture)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
