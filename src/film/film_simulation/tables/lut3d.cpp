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

// The triple of table entry `at` (a float offset) and one value more, or, `Masked`, the
// triple alone (the table's last entry has no value after it).
template <bool Masked>
TALVANE_AVX2 __m128 entry_avx2(const float* data, std::int32_t at) {
  if constexpr (Masked)
    return _mm_maskload_ps(data + at, _mm_setr_epi32(-1, -1, -1, 0));
  else
    return _mm_loadu_ps(data + at);
}

template <bool Masked>
TALVANE_AVX2 __m256 entry_pair_avx2(const float* data, const std::int32_t* at, int j) {
  return _mm256_insertf128_ps(_mm256_castps128_ps256(entry_avx2<Masked>(data, at[j])),
                              entry_avx2<Masked>(data, at[j + 4]), 1);
}

// The triples of eight entries as channels: plain loads and a transpose, which cost less
// than three gathers on the processors measured.
template <bool Masked>
TALVANE_AVX2 Channels entries_avx2(const float* data, __m256i offsets) {
  alignas(32) std::int32_t at[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(at), offsets);
  const Quads q = transpose_quads_avx2(entry_pair_avx2<Masked>(data, at, 0), entry_pair_avx2<Masked>(data, at, 1),
                                       entry_pair_avx2<Masked>(data, at, 2), entry_pair_avx2<Masked>(data, at, 3));
  return {{q.v[0], q.v[1], q.v[2]}};
}

// map_input of eight values: the clamps as the scalar comparisons give them (a NaN
// stays), then the uniform grid's scaling or the warp's read.
template <bool kUniform>
TALVANE_AVX2 __m256 grid_coordinate_avx2(__m256 value, __m256 input_min, __m256 inv_range, __m256 last_f,
                                         const float* pq) {
  __m256 t = _mm256_mul_ps(_mm256_sub_ps(value, input_min), inv_range);
  t = _mm256_max_ps(_mm256_setzero_ps(), t);  // t < 0 gives 0
  t = _mm256_min_ps(_mm256_set1_ps(1.0f), t);  // 1 < t gives 1
  if constexpr (kUniform) {
    return _mm256_mul_ps(t, last_f);
  } else {
    const __m256 pq_last_f = _mm256_set1_ps(static_cast<float>(Lut3D::PQ_ENTRIES - 1));
    const __m256i pq_last = _mm256_set1_epi32(static_cast<int>(Lut3D::PQ_ENTRIES - 1));
    const __m256 f = _mm256_mul_ps(_mm256_sqrt_ps(t), pq_last_f);
    const __m256i i0 = saturating_avx2(f, pq_last_f, pq_last);
    // The entries i0 and i0 + 1 of each lane as one pair from min(i0, last − 1); at the
    // last entry both are the pair's second value.
    const Pairs p = pairs_avx2(pq, _mm256_min_epi32(i0, _mm256_set1_epi32(static_cast<int>(Lut3D::PQ_ENTRIES - 2))));
    const __m256 p1 = p.second;
    const __m256 p0 = _mm256_blendv_ps(p.first, p1, _mm256_castsi256_ps(_mm256_cmpeq_epi32(i0, pq_last)));
    return _mm256_add_ps(p0, _mm256_mul_ps(_mm256_sub_ps(p1, p0), _mm256_sub_ps(f, _mm256_cvtepi32_ps(i0))));
  }
}

// The fractions in the order of a lane's tetrahedron, and the index steps of its first
// two axes.
struct Ordered {
  __m256 first, second, third;
  __m256i first_step, second_step;
};

// The first of the cases (masks) x>=y>=z, x>=z>=y, z>=x>=y, y>=x>=z, y>=z>=x that holds,
// lane by lane, else z, y, x: the later cases are blended in first so that the earlier
// ones win.
TALVANE_AVX2 Ordered ordered_avx2(const __m256 (&fraction)[3], const __m256i (&step)[3], const __m256 (&cases)[5]) {
  static constexpr int kOrder[5][3] = {{0, 1, 2}, {0, 2, 1}, {2, 0, 1}, {1, 0, 2}, {1, 2, 0}};
  Ordered o{fraction[2], fraction[1], fraction[0], step[2], step[1]};
#pragma GCC unroll 5
  for (int k = 4; k >= 0; --k) {
    const __m256 m = cases[k];
    const __m256i mi = _mm256_castps_si256(m);
    o.first = _mm256_blendv_ps(o.first, fraction[kOrder[k][0]], m);
    o.second = _mm256_blendv_ps(o.second, fraction[kOrder[k][1]], m);
    o.third = _mm256_blendv_ps(o.third, fraction[kOrder[k][2]], m);
    o.first_step = _mm256_blendv_epi8(o.first_step, step[kOrder[k][0]], mi);
    o.second_step = _mm256_blendv_epi8(o.second_step, step[kOrder[k][1]], mi);
  }
  return o;
}

