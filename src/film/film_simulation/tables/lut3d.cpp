#include "film_simulation/tables/lut3d.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <mutex>

#include "film_simulation/core/avx2_rows.hpp"
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "util/assert.hpp"

namespace talvane::film_simulation {

using spectral::Vec3;

namespace {

// SMPTE ST 2084 constants.
constexpr float PQ_M1 = 0.1593017578125f;
constexpr float PQ_M2 = 78.84375f;
constexpr float PQ_C1 = 0.8359375f;
constexpr float PQ_C2 = 18.8515625f;
constexpr float PQ_C3 = 18.6875f;

// Truncation toward zero, 0 for NaN and negatives, at most `last`.
[[gnu::always_inline]] inline std::size_t saturating_index(float v, std::size_t last) {
  if (!(v > 0.0f)) return 0;
  if (v >= static_cast<float>(last)) return last;
  return static_cast<std::size_t>(v);
}

struct Cell {
  std::size_t r0, r1, g0, g1, b0, b1;
  float fx, fy, fz;
};

[[gnu::always_inline]] inline Cell locate(const Vec3& c, std::size_t n) {
  const std::size_t last = n - 1;
  Cell cell{};
  cell.r0 = saturating_index(c[0], last);
  cell.g0 = saturating_index(c[1], last);
  cell.b0 = saturating_index(c[2], last);
  cell.r1 = std::min(cell.r0 + 1, last);
  cell.g1 = std::min(cell.g0 + 1, last);
  cell.b1 = std::min(cell.b0 + 1, last);
  cell.fx = c[0] - static_cast<float>(cell.r0);
  cell.fy = c[1] - static_cast<float>(cell.g0);
  cell.fz = c[2] - static_cast<float>(cell.b0);
  return cell;
}

// The reads, inlined into the row loop so that one pixel's table loads overlap the next
// pixel's arithmetic; the members below call them. A row reads the table through a
// local view, whose fields stay in registers across the row's stores.
struct TableView {
  const float* data;
  const float* pq;
  std::size_t n;
  std::array<float, 3> input_min;
  std::array<float, 3> inv_range;
  bool uniform_grid;

