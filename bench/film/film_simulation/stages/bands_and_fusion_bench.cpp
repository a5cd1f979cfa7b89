// The selective, colorize and HDR stages' host paths over a 24-megapixel frame, and the
// one-time builds behind them: the 64³ band fields and the exposure-fusion model of the
// whole picture (reference sampling and fit). Stage runs use a new upstream key every
// time, so each iteration computes; the fields and a stored model are built beforehand.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>

#include <tbb/global_control.h>

#include "film_simulation/grading/exposure_fusion.hpp"
#include "film_simulation/core/run_context.hpp"
#include "film_simulation/core/stage_cache.hpp"
#include "film_simulation/core/stage_trait.hpp"
#include "film_simulation/stages/colorize_stage.hpp"
#include "film_simulation/stages/hdr_stage.hpp"
#include "film_simulation/stages/selective_stage.hpp"
#include "image_processing/host_frame.hpp"

namespace {

using namespace talvane::film_simulation;

constexpr std::size_t kWidth = 6000;
constexpr std::size_t kHeight = 4000;

// Scene-linear colours over about ten stops, with hues all round.
const HostFrame& test_frame() {
  static const HostFrame frame = [] {
    HostFrame f = HostFrame::uninitialised(kWidth, kHeight);
    for (std::size_t y = 0; y < kHeight; ++y) {
      float* p = f.row(y).data();
      for (std::size_t x = 0; x < kWidth; ++x, p += 3) {
        const float v = 0.184f * std::exp2(5.0f * std::sin(0.0013f * x) * std::cos(0.0017f * y));
        p[0] = v * (0.6f + 0.4f * std::sin(0.01f * x));
        p[1] = v * (0.6f + 0.4f * std::sin(0.011f * y + 2.0f));
        p[2] = v * (0.6f + 0.4f * std::sin(0.009f * (x + y) + 4.0f));
      }
    }
    return f;
  }();
  return frame;
}

ImagePtr test_image() { return StageImage::host(test_frame().clone()); }

std::int64_t frame_bytes() { return static_cast<std::int64_t>(kWidth * kHeight * 3 * sizeof(float)); }

std::optional<tbb::global_control> limit_threads(const benchmark::State& state) {
  std::optional<tbb::global_control> threads;
  if (state.range(0) > 0)
    threads.emplace(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(state.range(0)));
  return threads;
}

// Three bands of the editor's defaults, each with a change.
stages::SelectiveSettings selective_settings() {
  stages::SelectiveSettings s;
  s.enabled = true;
  s.bands.resize(3);
  s.bands[0].hue.v0 = s.bands[0].hue.v1 = 20.0f;
  s.bands[1].qualifier.hue->handles = {170.0f, 200.0f, 240.0f, 270.0f};
  s.bands[1].chroma.v0 = s.bands[1].chroma.v1 = -0.4f;
  s.bands[2].qualifier.hue->handles = {-30.0f, 0.0f, 40.0f, 70.0f};
  s.bands[2].lightness = {talvane::film_simulation::Axis::Lightness, 0.2f, 0.05f, 0.8f, -0.05f};
  return s;
}

stages::ColorizeSettings colorize_settings() {
  stages::ColorizeSettings s;
  s.enabled = true;
  s.bands.resize(2);
  s.bands[1].target_hue_deg = 60.0f;
  s.bands[1].qualifier.lightness = {talvane::film_simulation::Axis::Lightness, {0.6f, 0.8f, 1.0f, 1.0f}, 1, 1, true};
  return s;
}

template <class Settings>
void run_stage(benchmark::State& state, std::unique_ptr<Stage> stage, const Settings& settings, RunContext run) {
  auto threads = limit_threads(state);
  *stage->settings_mut().get<Settings>() = settings;
  const ImagePtr input = test_image();
  std::uint64_t upstream = 0;
  for (auto _ : state) {
    auto out = stage->process(run, input, ++upstream, std::nullopt);
    if (!out) state.SkipWithError(out.error().c_str());
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(state.iterations() * frame_bytes());
}

// Argument: worker threads (0: all the machine has).
void BM_SelectiveStage24MP(benchmark::State& state) {
  run_stage(state, stages::make_selective_stage(std::make_shared<StageCache>(1)), selective_settings(), {});
}
BENCHMARK(BM_SelectiveStage24MP)->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ColorizeStage24MP(benchmark::State& state) {
  run_stage(state, stages::make_colorize_stage(std::make_shared<StageCache>(1)), colorize_settings(), {});
}
BENCHMARK(BM_ColorizeStage24MP)->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

stages::HdrSettings hdr_settings() {
  stages::HdrSettings s;
  s.enabled = true;
  s.mix = 0.8f;
  s.saturation = 1.2f;
  return s;
}

// The fit on the whole picture and its apply.
void BM_HdrStageFitAndApply24MP(benchmark::State& state) {
  run_stage(state, stages::make_hdr_stage(std::make_shared<StageCache>(1)), hdr_settings(), {});
}
BENCHMARK(BM_HdrStageFitAndApply24MP)->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// The apply alone, with a model fitted before (a later render of the same picture).
void BM_HdrStageApplyStoredModel24MP(benchmark::State& state) {
  RunContext fit;
  fit.hdr_grid_sink = std::make_shared<FusionModelSink>();
  auto stage = stages::make_hdr_stage(std::make_shared<StageCache>(1));
  *stage->settings_mut().get<stages::HdrSettings>() = hdr_settings();
  if (!stage->process(fit, test_image(), 0, std::nullopt)) state.SkipWithError("the fit failed");
  RunContext run;
  run.placement = {static_cast<std::uint32_t>(kWidth), static_cast<std::uint32_t>(kHeight), 0, 0};
  run.hdr_grid = fit.hdr_grid_sink->slot;
  run_stage(state, std::move(stage), hdr_settings(), run);
}
BENCHMARK(BM_HdrStageApplyStoredModel24MP)->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BuildSelectiveField(benchmark::State& state) {
  auto threads = limit_threads(state);
  const stages::SelectiveSettings s = selective_settings();
  for (auto _ : state) benchmark::DoNotOptimize(stages::build_selective_field(s.bands));
}
BENCHMARK(BM_BuildSelectiveField)->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BuildColorizeField(benchmark::State& state) {
  auto threads = limit_threads(state);
  const stages::ColorizeSettings s = colorize_settings();
  for (auto _ : state) benchmark::DoNotOptimize(stages::build_colorize_field(s.bands));
}
BENCHMARK(BM_BuildColorizeField)->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// The two halves of a model's build for a 24-megapixel picture: sampling the 2048 x 1365
// reference, and the fit on it.
void BM_FusionReference24MP(benchmark::State& state) {
  auto threads = limit_threads(state);
  const FusionGridSize size = fusion_grid_size(kWidth, kHeight);
  for (auto _ : state) benchmark::DoNotOptimize(fusion_reference(test_frame(), size.columns, size.rows));
}
BENCHMARK(BM_FusionReference24MP)->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FuseExposures2048x1365(benchmark::State& state) {
  auto threads = limit_threads(state);
  const FusionGridSize size = fusion_grid_size(kWidth, kHeight);
  const FusionGrid reference = fusion_reference(test_frame(), size.columns, size.rows);
  const FusionParams params = stages::fusion_params(hdr_settings());
  for (auto _ : state) benchmark::DoNotOptimize(fuse_exposures(reference, params));
}
BENCHMARK(BM_FuseExposures2048x1365)->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
