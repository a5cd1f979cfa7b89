// The spatial passes on the device over a 6-megapixel frame, each iteration waiting for
// the device: one Gaussian, the film's default inhibitor mixture (a core and three tail
// terms over a decimation ladder), print diffusion, the Gaussian grain with acutance, and
// the unsharp mask. Needs a device; TALVANE_GPU_ALLOW_CPU=1 admits a CPU one.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "film_simulation/film/blur.hpp"
#include "film_simulation/film/couplers.hpp"
#include "gpu/blur.hpp"
#include "gpu/device_bench.hpp"
#include "gpu/grain.hpp"
#include "gpu/image.hpp"
#include "gpu/print_diffusion.hpp"
#include "gpu/sharpen.hpp"

namespace {

namespace fs = talvane::film_simulation;
using fs::Precision;
using talvane::gpu::GpuImagePtr;
using talvane::gpu::VulkanContext;

const std::shared_ptr<VulkanContext>& shared() { return talvane::bench::shared_device(); }

// The inhibitor of the default film density settings at 6 µm a pixel.
std::vector<fs::GaussianTerm> inhibitor() {
  return fs::inhibitor_terms({20.0f / 6.0f, 200.0f / 6.0f, 0.03f, fs::TailShape::Full});
}

fs::DeviceGrainModel grain_model() {
  fs::DeviceGrainModel m;
  m.points = 2;
  m.sublayers = 3;
  for (std::size_t c = 0; c < 3; ++c) {
    m.xs.insert(m.xs.end(), {0.0f, 3.0f});
    for (std::size_t s = 0; s < 3; ++s) m.ys.insert(m.ys.end(), {0.0f, 1.0f});
    m.ceiling[c] = {1.2f, 1.2f, 1.2f, 0.0f};
    m.inv_particles[c] = {0.001f, 0.002f, 0.004f, 0.0f};
    m.uniformity[c] = 0.97f;
    m.stream[c] = static_cast<std::uint32_t>(c);
    m.blur_radius[c] = 0.8f;
    m.density_min[c] = 0.03f;
  }
  return m;
}

enum Pass : int { kGaussian, kInhibitor, kPrintDiffusion, kGrain, kSharpen };

talvane::Result<GpuImagePtr> run(int pass, const fs::GpuImage& image) {
  VulkanContext& gpu = *shared();
  switch (pass) {
    case kGaussian: return talvane::gpu::gpu_gaussian_blur(gpu, image, 2.5f);
    case kInhibitor: return talvane::gpu::blur_mixture_banded(gpu, image, inhibitor(), nullptr);
    case kPrintDiffusion: {
      fs::ChannelMixture m;
      for (auto& list : m.terms) list = {{0.6f, 1.5f}, {0.3f, 6.0f}, {0.1f, 24.0f}};
      m.deflected = 0.2f;
      return talvane::gpu::print_diffusion(gpu, image, m);
    }
    case kGrain:
      return talvane::gpu::apply_grain_on_device(
          gpu, image, grain_model(),
          {.acutance_on = true, .acutance_radius = 0.7f, .acutance_amount = 1.5f, .blur_radius = 0.9f});
    default: return talvane::gpu::sharpen_on_device(gpu, image, 2.25f, 0.7f, 1.0f);
  }
}

void BM_SpatialPass(benchmark::State& state) {
  if (!shared()) return state.SkipWithError("no Vulkan device");
  auto image = talvane::gpu::upload_image(*shared(), talvane::bench::device_frame(7919), Precision::Full);
  if (!image) return state.SkipWithError("the upload failed");
  // One pass first, so that the pipelines are made before the timing.
  if (!run(static_cast<int>(state.range(0)), **image) || !shared()->wait_idle())
    return state.SkipWithError("the pass failed");
  for (auto _ : state) {
    auto out = run(static_cast<int>(state.range(0)), **image);
    if (!out || !shared()->wait_idle()) return state.SkipWithError("the pass failed");
  }
  state.counters["Mpx/s"] = benchmark::Counter(6.0 * static_cast<double>(state.iterations()),
                                               benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SpatialPass)
    ->ArgName("gauss0_inhibitor1_printdiff2_grain3_sharpen4")
    ->DenseRange(kGaussian, kSharpen)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
