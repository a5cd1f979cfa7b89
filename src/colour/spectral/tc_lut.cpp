/*
 * Weighs the spectrum at each node of the upsampling table against a film's three sensitivities,
 * giving a table of exposures that a pixel lookup can read. spectral_table drives it: hash the
 * inputs, try the cache, and on a miss sum the bands, apply the optional surface, then resample
 * for the optional compression. The resampling follows its own chain, from the smoothed locus
 * through compress_toward_locus and tc_remap_node to the position list kept by tc_remap. Two
 * process-wide caches are the shared mutable state, one for finished tables and one for remap
 * lists, which depend on the table size but not on the film.
 */
#include "spectral/tc_lut.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <numbers>
#include <utility>

#include "spectral/locus.hpp"
#include "spectral/lut_loader.hpp"
#include "util/assert.hpp"
#include "util/siphash.hpp"

namespace talvane::spectral {

TcPoint xy_to_tc(Chromaticity xy) {
  // For x = 0.3127, y = 0.3290, g is 0.6873 and the point is about (0.472, 0.479). A negative x
  // makes g exceed 1, hence the cap on the square; the floor under the divisor covers x at or
  // above 1, where a positive y then clamps to 1.
  const float g = 1.0f - xy.x;
  const float tcx = std::min(1.0f, g * g);
  const float tcy = std::clamp(xy.y / std::max(g, 1e-10f), 0.0f, 1.0f);
  return {tcx, tcy};
}

std::vector<TcPoint> xy_to_tc(std::span<const Chromaticity> xy) {
  std::vector<TcPoint> tc;
  tc.reserve(xy.size());
  for (const Chromaticity& p : xy) tc.push_back(xy_to_tc(p));
  return tc;
}

namespace {

// Must stay even, because the filter kernel treats bin n/2 as a single bin, and must agree with
// the 1/1024 turn written out in build_smoothed_locus.
constexpr std::size_t SMOOTHING_DIRECTIONS = 1024;
constexpr double SMOOTHING_BIN_WIDTH = 5.0;  // bins; the filter is exp(-(j / 5)^2 / 2)

// Circular low-pass of `r`: a real transform, bin j times exp(-0.5 (j / 5)^2), and back,
// written as the equivalent circular convolution in double precision.
std::vector<double> smooth_radii(const std::vector<float>& r) {
  const std::size_t n = r.size();
  std::vector<double> cosines(n);
  // cos(2 pi j d / n) repeats every n steps, so one period is enough: the kernel loop reduces j *
  // d modulo n to find its entry.
  for (std::size_t k = 0; k < n; ++k) cosines[k] = std::cos(2.0 * std::numbers::pi * double(k) / double(n));
  std::vector<double> gain(n / 2 + 1);
  // Bin 0 has gain 1, so the mean radius survives unchanged; bin 5 keeps about 0.61 and bin 20
  // about 0.0003, which removes the sharp corners.
  for (std::size_t j = 0; j <= n / 2; ++j) gain[j] = std::exp(-0.5 * (double(j) / SMOOTHING_BIN_WIDTH) * (double(j) / SMOOTHING_BIN_WIDTH));
  // kernel[d] = (gain[0] + gain[n/2] (-1)^d + 2 sum_{0<j<n/2} gain[j] cos(2 pi j d / n)) / n
  std::vector<double> kernel(n);
  for (std::size_t d = 0; d < n; ++d) {
    // Bins 0 and n/2 have no mirrored partner and count once; the bins between stand for a
    // conjugate pair, hence the factor 2 in the loop.
    double sum = gain[0] + gain[n / 2] * ((d % 2 == 0) ? 1.0 : -1.0);
    for (std::size_t j = 1; j < n / 2; ++j) sum += 2.0 * gain[j] * cosines[(j * d) % n];
    kernel[d] = sum / double(n);
  }
  std::vector<double> out(n);
  for (std::size_t k = 0; k < n; ++k) {
    double sum = 0.0;
    // Adding n before subtracting m keeps the unsigned index from wrapping: k = 0, m = 1 reads
    // kernel[n - 1].
    for (std::size_t m = 0; m < n; ++m) sum += double(r[m]) * kernel[(k + n - m) % n];
    // The floor keeps the radius positive, since the caller divides by it.
    out[k] = std::max(sum, 1e-12);
  }
  return out;
}

std::vector<Chromaticity> build_smoothed_locus() {
  const Chromaticity c = COMPRESSION_CENTRE;
  std::vector<Chromaticity> directions(SMOOTHING_DIRECTIONS);
  for (std::size_t k = 0; k < SMOOTHING_DIRECTIONS; ++k) {
    // The last factor is 1/1024, so k = 256 is a quarter turn. The full turn itself is not
    // generated; the closing point is appended at the end.
    const float theta = static_cast<float>(k) * 6.2831855f * 0.0009765625f;
    directions[k] = {std::cos(theta), std::sin(theta)};
  }
  const std::vector<float> radii = distance_to_locus(c, directions);
  const std::vector<double> smoothed = smooth_radii(radii);
  // Smoothing pushes some radii outside the locus, so all are shrunk by the smallest ratio of true
  // to smoothed radius. With true radii 0.30 and 0.20 smoothed to 0.28 and 0.24, the ratios are
  // 1.07 and 0.83; scaling by 0.83 gives 0.23 and 0.20, neither beyond its original.
  double scale = std::numeric_limits<double>::infinity();
  for (std::size_t k = 0; k < radii.size(); ++k) {
    const double ratio = double(radii[k]) / smoothed[k];
    if (!std::isnan(ratio)) scale = std::min(scale, ratio);
  }
  std::vector<Chromaticity> points;
  points.reserve(SMOOTHING_DIRECTIONS + 1);
  for (std::size_t k = 0; k < SMOOTHING_DIRECTIONS; ++k) {
    const auto reach = static_cast<float>(scale * smoothed[k]);
    points.push_back({c.x + reach * directions[k].x, c.y + reach * directions[k].y});
  }
  // compress_toward_locus walks pairs k and k + 1, so without this repeat the edge from the last
  // direction to the first would be a gap.
  points.push_back(points.front());
  return points;
}

float cross(float ax, float ay, float bx, float by) { return ax * by - ay * bx; }

void write_f32(SipHasher13& h, float v) {
  // Hashes the bit pattern, low byte first whatever the host's byte order. Values that compare
  // equal but differ in bits, such as 0 and -0, give different keys.
  const auto bits = std::bit_cast<std::uint32_t>(v);
  const std::uint8_t bytes[4] = {std::uint8_t(bits), std::uint8_t(bits >> 8), std::uint8_t(bits >> 16),
                                 std::uint8_t(bits >> 24)};
  h.write(bytes, 4);
}

// T[i][j][c] = sum over bands of the node's spectrum times the layer's sensitivity.
std::vector<float> base_table(const SpectralLut& spectra, const BandTable& sensitivity) {
  const std::size_t n = spectra.rows();
  const std::size_t bands = spectra.channels();
  TALVANE_ASSERT(bands == BAND_COUNT, "the upsampling table holds one value per band");
  std::vector<float> table(n * n * 3);
  const std::span<const float> values = spectra.values();
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n * n), [&](const tbb::blocked_range<std::size_t>& r) {
    for (std::size_t node = r.begin(); node != r.end(); ++node) {
      const float* spectrum = values.data() + node * bands;
      // The sum carries no 5 nm band width. grey_norm leaves it out too, so it cancels when
      // exposures are divided by that norm.
      float sums[3] = {0.0f, 0.0f, 0.0f};
      for (std::size_t k = 0; k < bands; ++k)
        for (std::size_t c = 0; c < 3; ++c) sums[c] += spectrum[k] * sensitivity[k][c];
      for (std::size_t c = 0; c < 3; ++c) table[node * 3 + c] = sums[c];
    }
  });
  return table;
}

