/*
 * Projects a frame of dye densities onto paper and returns the log10 exposure of its three layers.
 * project_print takes strips of rows from densities to spectra, to the light the film lets
 * through, and to three sums weighted by paper_sensitivity; then it adds the preflash, applies the
 * print exposure and takes the logarithm. midgray_factor sends a one-pixel grey patch along a
 * similar path to find the scale. Enlarger::make gathers the same ingredients without projecting,
 * and bake_enlarger_lut runs project_print on a reference frame. Paper sensitivities are shared by
 * the whole process behind a mutex.
 */
#include "film_simulation/print/enlarger.hpp"

#include <chrono>
#include <cmath>
#include <map>
#include <mutex>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "film_data/profile.hpp"
#include "film_simulation/film/density.hpp"
#include "film_simulation/film/spectral_ops.hpp"
#include "film_simulation/core/buffer_pool.hpp"
#include "film_simulation/print/filter_spectra.hpp"
#include "logging/logging.hpp"
#include "spectral/illuminant.hpp"
#include "spectral/quorvel2025.hpp"
#include "spectral/transmittance.hpp"
#include "util/assert.hpp"

namespace talvane::film_simulation {

namespace {

constexpr std::size_t kBands = spectral::BAND_COUNT;

const std::shared_ptr<spdlog::logger>& log() {
  static const auto logger = logging::logger("talvane::film_simulation::enlarger");
  return logger;
}

// The reference points into the config's own spectra when it has them, so it must not outlive
// them. Otherwise it is a table loaded once, on first use, and kept until the process ends; a
// failed load is fatal.
const spectral::BandTable& filter_curves(const EnlargerConfig& config) {
  if (config.filter_spectra) return config.filter_spectra->transmittance;
  static const spectral::BandTable measured = [] {
    auto made = make_filter_spectra(false);
    if (!made) fatal(fmt::format("the embedded enlarger filter curves load: {}", made.error()));
    return made->transmittance;
  }();
  return measured;
}

DyeModel dye_model(const film_data::Profile& film) {
  return {matrix_view(film.data.channel_density), film.data.base_density, base_factor(film)};
}

Result<spectral::BandArray> lamp_spectrum(const EnlargerConfig& config) {
  auto lamp = spectral::Illuminant::parse(config.enlarger_illuminant);
  if (!lamp) return fail(lamp.error());
  return spectral::illuminant_spectrum(*lamp);
}

// Σ_λ light(λ) · S(λ, k), from zero in ascending band order.
std::array<float, 3> expose(std::span<const float> light, const std::vector<float>& sensitivity) {
  std::array<float, 3> e{};
  // Sensitivity is stored band by band with three layers each, so band 2, layer 1 is at 3 * 2 + 1
  // = 7. The order of the additions fixes the rounding of the sums.
  for (std::size_t j = 0; j < kBands; ++j)
    for (std::size_t k = 0; k < 3; ++k) e[k] += light[j] * sensitivity[3 * j + k];
  return e;
}

// Linear sensitivities by paper name. The name is the whole key, so profiles that share a name
// also share an entry.
struct SensitivityCache {
  std::mutex mutex;
  std::map<std::string, std::vector<float>, std::less<>> by_name;
};

SensitivityCache& sensitivity_cache() {
  static SensitivityCache cache;
  return cache;
}

using Clock = std::chrono::steady_clock;

}  // namespace

// Dims the light by three filters. A value of 30 gives a strength of 1 - 10^-0.3, about 0.5, so a
// filter that passes 0.2 of a band at full strength passes about 1 - 0.8 * 0.5 = 0.6. A value of 0
// leaves the light unchanged.
spectral::BandArray filter_transmittance(const spectral::BandArray& light, const std::array<float, 3>& values,
                                         const spectral::BandTable& filters) {
  std::array<float, 3> strength{};
  for (std::size_t k = 0; k < 3; ++k) strength[k] = 1.0f - std::pow(10.0f, -values[k] / 100.0f);
  spectral::BandArray out{};
  for (std::size_t j = 0; j < kBands; ++j) {
    float t[3];
    for (std::size_t k = 0; k < 3; ++k) t[k] = 1.0f - (1.0f - filters[j][k]) * strength[k];
    // The grouping of the product is part of the result: another order can change the last bits.
    out[j] = light[j] * (t[2] * (t[1] * t[0]));
  }
  return out;
}

std::vector<float> paper_sensitivity(const film_data::Profile& paper) {
  SensitivityCache& cache = sensitivity_cache();
  {
    // Held for the lookup only, not while the powers are computed. Two threads may therefore
    // compute the same paper at once; the later one overwrites an entry with equal values.
    std::lock_guard lock(cache.mutex);
    if (auto it = cache.by_name.find(paper.info.name); it != cache.by_name.end()) return it->second;
  }
  const auto& log_s = paper.data.log_sensitivity;
  TALVANE_ASSERT(log_s.rows == kBands && log_s.cols == 3, "a paper's log sensitivity is 81 bands by 3 layers");
  std::vector<float> s(kBands * 3);
  for (std::size_t i = 0; i < s.size(); ++i) {
    const float x = log_s.values[i];
    // A missing value becomes no sensitivity at all, so that band adds nothing instead of turning
    // the sums into NaN. A log value of -1 becomes 0.1.
    s[i] = std::isnan(x) ? 0.0f : std::pow(10.0f, x);
  }
  std::lock_guard lock(cache.mutex);
  cache.by_name.insert_or_assign(paper.info.name, s);
  return s;
}

// Returns the factor that brings the geometric mean of the three layer exposures of a grey patch
// to 1. The patch passes through film exposure, film density and the filtered lamp before it
// reaches the paper.
Result<float> normalize_midgray(const EnlargerConfig& config, float offset_ev) {
  const film_data::Profile& film = *config.film;
  HostFrame patch = HostFrame::uninitialised(1, 1);
  // The offset is in stops: +1 doubles the grey level, -1 halves it.
  for (float& v : patch.values()) v = spectral::GREY_LEVEL * std::exp2(offset_ev);

  spectral::SpectralRequest request;
  request.log_sensitivity = {film.data.log_sensitivity.values, film.data.log_sensitivity.rows,
                             film.data.log_sensitivity.cols};
  request.wavelengths = film.data.wavelengths;
  request.working_space = "ITU-R BT.2020";
  // A scene light set in the config takes the place of the film's reference illuminant.
  request.illuminant = config.scene_light.value_or(film.info.reference_illuminant);
  if (film.data.quorvel2025_adaptation) request.window = film.data.quorvel2025_adaptation->window_params;
  HostFrame exposure = HostFrame::uninitialised(1, 1);
  if (auto done = spectral::spectral_exposure(patch.values(), exposure.values(), request); !done)
    return fail(done.error());
  // Zero, negative and NaN exposures have no usable logarithm and are put at -10 before the
  // density curves are read.
  for (float& v : exposure.values()) v = v > 0.0f ? std::log10(v) : -10.0f;
  const HostFrame density = interpolate_exposure_to_density(exposure, film.data.log_exposure, film.data.density_curves);

  auto lamp = lamp_spectrum(config);
  if (!lamp) return fail(lamp.error());
  const spectral::BandArray light = filter_transmittance(*lamp, config.filters, filter_curves(config));

  std::vector<float> spectrum(kBands);
  cmy_to_spectral({1, 1, 3, density.values()}, dye_model(film), {1, 1, kBands, spectrum});
  // Input and output are the same buffer: each density is replaced by the light that passes it.
  density_to_light({1, 1, kBands, spectrum}, light, {1, 1, kBands, spectrum});
  const std::array<float, 3> e = expose(spectrum, paper_sensitivity(*config.paper));

  // The floor keeps the logarithms finite, and fmax also replaces a NaN by it. Layers of 0.1, 0.2
  // and 0.4 have a geometric mean of 0.2 and give a factor of 5. An infinite layer makes the mean
  // infinite and ends in the error below.
  const float gm = std::exp((std::log(std::fmax(e[0], 1e-10f)) + std::log(std::fmax(e[1], 1e-10f)) +
                             std::log(std::fmax(e[2], 1e-10f))) /
                            3.0f);
  if (gm > 1e-20f && std::isfinite(gm)) return 1.0f / gm;
  return fail(fmt::format("the midgray patch reaches the paper at [{}, {}, {}], which has no usable {}", e[0], e[1],
                          e[2], "GeometricMean"));
}

// With normalize the factor is absolute, measured on the patch shifted by the film offset if
// compensate is set too. With compensate alone it is the ratio of the shifted to the unshifted
// factor: 4 and 5 give 0.8, which corrects for the offset and leaves the general level alone.
Result<float> midgray_factor(const EnlargerConfig& config) {
  if (!config.normalize && !config.compensate) return 1.0f;
  if (config.normalize && !config.compensate) return normalize_midgray(config, 0.0f);
  auto shifted = normalize_midgray(config, config.film_offset_ev);
  // Returns both a failure and the finished case where normalize and compensate are set together.
  if (!shifted || config.normalize) return shifted;
  auto plain = normalize_midgray(config, 0.0f);
  if (!plain) return plain;
  return *shifted / *plain;
}

// The preflash is lamp light through its own filter values and the film's base density, without
// image dyes, so it is one constant per layer for the whole frame.
Result<std::array<float, 3>> compute_preflash(const EnlargerConfig& config) {
  auto lamp = lamp_spectrum(config);
  if (!lamp) return fail(lamp.error());
  const spectral::BandArray filtered = filter_transmittance(*lamp, config.preflash_filters, filter_curves(config));
  const film_data::Profile& film = *config.film;
  const float weight = base_factor(film);
  std::array<float, kBands> lit{};
  for (std::size_t j = 0; j < kBands; ++j) {
    const float v = spectral::transmittance_from_density(weight * film.data.base_density[j]) * filtered[j];
    // One NaN band would otherwise make all three sums NaN.
    lit[j] = std::isnan(v) ? 0.0f : v;
  }
  std::array<float, 3> p = expose(lit, paper_sensitivity(*config.paper));
  for (float& v : p) v = config.preflash_exposure * v;
  return p;
}

Result<Enlarger> Enlarger::make(const EnlargerConfig& config, float print_exposure) {
  auto lamp = lamp_spectrum(config);
  if (!lamp) return fail(lamp.error());
  // Qualified because the class has a member of the same name, which would hide the free function
  // here.
  auto factor = film_simulation::midgray_factor(config);
  if (!factor) return fail(factor.error());
  Enlarger e;
  e.light = filter_transmittance(*lamp, config.filters, filter_curves(config));
  e.sensitivity = paper_sensitivity(*config.paper);
  e.exposure = print_exposure;
  e.midgray_factor = std::isfinite(*factor) ? *factor : 1.0f;
  if (config.preflash) {
    auto flash = compute_preflash(config);
    if (!flash) return fail(flash.error());
    e.preflash = *flash;
  }
  return e;
}

Result<HostFrame> project_print(const HostFrame& dyes, const EnlargerConfig& config, BufferPool& run_pool,
                                float print_exposure) {
  // Step times, logged in the order of the steps once the spectral strips are done.
  using Duration = Clock::duration;
  std::array<Duration, 9> took{};
  auto t = Clock::now();
  // Charges the time since the previous lap to the given step and adds it up, so steps 2, 3 and 6
  // collect all strips. Setup between lap 5 and the first strip counts towards step 2.
  const auto lap = [&](std::size_t step) {
    const auto now = Clock::now();
    took[step] += now - t;
    t = now;
  };

  auto lamp = lamp_spectrum(config);
  if (!lamp) return fail(lamp.error());
  lap(0);
  const spectral::BandArray light = filter_transmittance(*lamp, config.filters, filter_curves(config));
  lap(1);
  // The sensitivity and the mid-grey factor are needed by every strip, so they come
  // before the strips (no buffer is taken when they fail).
  const std::vector<float> sensitivity = paper_sensitivity(*config.paper);
  lap(4);
  auto midgray = midgray_factor(config);
  if (!midgray) return fail(midgray.error());
  float factor = *midgray;
  if (!std::isfinite(factor)) {
    log()->debug("WARNING: Invalid midgray_factor={}, using 1.0", factor);
    factor = 1.0f;
  }
  lap(5);

  const std::size_t height = dyes.height();
  const std::size_t width = dyes.width();
  BufferPool local;
  BufferPool* pool = &run_pool;
  // A pool made for another frame size is left as it is, and a local one serves this call.
  if (run_pool.height() != height || run_pool.width() != width) {
    local.fit(height, width, false);
    pool = &local;
  }
  SpectralBuffer density = pool->take_spectral();
  SpectralBuffer transmitted = pool->take_spectral();
  const DyeModel model = dye_model(*config.film);
  HostFrame out = HostFrame::uninitialised(width, height);
  // Strips keep the spectral buffers, with kBands floats per pixel, far smaller than a whole frame
  // would need. At width 100 a strip of 16 rows from row 32 starts at value 9600 and covers 4800
  // values; a shorter strip uses just the front of the buffers.
  for (const RowRange& strip : pool->spectral_strips()) {
    const std::size_t n = strip.count * width;
    const std::span<float> spectra = std::span(density.values).first(n * kBands);
    const std::span<float> lit = std::span(transmitted.values).first(n * kBands);
    cmy_to_spectral({strip.count, width, 3, dyes.values().subspan(strip.first * width * 3, n * 3)}, model,
                    {strip.count, width, kBands, spectra});
    lap(2);
    density_to_light({strip.count, width, kBands, spectra}, light, {strip.count, width, kBands, lit});
    lap(3);
    // The mid-grey factor is applied here, to the image light alone; the preflash added later is
    // not scaled by it.
    integrate_spectra_into({strip.count, width, kBands, lit}, {kBands, 3, sensitivity}, factor,
                           {strip.count, width, 3, out.values().subspan(strip.first * width * 3, n * 3)});
    lap(6);
  }
  // Both buffers go back before the preflash is computed, so its error return cannot keep them
  // from the pool.
  pool->give_spectral(std::move(density));
  pool->give_spectral(std::move(transmitted));

  std::array<float, 3> flash{};
  if (config.preflash) {
    auto p = compute_preflash(config);
    if (!p) return fail(p.error());
    flash = *p;
  }
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, height), [&](const tbb::blocked_range<std::size_t>& r) {
    for (std::size_t y = r.begin(); y != r.end(); ++y) {
      std::span<float> row = out.row(y);
      // Values are interleaved, so i % 3 picks the layer. The flash is added before the print
      // exposure, which scales both: (0.2 + 0.05) * 2 = 0.5.
      for (std::size_t i = 0; i < row.size(); ++i) row[i] = (row[i] + flash[i % 3]) * print_exposure;
    }
  });
  lap(7);

  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, height), [&](const tbb::blocked_range<std::size_t>& r) {
    for (std::size_t y = r.begin(); y != r.end(); ++y)
      for (float& v : out.row(y)) {
        // A value of 0.5 becomes about -0.301. Zero and NaN also fail this test and end at -10,
        // without the warning that negative values get.
        if (v > 0.0f) {
          v = std::log10(v);
          continue;
        }
        if (v < 0.0f) log()->debug("WARNING: Negative raw value x={}, setting to -10", v);
        v = -10.0f;
      }
  });
  lap(8);

  // The position of each name is the number passed to lap, so the two must change together.
  static constexpr std::array<std::string_view, 9> steps{
      "Get illuminant",        "Apply filters", "CMY→Spectral (SIMD)", "Density→Light (SIMD)", "Get paper sensitivity",
      "Midgray normalization compute", "Spectral integration (CPU)", "Apply normalization", "Log conversion"};
  for (std::size_t i = 0; i < steps.size(); ++i)
    log()->debug("  [Enlarger] {}: {}ms", steps[i],
                 std::chrono::duration_cast<std::chrono::milliseconds>(took[i]).count());
  return out;
}

}  // namespace talvane::film_simulation

