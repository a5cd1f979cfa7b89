// The paper development stage's host path over a 24-megapixel frame of print densities
// (its curves developed and read at every pixel), its output frames reused through the
// run's pool as a pipeline's are; and the byte quantisation that finishes a render.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "bench_frames.hpp"
#include "film_data/profile_loader.hpp"
#include "film_simulation/core/buffer_pool.hpp"
#include "film_simulation/core/frame.hpp"
#include "film_simulation/core/run_context.hpp"
#include "film_simulation/core/stage_cache.hpp"
#include "film_simulation/core/stage_trait.hpp"
#include "film_simulation/stages/paper_stage.hpp"
#include "image_processing/bytes.hpp"

namespace {

using namespace talvane;
using namespace talvane::film_simulation;

std::int64_t frame_bytes() { return static_cast<std::int64_t>(bench::kWidth * bench::kHeight * 3 * sizeof(float)); }

// Argument: worker threads (0: all the machine has).
void BM_PaperStage24MP(benchmark::State& state) {
  const auto threads = bench::limit_threads(state.range(0));
  auto paper = film_data::load_profile("kodak_supra_endura");
  if (!paper) std::abort();
  // Log exposures of the paper across its curve.
  const ImagePtr input = StageImage::host(bench::wave_frame([](float w, std::size_t) { return 0.4f + 0.8f * w; }));
  auto stage = stages::make_paper_stage(std::make_shared<StageCache>(1));
  RunContext run;
  run.paper_profile = std::make_shared<const film_data::Profile>(std::move(*paper));
  run.buffer_pool = std::make_shared<BufferPool>();
  run.buffer_pool->fit(bench::kHeight, bench::kWidth, true);
  std::uint64_t upstream = 0;
  for (auto _ : state) {
    auto out = stage->process(run, input, ++upstream, std::nullopt);  // a new key: computed every time
    if (!out) state.SkipWithError(out.error().c_str());
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(state.iterations() * frame_bytes());
}
BENCHMARK(BM_PaperStage24MP)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Quantise24MP(benchmark::State& state) {
  const ImagePtr frame = StageImage::host(bench::wave_frame([](float w, std::size_t) { return 0.5f + 0.5f * w; }));
  for (auto _ : state) {
    auto bytes = frame_to_rgba8(frame);
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(state.iterations() * frame_bytes());
}
BENCHMARK(BM_Quantise24MP)->Unit(benchmark::kMillisecond)->UseRealTime();

// The quantised picture as RGB bytes, as the JPEG and PNG writers take it.
void BM_DropAlpha24MP(benchmark::State& state) {
  const ImagePtr frame = StageImage::host(bench::wave_frame([](float w, std::size_t) { return 0.5f + 0.5f * w; }));
  const auto& host = frame->host_frame();
  const image_processing::Rgba8Image rgba{static_cast<std::uint32_t>(host.width()),
                                          static_cast<std::uint32_t>(host.height()), *frame_to_rgba8(frame)};
  for (auto _ : state) {
    auto rgb = image_processing::rgba_to_rgb8(rgba);
    benchmark::DoNotOptimize(rgb);
  }
}
BENCHMARK(BM_DropAlpha24MP)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
