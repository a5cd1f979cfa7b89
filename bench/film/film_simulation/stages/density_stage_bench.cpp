// The film density stage's host path on a 24-megapixel frame (6000 x 4000 pixels of a
// 36 mm frame, 6 um a pixel): DIR couplers on with the default spread (core 20 um, tail
// 200 um) in the fast and the full-quality form, couplers off, and the spread of the
// inhibitor alone (its three channels through the Gaussian mixture), which is the share
// of the stage spent in blurs, and the log exposure the stage starts from.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "bench_frames.hpp"
#include "film_data/profile_loader.hpp"
#include "film_simulation/film/blur.hpp"
#include "film_simulation/film/couplers.hpp"
#include "film_simulation/film/density.hpp"
#include "film_simulation/core/buffer_pool.hpp"
#include "film_simulation/stages/density_stage.hpp"
#include "image_processing/host_frame.hpp"

namespace {

using namespace talvane;
using namespace talvane::film_simulation;

using bench::kHeight;
using bench::kUmPerPixel;
using bench::kWidth;
using bench::limit_threads;

// A library negative when the library is built in, else S-shaped curves of the same
// axis.
const film_data::Profile& film() {
  static const film_data::Profile profile = [] {
    if (auto p = film_data::load_profile("kodak_gold_200")) return *p;
    film_data::Profile p;
    p.info.stock = "synthetic_negative";
    p.data.log_exposure.resize(256);
    p.data.density_curves = {256, 3, std::vector<float>(256 * 3)};
    for (std::size_t i = 0; i < 256; ++i) {
      const float x = -3.0f + static_cast<float>(i) * (7.0f / 255.0f);
      p.data.log_exposure[i] = x;
      for (std::size_t c = 0; c < 3; ++c)
        p.data.density_curves.values[i * 3 + c] = 2.2f / (1.0f + std::exp(-(x + 0.2f * static_cast<float>(c)) / 0.6f));
    }
    return p;
  }();
  return profile;
}

// Smooth exposure fields around mid grey, different in every channel.
const HostFrame& exposure() {
  static const HostFrame frame = [] {
    return bench::wave_frame([](float w, std::size_t) { return 0.184f * std::exp2(3.0f * w); });
  }();
  return frame;
}

std::int64_t frame_bytes() { return static_cast<std::int64_t>(kWidth * kHeight * 3 * sizeof(float)); }

// Arguments: worker threads (0: all the machine has), full quality (1) or fast (0).
void BM_DensityStageDir24MP(benchmark::State& state) {
  const auto threads = limit_threads(state.range(0));
  const HostFrame& in = exposure();
  BufferPool pool;
  pool.fit(kHeight, kWidth, true);
  // One untimed render fills the pool, as the renders before a repeated one do.
  stages::density_on_host(stages::DensitySettings{}, film(), in, kUmPerPixel, state.range(1) != 0, pool);
  for (auto _ : state) {
    HostFrame out = stages::density_on_host(stages::DensitySettings{}, film(), in, kUmPerPixel, state.range(1) != 0, pool);
    benchmark::DoNotOptimize(out.values().data());
  }
  state.SetLabel(film().info.stock);
  state.SetBytesProcessed(state.iterations() * frame_bytes());
}
BENCHMARK(BM_DensityStageDir24MP)
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({2, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The stage on the window's drag picture of the same negative, in the window's fast form:
// an eighth of its side (750 x 500 pixels, 48 um a pixel), where the inhibitor's two
// narrowest terms are windowed blurs. Argument: worker threads (0: all the machine has).
void BM_DensityStageDirDragPicture(benchmark::State& state) {
  const auto threads = limit_threads(state.range(0));
  constexpr std::size_t w = kWidth / 8, h = kHeight / 8;
  static const HostFrame in = bench::wave_frame([](float v, std::size_t) { return 0.184f * std::exp2(3.0f * v); }, w, h);
  BufferPool pool;
  pool.fit(h, w, true);
  stages::density_on_host(stages::DensitySettings{}, film(), in, kUmPerPixel * 8.0f, false, pool);
  for (auto _ : state) {
    HostFrame out = stages::density_on_host(stages::DensitySettings{}, film(), in, kUmPerPixel * 8.0f, false, pool);
    benchmark::DoNotOptimize(out.values().data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(w * h * 3 * sizeof(float)));
}
BENCHMARK(BM_DensityStageDirDragPicture)->Arg(0)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DensityStageNoDir24MP(benchmark::State& state) {
  const auto threads = limit_threads(state.range(0));
  const HostFrame& in = exposure();
  BufferPool pool;
  pool.fit(kHeight, kWidth, true);
  stages::DensitySettings s;
  s.enable_dir = false;
  for (auto _ : state) {
    HostFrame out = stages::density_on_host(s, film(), in, kUmPerPixel, false, pool);
    benchmark::DoNotOptimize(out.values().data());
  }
  state.SetBytesProcessed(state.iterations() * frame_bytes());
}
BENCHMARK(BM_DensityStageNoDir24MP)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The log10 of every exposure, into a frame of its own.
void BM_LogExposure24MP(benchmark::State& state) {
  const auto threads = limit_threads(state.range(0));
  const HostFrame& in = exposure();
  HostFrame out = HostFrame::uninitialised(kWidth, kHeight);
  for (auto _ : state) {
    to_log_exposure(in, out);
    benchmark::DoNotOptimize(out.values().data());
  }
  state.SetBytesProcessed(state.iterations() * frame_bytes());
}
BENCHMARK(BM_LogExposure24MP)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The stage's blurs: each channel of a released field through the four-term mixture.
void BM_InhibitorSpread24MP(benchmark::State& state) {
  const auto threads = limit_threads(state.range(0));
  const HostFrame& field = exposure();
  BufferPool pool;
  pool.fit(kHeight, kWidth, true);
  const std::vector<GaussianTerm> terms =
      inhibitor_terms(stages::DensitySettings{}.inhibitor_diffusion(kUmPerPixel));
  for (int i = 0; i < 4; ++i) pool.give_temp_2d(zero_plane(kHeight, kWidth));  // a filled pool
  for (auto _ : state) {
    ScratchPlanes planes(pool, state.range(1) == 0);
    Plane sum = pool.take_temp_2d();
    for (std::size_t c = 0; c < 3; ++c) accumulate_rungs(PlaneView::channel(field, c), terms, sum, planes);
    benchmark::DoNotOptimize(sum.values.data());
    pool.give_temp_2d(std::move(sum));
  }
  state.SetBytesProcessed(state.iterations() * frame_bytes());
}
BENCHMARK(BM_InhibitorSpread24MP)
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({2, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