#include "film_simulation/tables/lut3d.hpp"
#include "film_simulation/tables/lut_bake.hpp"

namespace talvane::film_simulation {

// Describes the grid alone, its node count and largest density; the lamp, filters and paper enter
// through the function that bake_enlarger_lut passes along.
BakePlan enlarger_bake_plan(std::uint64_t nodes, float max_density) {
  return BakePlan{.prefix = "[Stage5 LUT]",
                  .bound_name = "max_density",
                  .image_name = "reference density image",
                  .computation = "enlarger projection",
                  .nodes = nodes,
                  .max_input = max_density,
                  .linear_axis = false,
                  .parallel = false};
}

Result<Lut3D> bake_enlarger_lut(std::uint64_t nodes, const EnlargerConfig& config, float max_density,
                                float print_exposure) {
  // The table holds finished log10 exposures with the filters, preflash and print exposure already
  // in them, so a change to any of these needs a new bake.
  return bake_lut(enlarger_bake_plan(nodes, max_density), [&](const HostFrame& reference) {
    // The pool is chosen by the reference frame's width; if its size still differs from the frame,
    // project_print uses its own.
    auto pool = reference_pool(reference.width());
    return project_print(reference, config, *pool, print_exposure);
  });
}

}  // namespace talvane::film_simulation