// Multiplies every node by 2^(P / sqrt(1 + (P/2)^2)), P the layer's polynomial in the
// offset (u, v) of the node from the white in tc coordinates; the factor stays within
// 1/4 and 4 and is 1 at the white.
void apply_surface(std::vector<float>& table, std::size_t n, const AdaptationSurface& surface, Chromaticity white) {
  const TcPoint w = xy_to_tc(white);
  const float last = static_cast<float>(n - 1);
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n), [&](const tbb::blocked_range<std::size_t>& r) {
    for (std::size_t i = r.begin(); i != r.end(); ++i) {
      // Node coordinates divide by n - 1, so the table needs at least two rows.
      const float u = static_cast<float>(i) / last - w.x;
      for (std::size_t j = 0; j < n; ++j) {
        const float v = static_cast<float>(j) / last - w.y;
        const float uu = u * u, vv = v * v;
        for (std::size_t c = 0; c < 3; ++c) {
          const auto& s = surface[c];
          const float p = s[1] * u + s[2] * v + s[3] * uu + s[4] * vv + s[5] * u * v + s[6] * uu * u +
                          s[7] * vv * v + s[8] * uu * v + s[9] * u * vv + s[10] * uu * uu + s[11] * vv * vv +
                          s[12] * uu * u * v + s[13] * uu * vv + s[14] * u * vv * v;
          const float half = p / 2.0f;
          // For small p the factor is close to 2^p, and for large p the exponent levels off at 2
          // in size: p = 2 gives 2 / sqrt(2) = 1.41 and a factor of about 2.67.
          table[(i * n + j) * 3 + c] *= std::exp2(p / std::sqrt(1.0f + half * half));
        }
      }
    }
  });
}

