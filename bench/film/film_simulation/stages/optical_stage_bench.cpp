// The optical stage's host path on a 24-megapixel frame (6000 x 4000 pixels of a 36 mm
// frame, 6 um a pixel) with halation (scatter and three bounces of a still stock without
// antihalation layer) and the default BlackProMist diffusion filter, in the default fast
// form (two-term tails, rung pyramid) and at full quality (three-term tails, every term
// at full resolution).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "bench_frames.hpp"
#include "film_data/profile.hpp"
#include "film_simulation/core/buffer_pool.hpp"
#include "film_simulation/stages/optical_stage.hpp"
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
    film_data::Profile p;
    p.info.stock = "synthetic_still";
    p.info.antihalation = film_data::Antihalation::No;
    p.info.use = film_data::ProfileUse::Still;
    return p;
  }();
  return profile;
}

// Smooth exposure fields around mid grey with highlights, different in every channel.
const HostFrame& exposure() {
  static const HostFrame frame = [] {
    return bench::wave_frame([](float w, std::size_t) { return 0.184f * std::exp2(4.0f * w); });
  }();
  return frame;
}

// Arguments: worker threads (0: all the machine has), full quality (1) or fast (0).
void BM_OpticalStageHalationDiffusion24MP(benchmark::State& state) {
  const auto threads = limit_threads(state.range(0));
  stages::OpticalSettings s;
  s.enable_halation = true;
  s.diffusion.enabled = true;
  s.enable_fast_optical = state.range(1) == 0;
  const HostFrame& in = exposure();
  BufferPool pool;
  pool.fit(kHeight, kWidth, true);
  // One untimed render fills the pool, as the renders before a repeated one do.
  benchmark::DoNotOptimize(stages::optical_on_host(s, &film(), in, kUmPerPixel, pool));
  for (auto _ : state) {
    auto out = stages::optical_on_host(s, &film(), in, kUmPerPixel, pool);
    benchmark::DoNotOptimize(out->values().data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(in.value_count() * sizeof(float)));
}
BENCHMARK(BM_OpticalStageHalationDiffusion24MP)
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({2, 0})
    ->Args({2, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
