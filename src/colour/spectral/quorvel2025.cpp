/*
 * Computes the exposure of three layers for each RGB pixel by way of a precomputed table indexed
 * by chromaticity. A request is first resolved to its table, which comes from the in-memory cache,
 * from the table store, or from a build that derives a grey spectrum and a windowed sensitivity.
 * Pixels are then converted in parallel strips to XYZ and tc, looked up, and scaled by X + Y + Z
 * and the table's grey norm. The process-wide map of request keys, guarded by a mutex, links a
 * cheap hash of the request to the key the cache uses.
 */
#include "spectral/quorvel2025.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <numbers>
#include <vector>

#include "logging/logging.hpp"
#include "spectral/color_matching.hpp"
#include "spectral/color_space.hpp"
#include "spectral/illuminant.hpp"
#include "spectral/lut_loader.hpp"
#include "util/assert.hpp"
#include "util/siphash.hpp"
#include "util/table_store.hpp"

namespace talvane::spectral {
namespace {

// Pixels per strip of the per-pixel pass: the intermediate XYZ, chromaticity and tc arrays
// cover one strip, never the whole frame.
constexpr std::size_t STRIP_PIXELS = std::size_t{1} << 16;

// The Abramowitz-Stegun rational approximation of erf, absolute error below 1.5e-7.
double erf_approx(double z) {
  // The approximation holds for z >= 0, so it is evaluated at |z| and the sign is put back at the
  // end, erf being odd.
  const double a = std::abs(z);
  const double t = 1.0 / (1.0 + 0.3275911 * a);
  const double poly = t * (0.2548296 + t * (-0.28449672 + t * (1.4214138 + t * (-1.4531521 + t * 1.0614054))));
  const double e = 1.0 - poly * std::exp(-a * a);
  return z < 0.0 ? -e : e;
}

double normal_cdf(double z) { return 0.5 * (1.0 + erf_approx(z / std::numbers::sqrt2)); }

// Maps the unit square onto node positions, so that 0 and 1 fall on the first and last nodes: with
// 192 rows, 0.5 becomes 95.5.
TablePosition table_position(TcPoint tc, std::size_t rows) {
  const float last = static_cast<float>(rows - 1);
  return {tc.x * last, tc.y * last};
}

// The smallest and largest of the first min(n, 100) pixels' values, NaN skipped.
void log_output_range(std::span<const float> out) {
  static const auto log = logging::logger("talvane::spectral::quorvel2025");
  // Leaves before the scan when debug output is off. If there are no pixels, or all values are
  // NaN, the logged range is inf to -inf.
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

// The spectral tables kept in the table store: grey_norm, then the table's values; the
// spectral_table_key of the table rides along as the tag.
constexpr std::string_view kStoredKind = "spectral-exposure";
// One grey norm and 192 * 192 * 3 table values, 110,593 floats in all.
constexpr std::size_t kStoredValues = 1 + SPECTRAL_LUT_NODES * SPECTRAL_LUT_NODES * 3;

// Hashes the bit pattern, so 0.0 and -0.0 give different keys even though they compare equal.
void write_f32(SipHasher13& h, float v) { h.write_u64(std::bit_cast<std::uint32_t>(v)); }

// Everything of a request that shapes its spectral table (the white point and the grey
// spectrum follow from the names).
std::uint64_t request_key(const SpectralRequest& r) {
  // Any new request field that affects the table must be hashed here as well, or a table stored
  // for another request would be returned. Lengths and presence flags go in ahead of the data they
  // describe, and 0xFF, a byte that UTF-8 text does not contain, ends each name, so neighbouring
  // fields cannot run into each other.
  SipHasher13 h;
  h.write_u64(r.log_sensitivity.rows);
  h.write_u64(r.log_sensitivity.columns);
  for (float v : r.log_sensitivity.values) write_f32(h, v);
  h.write_u64(r.wavelengths.size());
  for (float v : r.wavelengths) write_f32(h, v);
  h.write_str(r.working_space);
  h.write_u8(0xFF);
  h.write_str(r.illuminant);
  h.write_u8(0xFF);
  h.write_u8(r.window ? 1 : 0);
  if (r.window)
    for (float v : *r.window) write_f32(h, v);
  h.write_u8(r.surface ? 1 : 0);
  if (r.surface)
    for (const auto& row : *r.surface)
      for (float v : row) write_f32(h, v);
  h.write_u64(r.input_compression);
  return h.finish();
}

// The spectral_table_key of each request key met in this process, so that a request whose
// table is in the table cache finds it without the grey spectrum.
struct KnownKeys {
  std::mutex mutex;
  std::map<std::uint64_t, std::uint64_t> table_key;
};

KnownKeys& known_keys() {
  static KnownKeys* keys = new KnownKeys();  // never freed, like the table cache
  return *keys;
}

std::optional<std::uint64_t> known_table_key(std::uint64_t request) {
  KnownKeys& keys = known_keys();
  std::lock_guard lock(keys.mutex);
  const auto it = keys.table_key.find(request);
  if (it == keys.table_key.end()) return std::nullopt;
  return it->second;
}

// Two threads may work on the same request at once; the later one simply overwrites the entry.
void remember_table_key(std::uint64_t request, std::uint64_t table) {
  KnownKeys& keys = known_keys();
  std::lock_guard lock(keys.mutex);
  keys.table_key.insert_or_assign(request, table);
}

// The request's spectral table: from the table cache, from the table store, or built
// (from the upsampling table, which only a build loads) and stored.
std::shared_ptr<const SpectralTable> table_for(const SpectralRequest& request, Chromaticity white) {
  static const auto log = logging::logger("talvane::spectral::quorvel2025");
  SpectralTableCache& cache = spectral_table_cache();
  const std::uint64_t key = request_key(request);
  // Both lookups must succeed. A request key may be known while the cache no longer gives its
  // table, and then the search goes on to the store.
  if (const auto table_key = known_table_key(key))
    if (auto hit = cache.get(*table_key)) return *hit;
  if (auto stored = load_table(kStoredKind, key, kStoredValues)) {
    std::vector<float> values(stored->values.begin() + 1, stored->values.end());
    auto table = std::make_shared<const SpectralTable>(
        SpectralTable{SpectralLut(SPECTRAL_LUT_NODES, SPECTRAL_LUT_NODES, 3, std::move(values)), stored->values[0]});
    // The tag is the spectral_table_key computed when the table was built, so the cache entry has
    // the same key as after a build in this process.
    cache.put(stored->tag, table);
    remember_table_key(key, stored->tag);
    return table;
  }

  // The order matters: the grey spectrum is needed to renormalise the windowed sensitivity, and
  // both go into the table.
  const BandArray grey = grey_spectrum(request.working_space, white);
  const BandTable sensitivity = effective_sensitivity(request.log_sensitivity, request.wavelengths, request.window, grey);
  auto table = spectral_table(sensitivity, request.working_space, request.illuminant, grey, request.surface,
                              request.input_compression, white);
  const std::uint64_t table_key = spectral_table_key(sensitivity, request.working_space, request.illuminant,
                                                     request.surface, request.input_compression);
  remember_table_key(key, table_key);
  // Tables of another node count are not written, because the read path above rebuilds the table
  // with exactly SPECTRAL_LUT_NODES rows and columns. A failed write is only logged, since the
  // finished table can be used without it.
  if (table_store_folder() && table->lut.rows() == SPECTRAL_LUT_NODES) {
    std::vector<float> values;
    values.reserve(kStoredValues);
    values.push_back(table->grey_norm);
    values.insert(values.end(), table->lut.values().begin(), table->lut.values().end());
    if (auto stored = store_table(kStoredKind, key, table_key, values); !stored)
      log->debug("the spectral table is not kept: {}", stored.error());
  }
  return table;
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
  // The lookup depends on chromaticity alone, so X + Y + Z puts the brightness of the grey back.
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
      // Sensitivities arrive as base-10 logarithms: -1 becomes 0.1. NaN stands for no response and
      // becomes 0, which keeps it out of the sums below.
      lin[i][c] = std::isnan(l) ? 0.0f : std::pow(10.0f, l);
    }
  if (!window) return lin;

  TALVANE_ASSERT(wavelengths.size() == BAND_COUNT, "a windowed sensitivity has one wavelength per band");
  const auto [c1, w1, c2, w2] = *window;
  BandArray w{};
  for (std::size_t i = 0; i < BAND_COUNT; ++i) {
    // The window is the product of two smooth steps: it passes one half at c1 on the way up and at
    // c2 on the way down when the two are far apart, with w1 and w2 setting how gradual each is.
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
    // A layer that does not respond to the grey keeps its unwindowed values; there is no ratio to
    // restore, and 0 / 0 would fill it with NaN.
    if (total == 0.0f) continue;
    // Dividing by r leaves the layer's response to the grey as it was before windowing. If total
    // is 10 and windowed is 8, r is 0.8 and the new sum is 8 / 0.8 = 10.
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
  // An unknown light source is reported before any exposure is written.
  if (!illuminant) return fail(illuminant.error());
  const Chromaticity white = illuminant_white_point(*illuminant);

  // Fetched once, ahead of the parallel part, so the workers only read it; the shared pointer held
  // here keeps it alive until they finish.
  const auto table = table_for(request, white);

  const std::size_t n = rgb.size() / 3;
  // Rounds up, so a partial strip is counted: 100,000 pixels make two strips, of 65,536 and
  // 34,464. An empty picture makes none.
  const std::size_t strips = (n + STRIP_PIXELS - 1) / STRIP_PIXELS;
  // Each strip writes its own range of exposures, so the workers need no lock.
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
        // The table value covers the chromaticity only; the pixel's X + Y + Z brings in its
        // brightness, and grey_norm sets the scale common to all three layers.
        for (std::size_t c = 0; c < 3; ++c) exposures[(first + p) * 3 + c] = value[c] * sum / table->grey_norm;
      }
    }
  });
  log_output_range(exposures);
  return {};
}

}  // namespace talvane::spectral
