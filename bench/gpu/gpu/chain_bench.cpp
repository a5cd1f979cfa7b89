// The pointwise chain over a 6-megapixel frame on the device, one pass each: nothing but
// the copy, a scale, a 64³ table read tetrahedrally by hand and trilinearly by the
// sampler, a log10 curve read, and the print run of the default look (a 36³ table, the
// paper's curves, a 36³ table) finished into bytes; beside them the host's tetrahedral
// read of the same table. Needs a device; TALVANE_GPU_ALLOW_CPU=1 admits a CPU one.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>

#include "film_simulation/film/density.hpp"
#include "film_simulation/tables/lut3d.hpp"
#include "gpu/chain.hpp"
#include "gpu/curves.hpp"
#include "gpu/device_bench.hpp"
#include "gpu/image.hpp"
#include "gpu/lut3d.hpp"

namespace {

namespace fs = talvane::film_simulation;
using fs::HostFrame;
using fs::Precision;
using fs::Step;
using talvane::gpu::VulkanContext;

using talvane::bench::device_frame;

const std::shared_ptr<VulkanContext>& shared() { return talvane::bench::shared_device(); }

fs::Lut3D random_table(std::uint64_t n) {
  fs::Lut3D t = fs::Lut3D::new_pq(n, {0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f});
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  for (float& v : t.data) v = u(rng);
  return t;
}

Step table_step(std::uint64_t n, bool tetrahedral) {
  auto table = talvane::gpu::upload_lut3d(*shared(), random_table(n));
  return Step{fs::TableStep{*table, n, tetrahedral ? fs::LutInterpolation::Tetrahedral
                                                   : fs::LutInterpolation::Trilinear}};
}

Step curve_step(fs::CurveInput input) {
  std::vector<float> x(256), y(256);
  for (std::size_t i = 0; i < 256; ++i) {
    x[i] = -3.0f + 7.0f * static_cast<float>(i) / 255.0f;
    y[i] = 2.0f / (1.0f + std::exp(-x[i]));
  }
  const fs::Sampled c(fs::StridedValues::of(x), fs::StridedValues::of(y));
  const std::vector<fs::Sampled> curves{c, c, c};
  auto uploaded = talvane::gpu::upload_curve_tables(*shared(), curves);
  return Step{fs::CurveStep{*uploaded, 1, input, nullptr}};
}

enum Run : int { kCopy, kScale, kTetrahedral, kTrilinear, kLogCurve, kPrint };

std::vector<Step> steps_of(int run) {
  switch (run) {
    case kCopy: return {};
    case kScale: return {Step{fs::ScaleStep{{1.5f, 1.0f, 0.5f}}}};
    case kTetrahedral: return {table_step(64, true)};
    case kTrilinear: return {table_step(64, false)};
    case kLogCurve: return {curve_step(fs::CurveInput::Log10)};
    default: return {table_step(36, true), curve_step(fs::CurveInput::Direct), table_step(36, true)};
  }
}

// The pass alone: every iteration waits for the device.
void BM_ChainPass(benchmark::State& state) {
  if (!shared()) return state.SkipWithError("no Vulkan device");
  auto image = talvane::gpu::upload_image(*shared(), device_frame(7919), Precision::Full);
  const std::vector<Step> steps = steps_of(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    if (state.range(0) == kPrint) {
      benchmark::DoNotOptimize(talvane::gpu::run_chain_to_bytes(*shared(), **image, steps));
    } else {
      auto out = talvane::gpu::run_chain(*shared(), **image, steps);
      if (!out || !shared()->wait_idle()) return state.SkipWithError("the chain failed");
    }
  }
  state.counters["Mpx/s"] = benchmark::Counter(6.0 * static_cast<double>(state.iterations()),
                                               benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ChainPass)
    ->ArgName("copy0_scale1_tetra2_tri3_log4_print5")
    ->DenseRange(kCopy, kPrint)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_HostTetrahedral(benchmark::State& state) {
  const fs::Lut3D table = random_table(64);
  const HostFrame frame = device_frame(7919);
  for (auto _ : state) benchmark::DoNotOptimize(fs::lut_apply_rows(table, frame, true));
  state.counters["Mpx/s"] = benchmark::Counter(6.0 * static_cast<double>(state.iterations()),
                                               benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HostTetrahedral)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
