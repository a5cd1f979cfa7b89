// The Vulkan back end: building a context (every kernel compiled into its pipeline), and
// a 6-megapixel frame moved to the device and back and quantised there. Needs a device;
// TALVANE_GPU_ALLOW_CPU=1 admits a CPU one.
#include <benchmark/benchmark.h>

#include <memory>

#include "gpu/context.hpp"
#include "gpu/device_bench.hpp"
#include "gpu/image.hpp"
#include "gpu/output.hpp"

namespace {

using talvane::film_simulation::HostFrame;
using talvane::film_simulation::Precision;
using talvane::gpu::VulkanContext;

using talvane::bench::device_frame;

const std::shared_ptr<VulkanContext>& shared() { return talvane::bench::shared_device(); }

// Each iteration builds a context of its own instead of taking shared(), which is built once per
// process and would leave nothing to measure. The context is local to the loop body, so letting it
// go is timed too.
void BM_HeadlessContext(benchmark::State& state) {
  for (auto _ : state) {
    auto context = VulkanContext::headless();
    if (!context) {
      state.SkipWithError("no Vulkan device");
      return;
    }
    state.counters["pipelines"] = static_cast<double>(context->pipeline_count());
  }
}
BENCHMARK(BM_HeadlessContext)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_UploadDownload(benchmark::State& state) {
  if (!shared()) return state.SkipWithError("no Vulkan device");
  const auto precision = static_cast<Precision>(state.range(0));
  // Half needs 16-bit floats on the device; without them this argument is skipped and the other
  // one still runs.
  if (precision == Precision::Half && !shared()->has_f16()) return state.SkipWithError("no 16-bit floats");
  const HostFrame frame = device_frame();
  for (auto _ : state) {
    auto image = talvane::gpu::upload_image(*shared(), frame, precision);
    auto back = talvane::gpu::download_image(*shared(), **image);
    benchmark::DoNotOptimize(back->values().data());
  }
  // Bytes are counted on the host's side, four for each float whatever the precision on the
  // device, and once an iteration although the frame travels both ways.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame.value_count() * 4));
}
BENCHMARK(BM_UploadDownload)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_QuantiseToBytes(benchmark::State& state) {
  if (!shared()) return state.SkipWithError("no Vulkan device");
  // Uploaded once before the loop, so that the timing holds the quantising and not the transfer to
  // the device.
  auto image = talvane::gpu::upload_image(*shared(), device_frame(), Precision::Full);
  for (auto _ : state) benchmark::DoNotOptimize(talvane::gpu::quantise_to_bytes(*shared(), **image));
}
BENCHMARK(BM_QuantiseToBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