// Every node read bilinearly from `table` at its remapped position.
std::vector<float> compressed_table(const std::vector<float>& table, std::size_t n) {
  // Reads come from this table and writes go to `out`, because a remapped position falls among
  // other nodes, whose exposures must still be the uncompressed ones.
  const SpectralLut source(n, n, 3, table);
  const auto positions = tc_remap(n, true);
  std::vector<float> out(n * n * 3);
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n * n), [&](const tbb::blocked_range<std::size_t>& r) {
    for (std::size_t k = r.begin(); k != r.end(); ++k)
      source.sample_bilinear(std::span<float>(out.data() + k * 3, 3), (*positions)[k].u, (*positions)[k].v);
  });
  return out;
}

// The mutex guards the map alone. The lists are const once inserted and nothing here removes them,
// so callers read them without the lock.
struct RemapCache {
  std::mutex mutex;
  std::map<std::pair<std::size_t, bool>, std::shared_ptr<const std::vector<TablePosition>>> lists;
};

RemapCache& remap_cache() {
  static RemapCache* cache = new RemapCache();  // never freed, like the table cache
  return *cache;
}

}  // namespace

constinit const Lazy<std::vector<Chromaticity>> SMOOTHED_LOCUS{&build_smoothed_locus};

SpectralTableCache& spectral_table_cache() {
  // Never freed: render threads may outlive static destruction.
  static SpectralTableCache* cache = new SpectralTableCache(SPECTRAL_TABLE_CACHE_CAPACITY);
  return *cache;
}

std::uint64_t spectral_table_key(const BandTable& sensitivity, std::string_view working_space,
                                 std::string_view illuminant, const std::optional<AdaptationSurface>& surface,
                                 std::uint8_t input_compression) {
  SipHasher13 h;
  for (const Vec3& row : sensitivity)
    for (float v : row) write_f32(h, v);
  // The 0xFF after each name marks where it ends, so the pairs "ab", "c" and "a", "bc" feed
  // different bytes to the hash.
  h.write_str(working_space);
  h.write_u8(0xFF);
  h.write_str(illuminant);
  h.write_u8(0xFF);
  if (surface)
    for (const auto& row : *surface)
      for (float v : row) write_f32(h, v);
  h.write_u8(surface ? 1 : 0);
  h.write_u64(input_compression);
  return h.finish();
}

std::shared_ptr<const SpectralTable> spectral_table(const BandTable& sensitivity, std::string_view working_space,
                                                    std::string_view illuminant, const BandArray& grey,
                                                    const std::optional<AdaptationSurface>& surface,
                                                    std::uint8_t input_compression, Chromaticity white) {
  // `grey` and `white` are not part of the key, so they must belong to the names passed; otherwise
  // a hit returns a table built with other values.
  const std::uint64_t key = spectral_table_key(sensitivity, working_space, illuminant, surface, input_compression);
  SpectralTableCache& cache = spectral_table_cache();
  if (auto hit = cache.get(key)) return *hit;

  const SpectralLut& spectra = *SPECTRAL_LUT;
  const std::size_t n = spectra.rows();
  std::vector<float> table = base_table(spectra, sensitivity);
  // The surface comes before the compression: its polynomial is evaluated at each node's own
  // chromaticity, and the resampling then fetches exposures already adapted at the compressed
  // position. Swapping the two would adapt for the uncompressed colour.
  if (surface) apply_surface(table, n, *surface, white);
  if (input_compression == INPUT_COMPRESSION_TOWARD_LOCUS) table = compressed_table(table, n);

  // Column 1 is the green layer. It is summed like the table's nodes, so the two share a scale.
  float grey_norm = 0.0f;
  for (std::size_t k = 0; k < BAND_COUNT; ++k) grey_norm += grey[k] * sensitivity[k][1];

  auto built = std::make_shared<const SpectralTable>(SpectralTable{SpectralLut(n, n, 3, std::move(table)), grey_norm});
  cache.put(key, built);
  return built;
}

