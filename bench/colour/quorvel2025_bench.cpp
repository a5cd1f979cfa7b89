/*
 * Times the two costs of turning a picture into film exposures: building the per-film spectral
 * table, and running a whole frame through a table that is already built. Both start from one
 * request made from a film profile that is loaded once. They also share the process-wide table
 * cache, which the build benchmark turns off for its loop and the exposure benchmark relies on.
 */
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "film_data/profile_loader.hpp"
#include "image_processing/host_frame.hpp"
#include "spectral/color_matching.hpp"
#include "spectral/illuminant.hpp"
#include "spectral/lut_loader.hpp"
#include "spectral/quorvel2025.hpp"
#include "spectral/tc_lut.hpp"

namespace {

using namespace talvane;

// The function-local static loads the profile on the first call; later calls return the same
// object.
const film_data::Profile& gold() {
  static const film_data::Profile p = *film_data::load_profile("kodak_gold_200");
  return p;
}

// Compression is the only field that differs between requests; film, working space and illuminant
// stay fixed, so timings can be compared.
spectral::SpectralRequest request(std::uint8_t compression) {
  const film_data::Profile& p = gold();
  spectral::SpectralRequest r;
  r.log_sensitivity = {p.data.log_sensitivity.values, p.data.log_sensitivity.rows, p.data.log_sensitivity.cols};
  r.wavelengths = p.data.wavelengths;
  r.working_space = "ProPhoto RGB";
  r.illuminant = p.info.reference_illuminant;
  r.input_compression = compression;
  return r;
}

// One per-film table build (the cache is switched off meanwhile): argument 0 without,
// 1 with the compression toward the locus (the stage's default).
void BM_SpectralTableBuild(benchmark::State& state) {
  const auto compression = static_cast<std::uint8_t>(state.range(0));
  const spectral::SpectralRequest r = request(compression);
  // The inputs depend on each other in this order: the illuminant's white point shapes the grey
  // spectrum, and the grey spectrum enters the effective sensitivity. All are computed before the
  // loop, so only the table build is timed.
  const spectral::Chromaticity white =
      spectral::illuminant_white_point(*spectral::Illuminant::parse(r.illuminant));
  const spectral::BandArray grey = spectral::grey_spectrum(r.working_space, white);
  const spectral::BandTable s = spectral::effective_sensitivity(r.log_sensitivity, r.wavelengths, r.window, grey);
  (void)spectral::tc_remap(spectral::SPECTRAL_LUT_NODES, true);  // built once per process, not per table
  spectral::SpectralTableCache& cache = spectral::spectral_table_cache();
  cache.set_enabled(false);
  for (auto _ : state)
    benchmark::DoNotOptimize(
        spectral::spectral_table(s, r.working_space, r.illuminant, grey, std::nullopt, compression, white));
  // The cache outlives this benchmark, so it has to be on again for the exposure benchmark, which
  // expects to find its table there.
  cache.set_enabled(true);
}
BENCHMARK(BM_SpectralTableBuild)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The exact exposure of a 6000 x 4000 frame, its table already cached.
void BM_SpectralExposure24Mp(benchmark::State& state) {
  const std::size_t width = 6000, height = 4000;
  film_simulation::HostFrame picture = film_simulation::HostFrame::uninitialised(width, height);
  for (std::size_t y = 0; y < height; ++y)
    for (std::size_t x = 0; x < width; ++x) {
      // Red rises with the column and green with the row, each from 0.02 to just under 0.92; blue
      // rises along the diagonal to just under 0.47. The colours therefore vary over the whole
      // frame.
      picture.at(y, x, 0) = 0.02f + 0.9f * float(x) / float(width);
      picture.at(y, x, 1) = 0.02f + 0.9f * float(y) / float(height);
      picture.at(y, x, 2) = 0.02f + 0.45f * float(x + y) / float(width + height);
    }
  const spectral::SpectralRequest r = request(spectral::INPUT_COMPRESSION_TOWARD_LOCUS);
  film_simulation::HostFrame exposures = film_simulation::HostFrame::uninitialised(width, height);
  // An untimed run on a single pixel (three floats) puts the table for this request into the
  // cache, so the loop below measures only the exposure.
  benchmark::DoNotOptimize(spectral::spectral_exposure(picture.values().first(3), exposures.values().first(3), r));
  for (auto _ : state) benchmark::DoNotOptimize(spectral::spectral_exposure(picture.values(), exposures.values(), r));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * width * height));
}
// Wall-clock time is used because the library's default CPU time covers only the calling thread
// and would miss work done on others.
BENCHMARK(BM_SpectralExposure24Mp)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