  explicit TableView(const Lut3D& t)
      : data(t.data.data()),
        pq(t.pq.data()),
        n(t.resolution),
        input_min(t.input_min),
        inv_range(t.inv_range),
        uniform_grid(t.uniform_grid) {}
};

[[gnu::always_inline]] inline float map_input(const TableView& table, float value, std::size_t axis) {
  const float t = std::clamp((value - table.input_min[axis]) * table.inv_range[axis], 0.0f, 1.0f);
  if (table.uniform_grid) return t * static_cast<float>(table.n - 1);
  const float f = std::sqrt(t) * 65535.0f;
  const std::size_t i0 = saturating_index(std::floor(f), Lut3D::PQ_ENTRIES - 1);
  const std::size_t i1 = std::min(i0 + 1, Lut3D::PQ_ENTRIES - 1);
  return table.pq[i0] + (table.pq[i1] - table.pq[i0]) * (f - static_cast<float>(i0));
}

[[gnu::always_inline]] inline Vec3 node_at(const TableView& table, std::size_t r, std::size_t g, std::size_t b) {
  const std::size_t n = table.n;
  const float* p = table.data + 3 * ((b * n + g) * n + r);
  return {p[0], p[1], p[2]};
}

[[gnu::always_inline]] inline Vec3 trilinear(const TableView& table, const Vec3& coordinate) {
  const auto node = [&](std::size_t r, std::size_t g, std::size_t b) { return node_at(table, r, g, b); };
  const Cell c = locate(coordinate, table.n);
  const float fx = c.fx, fy = c.fy, fz = c.fz;
  const float gx = 1.0f - fx, gy = 1.0f - fy, gz = 1.0f - fz;
  const Vec3 c000 = node(c.r0, c.g0, c.b0), c100 = node(c.r1, c.g0, c.b0);
  const Vec3 c010 = node(c.r0, c.g1, c.b0), c110 = node(c.r1, c.g1, c.b0);
  const Vec3 c001 = node(c.r0, c.g0, c.b1), c101 = node(c.r1, c.g0, c.b1);
  const Vec3 c011 = node(c.r0, c.g1, c.b1), c111 = node(c.r1, c.g1, c.b1);
  const float w000 = gx * gy * gz, w100 = fx * gy * gz, w010 = gx * fy * gz, w110 = fx * fy * gz;
  const float w001 = gx * gy * fz, w101 = fx * gy * fz, w011 = gx * fy * fz, w111 = fx * fy * fz;
  Vec3 out;
  for (std::size_t k = 0; k < 3; ++k)
    out[k] = c000[k] * w000 + c100[k] * w100 + c010[k] * w010 + c110[k] * w110 + c001[k] * w001 +
             c101[k] * w101 + c011[k] * w011 + c111[k] * w111;
  return out;
}

// The tetrahedron is the first of the six orderings of the fractions that holds (the
// last one when none does, as with a NaN); its corners are reached from the cell's
// origin by steps along the axes in that order. Chosen without branches: the weights and
// corners are those of the ordering, the arithmetic that of each case.
[[gnu::always_inline]] inline Vec3 tetrahedral(const TableView& table, const Vec3& coordinate) {
  const Cell c = locate(coordinate, table.n);
  const std::size_t n = table.n;
  const float f[3] = {c.fx, c.fy, c.fz};
  // The index step of each axis from the cell's origin (0 on the last grid point).
  const std::size_t step[3] = {3 * (c.r1 - c.r0), 3 * n * (c.g1 - c.g0), 3 * n * n * (c.b1 - c.b0)};
  // Axis orders (first, second, third) of the cases x>=y>=z, x>=z>=y, z>=x>=y, y>=x>=z,
  // y>=z>=x and the rest.
  static constexpr std::uint8_t kOrder[6][3] = {{0, 1, 2}, {0, 2, 1}, {2, 0, 1}, {1, 0, 2}, {1, 2, 0}, {2, 1, 0}};
  const float fx = f[0], fy = f[1], fz = f[2];
  int which = 5;
  which = (fy >= fz && fz >= fx) ? 4 : which;
  which = (fy >= fx && fx >= fz) ? 3 : which;
  which = (fz >= fx && fx >= fy) ? 2 : which;
  which = (fx >= fz && fz >= fy) ? 1 : which;
  which = (fx >= fy && fy >= fz) ? 0 : which;
  const std::uint8_t* order = kOrder[which];
  const float first = f[order[0]], second = f[order[1]], third = f[order[2]];
  const float w0 = 1.0f - first, w1 = first - second, w2 = second - third, w3 = third;
  const float* p000 = table.data + 3 * ((c.b0 * n + c.g0) * n + c.r0);
  const float* pa = p000 + step[order[0]];
  const float* pb = pa + step[order[1]];
  const float* p111 = p000 + step[0] + step[1] + step[2];
  Vec3 out;
  for (std::size_t k = 0; k < 3; ++k) out[k] = p000[k] * w0 + pa[k] * w1 + pb[k] * w2 + p111[k] * w3;
  return out;
}

[[gnu::always_inline]] inline Vec3 apply(const TableView& table, const Vec3& input, bool tetrahedral_read) {
  const Vec3 coordinate{map_input(table, input[0], 0), map_input(table, input[1], 1), map_input(table, input[2], 2)};
  return tetrahedral_read ? tetrahedral(table, coordinate) : trilinear(table, coordinate);
}

// The warp of a resolution, computed once for the process: a re-bake (a slider drag
// through a baked stage) would otherwise spend two powers on each of its 65536 entries.
std::vector<float> pq_warp(std::uint64_t resolution) {
  static std::mutex mutex;
  static std::map<std::uint64_t, std::vector<float>> warps;
  std::lock_guard lock(mutex);
  std::vector<float>& pq = warps[resolution];
  if (pq.empty()) {
    pq.resize(Lut3D::PQ_ENTRIES);
    const float last = static_cast<float>(resolution - 1);
    for (std::size_t i = 0; i < Lut3D::PQ_ENTRIES; ++i) {
      // y = ((i / 65535)² × 100) / 100, each step rounded in single precision: the steep
      // powers carry the rounding of the scaling into the entries.
      const float u = static_cast<float>(i) / 65535.0f;
      const float y = (u * u * 100.0f) / 100.0f;
      const float ym = std::pow(y, PQ_M1);
      const float p = std::pow((PQ_C1 + PQ_C2 * ym) / (1.0f + PQ_C3 * ym), PQ_M2);
      pq[i] = p * last;
    }
  }
  return pq;
}

}  // namespace

Lut3D Lut3D::new_pq(std::uint64_t resolution, const std::array<float, 3>& input_min,
                    const std::array<float, 3>& input_max) {
  return new_pq(resolution, input_min, input_max, std::vector<float>(3 * resolution * resolution * resolution, 0.0f));
}

Lut3D Lut3D::new_pq(std::uint64_t resolution, const std::array<float, 3>& input_min,
                    const std::array<float, 3>& input_max, std::vector<float> data) {
  TALVANE_ASSERT(resolution >= 2, "a table has at least two grid points per axis");
  TALVANE_ASSERT(data.size() == 3 * resolution * resolution * resolution, "a table holds a triple per grid point");
  Lut3D t;
  t.resolution = resolution;
  t.data = std::move(data);
  t.pq = pq_warp(resolution);
  t.input_min = input_min;
  t.input_max = input_max;
  for (std::size_t c = 0; c < 3; ++c) t.inv_range[c] = 1.0f / (input_max[c] - input_min[c]);
  return t;
}

float Lut3D::map_input_pq_fast(float value, std::size_t axis) const { return map_input(TableView(*this), value, axis); }

Vec3 Lut3D::node(std::size_t r, std::size_t g, std::size_t b) const { return node_at(TableView(*this), r, g, b); }

Vec3 Lut3D::interpolate_trilinear(const Vec3& coordinate) const { return trilinear(TableView(*this), coordinate); }

Vec3 Lut3D::interpolate_tetrahedral(const Vec3& coordinate) const {
  return tetrahedral(TableView(*this), coordinate);
}

Vec3 Lut3D::apply_pixel(const Vec3& input, bool tetrahedral) const {
  return apply(TableView(*this), input, tetrahedral);
}

namespace {

#if defined(__x86_64__)
using namespace avx2;

// The grid coordinate of channel `axis` (map_input).
TALVANE_AVX2 __m256 map_input_avx2(const TableView& table, __m256 value, std::size_t axis) {
  const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
  __m256 t = _mm256_mul_ps(_mm256_sub_ps(value, _mm256_set1_ps(table.input_min[axis])),
                           _mm256_set1_ps(table.inv_range[axis]));
  t = _mm256_blendv_ps(t, zero, _mm256_cmp_ps(t, zero, _CMP_LT_OQ));
  t = _mm256_blendv_ps(t, one, _mm256_cmp_ps(one, t, _CMP_LT_OQ));
  if (table.uniform_grid) return _mm256_mul_ps(t, _mm256_set1_ps(static_cast<float>(table.n - 1)));
  const __m256 pq_last_f = _mm256_set1_ps(static_cast<float>(Lut3D::PQ_ENTRIES - 1));
  const __m256i pq_last = _mm256_set1_epi32(static_cast<int>(Lut3D::PQ_ENTRIES - 1));
  const __m256 f = _mm256_mul_ps(_mm256_sqrt_ps(t), pq_last_f);
  const __m256i i0 = saturating_avx2(f, pq_last_f, pq_last);
  // The entries i0 and i0 + 1 of each lane as one pair from min(i0, last − 1); at the
  // last entry both are the pair's second value.
  const Pairs p =
      pairs_avx2(table.pq, _mm256_min_epi32(i0, _mm256_set1_epi32(static_cast<int>(Lut3D::PQ_ENTRIES - 2))));
  const __m256 p1 = p.second;
  const __m256 p0 = _mm256_blendv_ps(p.first, p1, _mm256_castsi256_ps(_mm256_cmpeq_epi32(i0, pq_last)));
  return _mm256_add_ps(p0, _mm256_mul_ps(_mm256_sub_ps(p1, p0), _mm256_sub_ps(f, _mm256_cvtepi32_ps(i0))));
}

TALVANE_AVX2 __m256 at_least_avx2(__m256 a, __m256 b) { return _mm256_cmp_ps(a, b, _CMP_GE_OQ); }

// The triple of table entry `at` (a float offset); the fourth float is never read, so the
// table's last entry is read inside the table.
TALVANE_AVX2 __m128 entry_avx2(const float* data, std::int32_t at) {
  return _mm_maskload_ps(data + at, _mm_setr_epi32(-1, -1, -1, 0));
}

TALVANE_AVX2 __m256 entry_pair_avx2(const float* data, const std::int32_t* at, int j) {
  return _mm256_insertf128_ps(_mm256_castps128_ps256(entry_avx2(data, at[j])), entry_avx2(data, at[j + 4]), 1);
}

// The triples of eight entries as channels: plain loads and a transpose, which cost less
// than three gathers on the processors measured.
TALVANE_AVX2 Channels entries_avx2(const float* data, __m256i offsets) {
  alignas(32) std::int32_t at[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(at), offsets);
  const Quads q = transpose_quads_avx2(entry_pair_avx2(data, at, 0), entry_pair_avx2(data, at, 1),
                                       entry_pair_avx2(data, at, 2), entry_pair_avx2(data, at, 3));
  return {{q.v[0], q.v[1], q.v[2]}};
}

// Eight pixels at a time with AVX2: every lane takes the scalar read's operations in its
// order (contraction is off, so nothing fuses) and the comparisons keep their NaN
// outcomes. Returns how many values it read; the scalar loop reads the rest.
TALVANE_AVX2 std::size_t tetrahedral_rows_avx2(const TableView& table, std::span<const float> input,
                                               std::span<float> output) {
  const std::size_t pixels = input.size() / 3;
  const std::size_t whole = pixels / 8 * 8;
  const auto n = static_cast<int>(table.n);
  const auto last = static_cast<int>(table.n - 1);
  const __m256 one = _mm256_set1_ps(1.0f);
  const __m256 last_f = _mm256_set1_ps(static_cast<float>(last));
  const __m256i last_i = _mm256_set1_epi32(last), one_i = _mm256_set1_epi32(1);
  for (std::size_t x = 0; x < whole; x += 8) {
    const Channels in = deinterleave_avx2(input.data() + 3 * x);
    __m256 coordinate[3], fraction[3];
    __m256i low[3], step[3];
    for (std::size_t a = 0; a < 3; ++a) {
      coordinate[a] = map_input_avx2(table, in.v[a], a);
      low[a] = saturating_avx2(coordinate[a], last_f, last_i);
      const __m256i high = _mm256_min_epi32(_mm256_add_epi32(low[a], one_i), last_i);
      fraction[a] = _mm256_sub_ps(coordinate[a], _mm256_cvtepi32_ps(low[a]));
      const int scale = a == 0 ? 3 : a == 1 ? 3 * n : 3 * n * n;
      step[a] = _mm256_mullo_epi32(_mm256_sub_epi32(high, low[a]), _mm256_set1_epi32(scale));
    }
    const __m256 fx = fraction[0], fy = fraction[1], fz = fraction[2];
    // The first ordering that holds, lane by lane, as (first, second, third) axes.
    const __m256 cases[5] = {_mm256_and_ps(at_least_avx2(fx, fy), at_least_avx2(fy, fz)),
                             _mm256_and_ps(at_least_avx2(fx, fz), at_least_avx2(fz, fy)),
                             _mm256_and_ps(at_least_avx2(fz, fx), at_least_avx2(fx, fy)),
                             _mm256_and_ps(at_least_avx2(fy, fx), at_least_avx2(fx, fz)),
                             _mm256_and_ps(at_least_avx2(fy, fz), at_least_avx2(fz, fx))};
    static constexpr int kOrder[6][3] = {{0, 1, 2}, {0, 2, 1}, {2, 0, 1}, {1, 0, 2}, {1, 2, 0}, {2, 1, 0}};
    __m256 first = fz, second = fy, third = fx;  // the last case
    __m256i first_step = step[2], second_step = step[1];
    for (int k = 4; k >= 0; --k) {
      const __m256 m = cases[k];
      const __m256i mi = _mm256_castps_si256(m);
      first = _mm256_blendv_ps(first, fraction[kOrder[k][0]], m);
      second = _mm256_blendv_ps(second, fraction[kOrder[k][1]], m);
      third = _mm256_blendv_ps(third, fraction[kOrder[k][2]], m);
      first_step = _mm256_blendv_epi8(first_step, step[kOrder[k][0]], mi);
      second_step = _mm256_blendv_epi8(second_step, step[kOrder[k][1]], mi);
    }
    const __m256 w0 = _mm256_sub_ps(one, first), w1 = _mm256_sub_ps(first, second);
    const __m256 w2 = _mm256_sub_ps(second, third), w3 = third;
    const __m256i base = _mm256_mullo_epi32(
        _mm256_add_epi32(
            _mm256_mullo_epi32(_mm256_add_epi32(_mm256_mullo_epi32(low[2], _mm256_set1_epi32(n)), low[1]),
                               _mm256_set1_epi32(n)),
            low[0]),
        _mm256_set1_epi32(3));
    const __m256i corner_a = _mm256_add_epi32(base, first_step);
    const __m256i corner_b = _mm256_add_epi32(corner_a, second_step);
    const __m256i corner_111 = _mm256_add_epi32(_mm256_add_epi32(_mm256_add_epi32(base, step[0]), step[1]), step[2]);
    const Channels c000 = entries_avx2(table.data, base), ca = entries_avx2(table.data, corner_a);
    const Channels cb = entries_avx2(table.data, corner_b), c111 = entries_avx2(table.data, corner_111);
    Channels out;
    for (int k = 0; k < 3; ++k) {
      __m256 v = _mm256_mul_ps(c000.v[k], w0);
      v = _mm256_add_ps(v, _mm256_mul_ps(ca.v[k], w1));
      v = _mm256_add_ps(v, _mm256_mul_ps(cb.v[k], w2));
      v = _mm256_add_ps(v, _mm256_mul_ps(c111.v[k], w3));
      out.v[k] = v;
    }
    interleave_avx2(out, output.data() + 3 * x);
  }
  return whole * 3;
}
#endif

}  // namespace

void lut_apply_row(const Lut3D& table, std::span<const float> input, std::span<float> output, bool tetrahedral) {
  TALVANE_ASSERT(input.size() == output.size() && input.size() % 3 == 0,
                 "a table row's input and output hold the same pixels");
  const TableView view(table);
  std::size_t first = 0;
#if defined(__x86_64__)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (tetrahedral && avx2) first = tetrahedral_rows_avx2(view, input, output);
#endif
  for (std::size_t i = first; i < input.size(); i += 3) {
    const Vec3 out = apply(view, {input[i], input[i + 1], input[i + 2]}, tetrahedral);
    output[i] = out[0];
    output[i + 1] = out[1];
    output[i + 2] = out[2];
  }
}

HostFrame lut_apply_rows(const Lut3D& table, const HostFrame& input, bool tetrahedral) {
  return lut_apply_rows(table, input, nullptr, tetrahedral);
}

// Each pixel is read before its own output is written, so `into` may be the input.
HostFrame lut_apply_rows(const Lut3D& table, const HostFrame& input, HostFrame* into, bool tetrahedral) {
  HostFrame fresh = into ? HostFrame{} : HostFrame::uninitialised(input.width(), input.height());
  HostFrame& out = into ? *into : fresh;
  TALVANE_ASSERT(out.width() == input.width() && out.height() == input.height(),
                 "a table's output frame has its input's shape");
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, input.height()),
                    [&](const tbb::blocked_range<std::size_t>& rows) {
                      for (std::size_t y = rows.begin(); y != rows.end(); ++y)
                        lut_apply_row(table, input.row(y), out.row(y), tetrahedral);
                    });
  return std::move(out);
}

}  // namespace talvane::film_simulation