Chromaticity compress_toward_locus(Chromaticity p, Chromaticity centre, float threshold, float limit, float power,
                                   bool smoothed) {
  const float dx = p.x - centre.x, dy = p.y - centre.y;
  const float dist = std::sqrt(dx * dx + dy * dy);
  // At the centre there is no direction to move along, and the divisions below would be by zero.
  if (dist < 1e-9f) return p;
  const float ux = dx / dist, uy = dy / dist;

  const std::vector<Chromaticity>& boundary = smoothed ? *SMOOTHED_LOCUS : *SPECTRAL_LOCUS;
  float nearest = std::numeric_limits<float>::infinity();
  for (std::size_t k = 0; k + 1 < boundary.size(); ++k) {
    const Chromaticity a = boundary[k], b = boundary[k + 1];
    const float ex = b.x - a.x, ey = b.y - a.y;
    // Solves centre + t * u = a + s * e for ray and edge using cross products. As (ux, uy) has
    // unit length, t is directly the distance from the centre.
    const float h = cross(ux, uy, ex, ey);
    // A ray parallel to the edge, or an edge of no length, has no single crossing.
    if (std::abs(h) <= 1e-12f) continue;
    const float cx = centre.x - a.x, cy = centre.y - a.y;
    const float t = cross(ex, ey, cx, cy) / h;  // along the ray
    const float s = cross(ux, uy, cx, cy) / h;  // along the edge
    // Crossings behind the centre have negative t. The slack on s stops rounding from losing a ray
    // that passes through a vertex between two edges.
    if (t > 1e-9f && s >= -1e-5f && s <= 1.00001f) nearest = std::min(nearest, t);
  }
  if (!std::isfinite(nearest)) return p;

  const float fraction = dist / std::max(nearest, 1e-12f);
  if (fraction <= threshold) return p;
  // Past the threshold v is positive, as the powers need, and `limit` must exceed `threshold`.
  // With 0.815, 1 and 1.2, a point on the boundary has v = 1 and lands at 0.815 + 0.185 / 1.78 =
  // 0.919 of the way.
  const float v = (fraction - threshold) / (limit - threshold);
  const float compressed = threshold + (limit - threshold) * v / std::pow(1.0f + std::pow(v, power), 1.0f / power);
  return {centre.x + ux * (compressed * nearest), centre.y + uy * (compressed * nearest)};
}

TablePosition tc_remap_node(std::size_t k, std::size_t n, bool smoothed) {
  const float last = static_cast<float>(n - 1);
  const std::size_t i = k / n, j = k % n;
  // Undoes the tc mapping, r being 1 - x. In a 5 x 5 table node 7 is row 1, column 2: r = 0.5, so
  // x = 0.5 and y = 0.25. In row 0 r is 0, so all its columns share the point (1, 0).
  const float r = std::sqrt(std::max(static_cast<float>(i) / last, 0.0f));
  const Chromaticity xy{1.0f - r, (static_cast<float>(j) / last) * r};
  const Chromaticity moved = compress_toward_locus(xy, COMPRESSION_CENTRE, COMPRESSION_THRESHOLD, COMPRESSION_LIMIT,
                                                   COMPRESSION_POWER, smoothed);
  const float g = 1.0f - moved.x;
  return {std::min(1.0f, g * g) * last, std::clamp(moved.y / std::max(g, 1e-10f), 0.0f, 1.0f) * last};
}

std::shared_ptr<const std::vector<TablePosition>> tc_remap(std::size_t n, bool smoothed) {
  const std::pair key{n, smoothed};
  RemapCache& cache = remap_cache();
  {
    std::lock_guard lock(cache.mutex);
    if (auto it = cache.lists.find(key); it != cache.lists.end()) return it->second;
  }
  // Built with the mutex released: a TBB thread waiting on the loop may take up other tasks, and
  // one that called back here would block on a lock its own thread held.
  auto positions = std::make_shared<std::vector<TablePosition>>(n * n);
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n * n), [&](const tbb::blocked_range<std::size_t>& r) {
    for (std::size_t k = r.begin(); k != r.end(); ++k) (*positions)[k] = tc_remap_node(k, n, smoothed);
  });
  std::lock_guard lock(cache.mutex);
  return cache.lists.emplace(key, std::move(positions)).first->second;  // an earlier insert wins; both are equal
}

}  // namespace talvane::spectral
