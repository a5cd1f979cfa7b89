// The exposure stage's host path over a 24-megapixel frame, its output frames reused
// through the run's pool as a pipeline's are, against a plain copy of the same frame:
// into a new frame (what a stage that writes a new frame must at least pay, its first
// touch of fresh pages included), into a frame that is reused, and that on the thread
// pool, row by row (the yardstick of the stages, which run on the pool too).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>

#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>

#include "film_simulation/core/buffer_pool.hpp"
#include "film_simulation/core/run_context.hpp"
#include "film_simulation/core/stage_cache.hpp"
#include "film_simulation/core/stage_trait.hpp"
#include "film_simulation/stages/exposure_stage.hpp"
#include "image_processing/host_frame.hpp"

namespace {

using namespace talvane::film_simulation;

constexpr std::size_t kWidth = 6000;
constexpr std::size_t kHeight = 4000;

HostFrame test_frame() {
  HostFrame f = HostFrame::uninitialised(kWidth, kHeight);
  auto v = f.values();
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<float>(i % 4096) * (1.0f / 4096.0f);
  return f;
}

std::int64_t frame_bytes() { return static_cast<std::int64_t>(kWidth * kHeight * 3 * sizeof(float)); }

// Argument: worker threads (0: all the machine has).
void BM_ExposureStage24MP(benchmark::State& state) {
  std::optional<tbb::global_control> threads;
  if (state.range(0) > 0)
    threads.emplace(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(state.range(0)));
  const ImagePtr input = StageImage::host(test_frame());
  auto stage = stages::make_exposure_stage(std::make_shared<StageCache>(0));
  stage->settings_mut().get<stages::ExposureSettings>()->input_ev = 0.5f;
  RunContext run;
  run.channel_gains = {1.9f, 1.0f, 1.4f};
  run.buffer_pool = std::make_shared<BufferPool>();
  run.buffer_pool->fit(kHeight, kWidth, true);
  std::uint64_t upstream = 0;
  for (auto _ : state) {
    auto out = stage->process(run, input, ++upstream, std::nullopt);  // a new key: computed every time
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(state.iterations() * frame_bytes());
}
BENCHMARK(BM_ExposureStage24MP)->Arg(1)->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CopyFrame24MP(benchmark::State& state) {
  const HostFrame input = test_frame();
  for (auto _ : state) {
    HostFrame out = HostFrame::uninitialised(kWidth, kHeight);
    std::memcpy(out.values().data(), input.values().data(), input.value_count() * sizeof(float));
    benchmark::DoNotOptimize(out.values().data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * frame_bytes());
}
BENCHMARK(BM_CopyFrame24MP)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CopyIntoReusedFrame24MP(benchmark::State& state) {
  const HostFrame input = test_frame();
  HostFrame out = HostFrame::zeros(kWidth, kHeight);
  for (auto _ : state) {
    std::memcpy(out.values().data(), input.values().data(), input.value_count() * sizeof(float));
    benchmark::DoNotOptimize(out.values().data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * frame_bytes());
}
BENCHMARK(BM_CopyIntoReusedFrame24MP)->Unit(benchmark::kMillisecond)->UseRealTime();

// Argument: worker threads (0: all the machine has).
void BM_ParallelCopyIntoReusedFrame24MP(benchmark::State& state) {
  std::optional<tbb::global_control> threads;
  if (state.range(0) > 0)
    threads.emplace(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(state.range(0)));
  const HostFrame input = test_frame();
  HostFrame out = HostFrame::zeros(kWidth, kHeight);
  for (auto _ : state) {
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, kHeight), [&](const tbb::blocked_range<std::size_t>& r) {
      for (std::size_t y = r.begin(); y != r.end(); ++y)
        std::memcpy(out.row(y).data(), input.row(y).data(), kWidth * 3 * sizeof(float));
    });
    benchmark::DoNotOptimize(out.values().data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * frame_bytes());
}
BENCHMARK(BM_ParallelCopyIntoReusedFrame24MP)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