// Eight pixels at a time with AVX2: every lane takes the scalar read's operations in its
// order (contraction is off, so nothing fuses) and the comparisons keep their NaN
// outcomes. The loop's constants stay in registers, the grid's kind is fixed per
// instantiation, and a table entry's triple comes with a plain four-value load (its
// fourth value is dropped) except where a lane reads the table's last entry, whose
// fourth value lies past the table. Returns how many values it read; the scalar loop
// reads the rest.
template <bool kUniform>
TALVANE_AVX2 std::size_t tetrahedral_rows_avx2(const TableView& table, std::span<const float> input,
                                               std::span<float> output) {
  const std::size_t pixels = input.size() / 3;
  const std::size_t whole = pixels / 8 * 8;
  const auto n = static_cast<int>(table.n);
  const auto last = static_cast<int>(table.n - 1);
  const float* data = table.data;
  const float* pq = table.pq;
  const __m256 one = _mm256_set1_ps(1.0f);
  const __m256 last_f = _mm256_set1_ps(static_cast<float>(last));
  const __m256i last_i = _mm256_set1_epi32(last);
  const __m256 input_min[3] = {_mm256_set1_ps(table.input_min[0]), _mm256_set1_ps(table.input_min[1]),
                               _mm256_set1_ps(table.input_min[2])};
  const __m256 inv_range[3] = {_mm256_set1_ps(table.inv_range[0]), _mm256_set1_ps(table.inv_range[1]),
                               _mm256_set1_ps(table.inv_range[2])};
  const __m256i scale[3] = {_mm256_set1_epi32(3), _mm256_set1_epi32(3 * n), _mm256_set1_epi32(3 * n * n)};
  const __m256i n_i = _mm256_set1_epi32(n), three = _mm256_set1_epi32(3);
  const __m256i last_entry = _mm256_set1_epi32(3 * (n * n * n - 1));

  for (std::size_t x = 0; x < whole; x += 8) {
    const Channels in = deinterleave_avx2(input.data() + 3 * x);
    __m256 fraction[3];
    __m256i low[3], step[3];
#pragma GCC unroll 3
    for (int a = 0; a < 3; ++a) {
      const __m256 coordinate = grid_coordinate_avx2<kUniform>(in.v[a], input_min[a], inv_range[a], last_f, pq);
      low[a] = saturating_avx2(coordinate, last_f, last_i);
      fraction[a] = _mm256_sub_ps(coordinate, _mm256_cvtepi32_ps(low[a]));
      // The step to the next grid point is 0 on the last one (high − low is 1 or 0).
      step[a] = _mm256_and_si256(_mm256_cmpgt_epi32(last_i, low[a]), scale[a]);
    }
    const __m256 fx = fraction[0], fy = fraction[1], fz = fraction[2];
    const __m256 ge_xy = _mm256_cmp_ps(fx, fy, _CMP_GE_OQ), ge_yz = _mm256_cmp_ps(fy, fz, _CMP_GE_OQ);
    const __m256 ge_xz = _mm256_cmp_ps(fx, fz, _CMP_GE_OQ), ge_zy = _mm256_cmp_ps(fz, fy, _CMP_GE_OQ);
    const __m256 ge_zx = _mm256_cmp_ps(fz, fx, _CMP_GE_OQ), ge_yx = _mm256_cmp_ps(fy, fx, _CMP_GE_OQ);
    const __m256 case0 = _mm256_and_ps(ge_xy, ge_yz), case1 = _mm256_and_ps(ge_xz, ge_zy);
    const __m256 case2 = _mm256_and_ps(ge_zx, ge_xy), case3 = _mm256_and_ps(ge_yx, ge_xz);
    const __m256 case4 = _mm256_and_ps(ge_yz, ge_zx);
    const __m256 cases[5] = {case0, case1, case2, case3, case4};
    const Ordered ordered = ordered_avx2(fraction, step, cases);
    const __m256 w0 = _mm256_sub_ps(one, ordered.first), w1 = _mm256_sub_ps(ordered.first, ordered.second);
    const __m256 w2 = _mm256_sub_ps(ordered.second, ordered.third), w3 = ordered.third;
    const __m256i base = _mm256_mullo_epi32(
        _mm256_add_epi32(_mm256_mullo_epi32(_mm256_add_epi32(_mm256_mullo_epi32(low[2], n_i), low[1]), n_i), low[0]),
        three);
    const __m256i corner_a = _mm256_add_epi32(base, ordered.first_step);
    const __m256i corner_b = _mm256_add_epi32(corner_a, ordered.second_step);
    const __m256i corner_111 = _mm256_add_epi32(_mm256_add_epi32(_mm256_add_epi32(base, step[0]), step[1]), step[2]);
    // Every corner lies at or before the cell's far corner.
    const bool at_end = _mm256_movemask_epi8(_mm256_cmpeq_epi32(corner_111, last_entry)) != 0;
    Channels c000, ca, cb, c111;
    if (!at_end) {
      c000 = entries_avx2<false>(data, base);
      ca = entries_avx2<false>(data, corner_a);
      cb = entries_avx2<false>(data, corner_b);
      c111 = entries_avx2<false>(data, corner_111);
    } else {
      c000 = entries_avx2<true>(data, base);
      ca = entries_avx2<true>(data, corner_a);
      cb = entries_avx2<true>(data, corner_b);
      c111 = entries_avx2<true>(data, corner_111);
    }
    Channels out;
#pragma GCC unroll 3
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
  if (tetrahedral && avx2)
    first = view.uniform_grid ? tetrahedral_rows_avx2<true>(view, input, output)
                              : tetrahedral_rows_avx2<false>(view, input, output);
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
