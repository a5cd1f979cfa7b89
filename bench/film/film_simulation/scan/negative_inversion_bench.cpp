// The per-pixel negative-inversion transfer and both auto-exposure methods over a
// 24-megapixel frame. The inversion is calibrated from a synthetic ramp whose blue channel
// folds back, so two of the three channels read a single-valued curve and one resolves a
// fold against the reference.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "film_simulation/scan/autoexposure.hpp"
#include "film_simulation/scan/negative_inversion.hpp"
#include "film_simulation/stages/exposure_stage.hpp"
#include "image_processing/host_frame.hpp"

namespace {

using namespace talvane::film_simulation;

constexpr std::size_t kWidth = 6000;
constexpr std::size_t kHeight = 4000;
// Sample j sits at -2 + j / 16, so j = 48 lands on 1, where the folding curve turns.
constexpr CalibrationRamp kRamp{-2.0f, 0.0625f};

// Density climbs by 0.7 per unit from 0.3 at y = -2. With folds it peaks at 2.4 at y = 1 and then
// falls at the same rate, so y = 0 and y = 2 both give 1.7 and the density alone cannot tell them
// apart. The scan value is the transmittance, 10 to the power of minus density.
float scan_of_density(float y, bool folds) {
  const float density = !folds || y <= 1.0f ? 0.3f + 0.7f * (y + 2.0f) : 2.4f - 0.7f * (y - 1.0f);
  return std::pow(10.0f, -density);
}

const NegativeInversion& inversion() {
  static const NegativeInversion inv = [] {
    // The ramp is an image one row high, with one column per sample.
    HostFrame scan = HostFrame::zeros(CalibrationRamp::SAMPLES, 1);
    for (std::size_t j = 0; j < CalibrationRamp::SAMPLES; ++j) {
      const float y = kRamp.start + kRamp.step * static_cast<float>(j);
      for (std::size_t c = 0; c < 3; ++c) scan.at(0, j, c) = scan_of_density(y, c == 2);
    }
    // The inversion must receive the same kRamp that placed the samples above, since it ties each
    // column to its position on the ramp.
    return *invert_scanned_ramp("bench", kRamp, scan, {}, 0);
  }();
  return inv;
}

// Scanned negative values over the whole range of the ramp.
const HostFrame& scanned_frame() {
  static const HostFrame frame = [] {
    HostFrame f = HostFrame::uninitialised(kWidth, kHeight);
    for (std::size_t y = 0; y < kHeight; ++y) {
      float* p = f.row(y).data();
      for (std::size_t x = 0; x < kWidth; ++x, p += 3) {
        // The wave stays within 1.9 either way, and the channel offsets widen that to 1.95, still
        // above the ramp's start at -2. Blue crosses the fold at 1, so both of its branches occur.
        const float e = 1.9f * std::sin(0.0013f * static_cast<float>(x)) * std::cos(0.0017f * static_cast<float>(y));
        p[0] = scan_of_density(e, false);
        p[1] = scan_of_density(e + 0.05f, false);
        p[2] = scan_of_density(e - 0.05f, true);
      }
    }
    return f;
  }();
  return frame;
}

void BM_NegativeInversionApply(benchmark::State& state) {
  const NegativeInversion& inv = inversion();
  const HostFrame& source = scanned_frame();
  HostFrame frame = source.clone();
  for (auto _ : state) {
    state.PauseTiming();
    // The inversion overwrites the frame, so each iteration starts again from the untouched scan;
    // the pause keeps this copy of 72 million floats out of the measurement.
    frame = source.clone();
    state.ResumeTiming();
    // Tasks take separate row ranges, so no two write the same pixels, and the inversion they
    // share is const.
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, kHeight), [&](const tbb::blocked_range<std::size_t>& rows) {
      for (std::size_t y = rows.begin(); y != rows.end(); ++y) inv.apply(frame.row(y));
    });
    benchmark::DoNotOptimize(frame.values().data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kWidth * kHeight));
}
BENCHMARK(BM_NegativeInversionApply)->Unit(benchmark::kMillisecond);

void BM_AutoExposure(benchmark::State& state) {
  using talvane::film_simulation::stages::AutoExposureMethod;
  const auto method = static_cast<AutoExposureMethod>(state.range(0));
  // The frame is only read here, so every iteration can use the shared one without a copy.
  const HostFrame& frame = scanned_frame();
  for (auto _ : state) benchmark::DoNotOptimize(compute_autoexposure(frame, method));
  state.SetLabel(method == AutoExposureMethod::Median ? "Median" : "CenterWeighted");
}
BENCHMARK(BM_AutoExposure)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
