/*
 * Times the two numerical fits of the profile generator on synthetic measurements: the
 * density-curve fit and the dye density reconstruction. Both build their input from smooth bell
 * and step functions before the loop, so that every iteration solves the same problem.
 */
#include <benchmark/benchmark.h>

#include <cmath>
#include <sstream>

#include "profile_generator/density_fit.hpp"
#include "profile_generator/dye_density.hpp"

namespace {

using namespace talvane::profile_generator;

// The normal distribution function, rising from 0 to 1 with phi(0) = 0.5.
double phi(double t) { return 0.5 * std::erfc(-t / std::sqrt(2.0)); }
// A bell with peak height 1, not unit area.
double gauss(double x, double mu, double sigma) { return std::exp(-0.5 * ((x - mu) / sigma) * ((x - mu) / sigma)); }

// The density-curve fit of three channels on all 256 steps, as the generator's second
// fit sees them: a curve of three sub-layers per channel.
void BM_FitNormCdfs(benchmark::State& state) {
  const std::vector<double> x = log_exposure_grid();
  Table d(STEP_COUNT, 3);
  for (std::size_t s = 0; s < STEP_COUNT; ++s)
    for (std::size_t c = 0; c < 3; ++c) {
      const double t = x[s] - 0.1 * c;
      // The three steps add up to 0.4 + 0.9 + 0.7 = 2.0; the small sine keeps the curve from being
      // an exact sum of them.
      d(s, c) = 0.4 * phi((t + 1.0) / 0.25) + 0.9 * phi(t / 0.35) + 0.7 * phi((t - 0.9) / 0.3) + 0.01 * std::sin(5 * t);
    }
  for (auto _ : state) benchmark::DoNotOptimize(fit_norm_cdfs(x, d, FitKind::negative));
}
BENCHMARK(BM_FitNormCdfs)->Unit(benchmark::kMillisecond);

// The dye density reconstruction of one negative (up to 1000 damped steps of 32 parameters).
void BM_ReconstructDyeDensity(benchmark::State& state) {
  MeasuredProfile start;
  start.wavelengths = wavelength_grid();
  start.dye_density = Table(BAND_COUNT, 5, NAN);
  Table densitometer(BAND_COUNT, 3);
  for (std::size_t b = 0; b < BAND_COUNT; ++b) {
    const double l = start.wavelengths[b];
    const double peaks[] = {640.0, 540.0, 440.0};
    // Filled for every band, ahead of the range check below. A bell of width 20 has an area of
    // about 50.1, so the division brings it close to 1.
    for (std::size_t c = 0; c < 3; ++c) densitometer(b, c) = gauss(l, peaks[c], 20.0) / 50.0;
    // Bands outside 400 to 750 keep the NaN the table was filled with.
    if (l < 400.0 || l > 750.0) continue;
    start.dye_density(b, DYE_C) = gauss(l, 660, 40);
    start.dye_density(b, DYE_M) = gauss(l, 550, 40);
    start.dye_density(b, DYE_Y) = gauss(l, 445, 40);
    start.dye_density(b, DYE_MIN) = 0.3 + 0.4 * gauss(l, 450, 40);
    start.dye_density(b, DYE_MID) = start.dye_density(b, DYE_MIN) + 0.8 * (gauss(l, 665, 45) + gauss(l, 545, 45));
  }
  for (auto _ : state) {
    // A fresh copy, so that no run starts from the result of the one before; the copy is timed
    // too.
    MeasuredProfile p = start;
    std::ostringstream out;
    reconstruct_dye_density(p, densitometer, out);
    benchmark::DoNotOptimize(p.dye_density(40, 0));
  }
}
BENCHMARK(BM_ReconstructDyeDensity)->Unit(benchmark::kMillisecond);

}  // namespace
