#include "spectral/quorvel2025.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "logging/logging.hpp"
#include "spectral/color_matching.hpp"
#include "spectral/color_space.hpp"
#include "spectral/illuminant.hpp"
#include "spectral/lut_loader.hpp"
#include "util/assert.hpp"

namespace talvane::spectral {
namespace {

// Pixels per strip of the per-pixel pass: the intermediate XYZ, chromaticity and tc arrays
// cover one strip, never the whole frame.
constexpr std::size_t STRIP_PIXELS = std::size_t{1} << 16;

// Abramowitz and Stegun 7.1.26, absolute error below 1.5e-7.
double erf_approx(double z) {
  const double a = std::abs(z);
  const double t = 1.0 / (1.0 + 0.3275911 * a);
  const double poly = t * (0.2548296 + t * (-0.28449672 + t * (1.4214138 + t * (-1.4531521 + t * 1.0614054))));
  const double e = 1.0 - poly * std::exp(-a * a);
  return z < 0.0 ? -e : e;
}

double normal_cdf(double z) { return 0.5 * (1.0 + erf_approx(z / std::numbers::sqrt2)); }

TablePosition table_position(TcPoint tc, std::size_t rows) {
  const float last = static_cast<float>(rows - 1);
  return {tc.x * last, tc.y * last};
}

// The smallest and largest of the first min(n, 100) pixels' values, NaN skipped.
void log_output_range(std::span<const float> out) {
  static const auto log = logging::logger("talvane::spectral::quorvel2025");
  if (!log->should_log(spdlog::level::debug)) return;
  const std::size_t k = std::min<std::size_t>(out.size() / 3, 100);
  float lo = std::numeric_limits<float>::infinity(), hi = -std::numeric_limits<float>::infinity();
  for (float v : out.first(k * 3)) {
    if (std::isnan(v)) continue;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  log->debug("[Spectral Exact] Output range (first {} pixels): [{:.4f}, {:.4f}]", k, lo, hi);
}

}  // namespace

BandArray grey_spectrum(std::string_view working_space, Chromaticity white) {
  const Vec3 grey{GREY_LEVEL, GREY_LEVEL, GREY_LEVEL};
  const std::vector<Vec3> xyz = rgb_to_xyz(std::span(&grey, 1), working_space, white);
  const float sum = xyz[0][0] + xyz[0][1] + xyz[0][2];
  const std::vector<TcPoint> tc = xy_to_tc(xyz_to_xy(xyz));
  const SpectralLut& spectra = *SPECTRAL_LUT;
  BandArray g{};
  const TablePosition at = table_position(tc[0], spectra.rows());
  spectra.sample(g, at.u, at.v);
  for (float& v : g) v *= sum;
  return g;
}

BandTable effective_sensitivity(const SensitivityView& log_sensitivity, std::span<const float> wavelengths,
                                const std::optional<AdaptationWindow>& window, const BandArray& grey) {
  TALVANE_ASSERT(log_sensitivity.rows == BAND_COUNT && log_sensitivity.columns == 3 &&
                     log_sensitivity.values.size() == BAND_COUNT * 3,
                 "a sensitivity table is 81 bands x 3 layers");
  BandTable lin{};
  for (std::size_t i = 0; i < BAND_COUNT; ++i)
    for (std::size_t c = 0; c < 3; ++c) {
      const float l = log_sensitivity.values[i * 3 + c];
      lin[i][c] = std::isnan(l) ? 0.0f : std::pow(10.0f, l);
    }
  if (!window) return lin;

  TALVANE_ASSERT(wavelengths.size() == BAND_COUNT, "a windowed sensitivity has one wavelength per band");
  const auto [c1, w1, c2, w2] = *window;
  BandArray w{};
  for (std::size_t i = 0; i < BAND_COUNT; ++i) {
    const double rise = normal_cdf((double(wavelengths[i]) - c1) / w1);
    const double fall = 1.0 - normal_cdf((double(wavelengths[i]) - c2) / w2);
    w[i] = static_cast<float>(rise * fall);
  }
  BandTable out = lin;
  for (std::size_t c = 0; c < 3; ++c) {
    float total = 0.0f, windowed = 0.0f;
    for (std::size_t i = 0; i < BAND_COUNT; ++i) {
      total += lin[i][c] * grey[i];
      windowed += lin[i][c] * grey[i] * w[i];
    }
    if (total == 0.0f) continue;
    const float r = windowed / total;
    for (std::size_t i = 0; i < BAND_COUNT; ++i) out[i][c] = lin[i][c] * w[i] / r;
  }
  return out;
}

Status spectral_exposure(std::span<const float> rgb, std::span<float> exposures, const SpectralRequest& request) {
  TALVANE_ASSERT(request.log_sensitivity.rows == BAND_COUNT, "Sensitivity must have 81 wavelengths");
  TALVANE_ASSERT(request.log_sensitivity.columns == 3, "Sensitivity must have 3 channels (RGB)");
  TALVANE_ASSERT(rgb.size() % 3 == 0 && exposures.size() == rgb.size(), "the exposures have the picture's length");

  const auto illuminant = Illuminant::parse(request.illuminant);
  if (!illuminant) return fail(illuminant.error());
  const Chromaticity white = illuminant_white_point(*illuminant);

  const BandArray grey = grey_spectrum(request.working_space, white);
  const BandTable sensitivity = effective_sensitivity(request.log_sensitivity, request.wavelengths, request.window, grey);
  const auto table = spectral_table(sensitivity, request.working_space, request.illuminant, grey, request.surface,
                                    request.input_compression, white);

  const std::size_t n = rgb.size() / 3;
  const std::size_t strips = (n + STRIP_PIXELS - 1) / STRIP_PIXELS;
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, strips, 1), [&](const tbb::blocked_range<std::size_t>& r) {
    std::vector<Vec3> strip_rgb;
    float value[3];
    for (std::size_t strip = r.begin(); strip != r.end(); ++strip) {
      const std::size_t first = strip * STRIP_PIXELS, count = std::min(STRIP_PIXELS, n - first);
      strip_rgb.resize(count);
      for (std::size_t p = 0; p < count; ++p)
        for (std::size_t c = 0; c < 3; ++c) strip_rgb[p][c] = rgb[(first + p) * 3 + c];
      const std::vector<Vec3> xyz = rgb_to_xyz(strip_rgb, request.working_space, white);
      const std::vector<TcPoint> tc = xy_to_tc(xyz_to_xy(xyz));
      for (std::size_t p = 0; p < count; ++p) {
        const TablePosition at = table_position(tc[p], table->lut.rows());
        table->lut.sample(value, at.u, at.v);
        const float sum = xyz[p][0] + xyz[p][1] + xyz[p][2];
        for (std::size_t c = 0; c < 3; ++c) exposures[(first + p) * 3 + c] = value[c] * sum / table->grey_norm;
      }
    }
  });
  log_output_range(exposures);
  return {};
}

}  // namespace talvane::spectral
