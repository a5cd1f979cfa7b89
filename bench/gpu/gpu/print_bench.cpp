// The enlarger's exact print on the device over a 6-megapixel frame of dye densities,
// Gold 200 on Supra Endura with the built-in neutral filtration, at both precisions, each
// iteration waiting for the device: the per-pixel spectral integral and the log exposure
// after it. BM_ProjectPrint24Mp is the host's print of four times the pixels. Needs a
// device; TALVANE_GPU_ALLOW_CPU=1 admits a CPU one.
#include <benchmark/benchmark.h>

#include <memory>

#include "film_data/profile.hpp"
#include "film_data/profile_loader.hpp"
#include "film_simulation/film/spectral_ops.hpp"
#include "film_simulation/print/enlarger.hpp"
#include "film_simulation/print/filter_spectra.hpp"
#include "film_simulation/print/neutral_filters.hpp"
#include "gpu/device_bench.hpp"
#include "gpu/image.hpp"
#include "gpu/spectral_bake.hpp"

namespace {

using namespace talvane;
namespace fs = talvane::film_simulation;
using fs::Precision;

const std::shared_ptr<gpu::VulkanContext>& shared() { return bench::shared_device(); }

struct Print {
  fs::SpectralBakeInputs inputs;
  std::array<float, 3> preflash{};
  float exposure = 1.0f;
};

const Print& print() {
  static const Print p = [] {
    fs::EnlargerConfig c;
    c.film = std::make_shared<const film_data::Profile>(*film_data::load_profile("kodak_gold_200"));
    c.paper = std::make_shared<const film_data::Profile>(*film_data::load_profile("kodak_supra_endura"));
    c.filter_spectra = std::make_shared<const fs::FilterSpectra>(*fs::make_filter_spectra(false));
    c.filters = fs::lookup_neutral_filters("kodak_supra_endura", "TH-KG3-L", "kodak_gold_200");
    const fs::Enlarger e = *fs::Enlarger::make(c, 1.0f);
    const film_data::Profile& film = *c.film;
    return Print{{film.data.channel_density.values,
                  std::vector<float>(film.data.base_density.begin(), film.data.base_density.end()),
                  std::vector<float>(e.light.begin(), e.light.end()), e.sensitivity, fs::base_factor(film),
                  e.midgray_factor},
                 e.preflash,
                 e.exposure};
  }();
  return p;
}

void BM_ExactPrintOnDevice(benchmark::State& state) {
  if (!shared()) return state.SkipWithError("no Vulkan device");
  const auto precision = static_cast<Precision>(state.range(0));
  if (precision == Precision::Half && !shared()->has_f16()) return state.SkipWithError("no 16-bit floats");
  fs::HostFrame dyes = bench::device_frame(7919);
  for (float& v : dyes.values()) v *= 3.0f;
  auto image = gpu::upload_image(*shared(), dyes, precision);
  if (!image) return state.SkipWithError("the upload failed");
  const Print& p = print();
  for (auto _ : state) {
    auto out = gpu::project_print(*shared(), **image, p.inputs, p.preflash, p.exposure);
    if (!out || !shared()->wait_idle()) return state.SkipWithError("the print failed");
  }
  state.counters["Mpx/s"] = benchmark::Counter(6.0 * static_cast<double>(state.iterations()),
                                               benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ExactPrintOnDevice)->ArgName("half")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
