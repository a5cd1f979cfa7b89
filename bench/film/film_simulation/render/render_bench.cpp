// Whole renders. The one-shot render of the 24-megapixel raw scene as the render command
// makes it, phase by phase (the decode and development, the pipeline's byte render with
// the picture handed over and no stage output kept, the PNG write), with the time and
// the peak resident memory of each phase as counters; and the warm re-render of a
// 2000 x 1333 picture after a print-side change, its earlier stages answered from their
// caches, for print exposure, a dichroic filter and scanner contrast.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "bench_frames.hpp"
#include "export/export.hpp"
#include "film_simulation/core/buffer_pool.hpp"
#include "film_simulation/print/filter_spectra.hpp"
#include "film_simulation/render/render.hpp"
#include "film_simulation/render/render_params.hpp"
#include "film_simulation/render/worker.hpp"
#include "film_simulation/stages/enlarger_stage.hpp"
#include "film_simulation/stages/exposure_stage.hpp"
#include "film_simulation/stages/scanner_stage.hpp"
#include "image_processing/bytes.hpp"
#include "imageload/imageload.hpp"
#include "scene_dng.hpp"
#include "temp_folder.hpp"

namespace {

using namespace talvane;
namespace fs = film_simulation;
using Clock = std::chrono::steady_clock;

const bench::TempFolder& folder() {
  static const bench::TempFolder made;
  return made;
}

// The process's peak resident memory since the last reset, in MiB; each reading resets it
// (Linux: VmHWM of /proc/self/status, reset through /proc/self/clear_refs).
double peak_mib_and_reset() {
  std::ifstream status("/proc/self/status");
  std::string line;
  double kib = 0;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) kib = std::atof(line.c_str() + 6);
  std::ofstream("/proc/self/clear_refs") << "5";
  return kib / 1024.0;
}

struct Look {
  settings::RenderDefaults defaults = settings::default_render_params();
  fs::PreparedRender prepared;
  std::shared_ptr<const fs::FilterSpectra> filters;
  Look() {
    auto p = fs::prepare_render(defaults.params, defaults.settings);
    auto spectra = fs::make_filter_spectra(false);
    if (!p || !spectra) std::abort();
    prepared = std::move(*p);
    filters = std::make_shared<const fs::FilterSpectra>(std::move(*spectra));
  }
  fs::RenderRequest request(fs::ImagePtr input) const {
    fs::RenderRequest r;
    r.params = defaults.params;
    r.snapshot = fs::SettingsSnapshot::take(defaults.settings);
    r.input = std::move(input);
    r.placement = {static_cast<std::uint32_t>(r.input->width()), static_cast<std::uint32_t>(r.input->height()), 0, 0};
    return r;
  }
};

// Argument: worker threads (0: all the machine has).
void BM_OneShotRender24MP(benchmark::State& state) {
  const auto threads = bench::limit_threads(state.range(0));
  const auto& path = bench::scene_dng();
  Look look;
  const auto& params = look.defaults.params;
  double decode_s = 0, render_s = 0, write_s = 0, decode_mib = 0, render_mib = 0, write_mib = 0;
  for (auto _ : state) {
    peak_mib_and_reset();
    auto start = Clock::now();
    auto developed = imageload::load_and_develop(path, imageload::LoadOptions::from(params.input, params.performance),
                                                 {params.denoise, params.capture_sharpen, false}, nullptr);
    if (!developed) {
      state.SkipWithError(developed.error().c_str());
      break;
    }
    auto thumbnail = developed->develop->thumbnail();
    auto pixels = std::move(developed->develop);
    developed->decode.reset();
    auto frame = imageload::Develop::release_host(std::move(pixels));
    if (!frame) std::abort();
    decode_s += std::chrono::duration<double>(Clock::now() - start).count();
    decode_mib = peak_mib_and_reset();

    start = Clock::now();
    fs::Pipeline pipeline = fs::create_pipeline(1);
    fs::RenderRequest request = look.request(fs::StageImage::host(std::move(*frame)));
    request.metering = thumbnail;
    request.keep_outputs = false;
    auto bytes = fs::render_snapshot_bytes(pipeline, std::move(request), look.prepared.film_profile,
                                           look.prepared.paper_profile, look.filters,
                                           std::make_shared<fs::BufferPool>());
    if (!bytes) {
      state.SkipWithError(bytes.error().c_str());
      break;
    }
    render_s += std::chrono::duration<double>(Clock::now() - start).count();
    render_mib = peak_mib_and_reset();

    start = Clock::now();
    auto rgb = image_processing::rgba_to_rgb8(
        {static_cast<std::uint32_t>(bytes->width), static_cast<std::uint32_t>(bytes->height), std::move(bytes->rgba)});
    if (!export_::write_png(folder().path / "out.png", rgb.bytes, rgb.width, rgb.height)) std::abort();
    write_s += std::chrono::duration<double>(Clock::now() - start).count();
    write_mib = peak_mib_and_reset();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["decode_s"] = decode_s / n;
  state.counters["render_s"] = render_s / n;
  state.counters["write_s"] = write_s / n;
  state.counters["decode_peak_MiB"] = decode_mib;
  state.counters["render_peak_MiB"] = render_mib;
  state.counters["write_peak_MiB"] = write_mib;
}
BENCHMARK(BM_OneShotRender24MP)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// Argument: 0 print exposure, 1 the magenta filter, 2 scanner contrast. Each iteration
// moves the control and renders again, as a slider drag does.
void BM_WarmPrintRerender2000x1333(benchmark::State& state) {
  Look look;
  const auto picture = fs::StageImage::host(bench::wave_frame(
      [](float w, std::size_t c) { return 0.18f * std::exp2(2.5f * w + 0.2f * static_cast<float>(c)); }, 2000, 1333));
  fs::Pipeline pipeline = fs::create_pipeline(1);
  auto pool = std::make_shared<fs::BufferPool>();
  fs::RenderRequest request = look.request(picture);
  const auto render = [&] {
    return fs::render_snapshot_bytes(pipeline, request, look.prepared.film_profile, look.prepared.paper_profile,
                                     look.filters, pool);
  };
  if (!render()) std::abort();  // the cold render fills the caches
  const auto edit = [&](float step) {
    fs::SettingsList list;
    for (const auto& s : request.snapshot.records()) list.push_back(s->clone_box());
    if (state.range(0) == 0) fs::find_settings<fs::stages::EnlargerSettings>(list)->print_exposure = 1.0f + step;
    if (state.range(0) == 1) fs::find_settings<fs::stages::EnlargerSettings>(list)->dichroic_m = 10.0f * step;
    if (state.range(0) == 2) fs::find_settings<fs::stages::ScannerSettings>(list)->tone_contrast = 1.0f + step;
    request.snapshot = fs::SettingsSnapshot::take(list);
  };
  int step = 0;
  for (auto _ : state) {
    edit(0.01f * static_cast<float>(++step % 50));
    auto bytes = render();
    if (!bytes) state.SkipWithError(bytes.error().c_str());
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_WarmPrintRerender2000x1333)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
