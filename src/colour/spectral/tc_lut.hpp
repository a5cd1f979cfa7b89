#pragma once
// tc coordinates of the CIE 1931 chromaticity diagram: tcx = (1 - x)^2, tcy = y / (1 - x),
// both in [0, 1]; back, x = 1 - sqrt(tcx), y = tcy sqrt(tcx). The node (i, j) of an N x N
// table over them sits at (i, j) / (N - 1).
//
// Also the per-film spectral tables over the same nodes (three layer exposures per node,
// cached process-wide) and the remap that compresses node chromaticities toward the
// spectral locus before a table is read.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "spectral/lut_read.hpp"
#include "spectral/matrix.hpp"
#include "spectral/wavelengths.hpp"
#include "util/lazy.hpp"
#include "util/lru_cache.hpp"

namespace talvane::spectral {

// A point (tcx, tcy) of the tc square.
struct TcPoint {
  float x = 0.0f;
  float y = 0.0f;
};

// The tc point of a chromaticity; a colour at or beyond x = 1 lands on the border.
TcPoint xy_to_tc(Chromaticity xy);

// The same, one point per chromaticity.
std::vector<TcPoint> xy_to_tc(std::span<const Chromaticity> xy);

// A lookup position in node units: u along the rows, v along the columns.
struct TablePosition {
  float u = 0.0f;
  float v = 0.0f;
};

// Per layer, 15 coefficients of a polynomial in the tc offset from the white point; the
// first of each row is not used.
using AdaptationSurface = std::array<std::array<float, 15>, 3>;

// The `input_compression` byte of a spectral request.
inline constexpr std::uint8_t INPUT_COMPRESSION_OFF = 0;
inline constexpr std::uint8_t INPUT_COMPRESSION_TOWARD_LOCUS = 1;

// Where saturated chromaticities are compressed from, and how.
inline constexpr Chromaticity COMPRESSION_CENTRE{0.3127f, 0.3290f};
inline constexpr float COMPRESSION_THRESHOLD = 0.815f;
inline constexpr float COMPRESSION_LIMIT = 1.0f;
inline constexpr float COMPRESSION_POWER = 1.2f;

// The exposures of a film's three layers for the spectrum of every node of the upsampling
// table (N x N x 3), and the green-layer exposure of the grey spectrum that normalises them.
struct SpectralTable {
  SpectralLut lut;
  float grey_norm = 0.0f;
};

using SpectralTableCache = LruCache<std::uint64_t, SpectralTable>;
inline constexpr std::size_t SPECTRAL_TABLE_CACHE_CAPACITY = 8;

// The process-wide cache of spectral tables, most recent eight kept.
SpectralTableCache& spectral_table_cache();

// The cache key of a table: the sensitivities, both names, the surface and the
// compression. The grey spectrum and the white follow from the names.
std::uint64_t spectral_table_key(const BandTable& sensitivity, std::string_view working_space,
                                 std::string_view illuminant, const std::optional<AdaptationSurface>& surface,
                                 std::uint8_t input_compression);

// The table for these inputs, from the cache or built (outside the cache's lock) and
// inserted. `sensitivity` is linear, one row per band; `grey` is the grey patch's spectrum
// and `white` the illuminant's chromaticity.
std::shared_ptr<const SpectralTable> spectral_table(const BandTable& sensitivity, std::string_view working_space,
                                                    std::string_view illuminant, const BandArray& grey,
                                                    const std::optional<AdaptationSurface>& surface,
                                                    std::uint8_t input_compression, Chromaticity white);

// A closed polygon (the last point repeats the first) inside the spectral locus around
// COMPRESSION_CENTRE: the locus radii of 1024 directions, low-pass filtered and scaled so
// that every point lies on or inside the locus along its ray.
extern const Lazy<std::vector<Chromaticity>> SMOOTHED_LOCUS;

// `p` moved toward `centre`: a point within `threshold` of the way to the boundary stays,
// farther ones are compressed smoothly so that none passes `limit` of the way. The boundary
// is SMOOTHED_LOCUS when `smoothed`, the spectral locus otherwise; a point whose ray meets
// no edge stays.
Chromaticity compress_toward_locus(Chromaticity p, Chromaticity centre, float threshold, float limit, float power,
                                   bool smoothed);

// The compressed lookup position of node k (row k / N, column k mod N) of an N x N table.
TablePosition tc_remap_node(std::size_t k, std::size_t n, bool smoothed);

// The remap positions of all N x N nodes in node order, built once per (N, smoothed) and
// kept for the process.
std::shared_ptr<const std::vector<TablePosition>> tc_remap(std::size_t n, bool smoothed);

}  // namespace talvane::spectral
