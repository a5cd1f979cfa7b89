#include "raw_processing/raw_processing.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <tbb/task_arena.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "cfa/cfa.hpp"
#include "highlights/highlights.hpp"
#include "raw_decode/orientation.hpp"
#include "spectral/camera_encoding.hpp"
#include "util/assert.hpp"
#include "util/float_extrema.hpp"

namespace talvane::raw_processing {

namespace {

using cfa::Pattern;
using Index = std::int64_t;

constexpr float kEps = 1e-5f;
constexpr float kEpsSq = 1e-10f;

// Linear Rec. 709 to the working primaries.
constexpr const spectral::Mat3d& kOutputMatrix = spectral::REC709_TO_WORKING;

template <class F>
void rows_in_parallel(Index begin, Index end, F&& body) {
  if (begin >= end) return;
  tbb::parallel_for(tbb::blocked_range<Index>(begin, end), [&](const tbb::blocked_range<Index>& rows) {
    for (Index row = rows.begin(); row != rows.end(); ++row) body(row);
  });
}

unsigned colour_at(std::uint8_t pattern, Index row, Index col) {
  return Pattern::colour_at(pattern, static_cast<std::uint64_t>(row), static_cast<std::uint64_t>(col));
}

// The largest and smallest of the four multipliers, NaN skipped.
float running_max(const std::array<float, 4>& m) {
  return std::fmax(std::fmax(std::fmax(std::fmax(0.0f, m[0]), m[1]), m[2]), m[3]);
}
float running_min(const std::array<float, 4>& m) {
  return std::fmin(std::fmin(std::fmin(std::fmin(std::numeric_limits<float>::max(), m[0]), m[1]), m[2]), m[3]);
}

// R, G', B, G2' with a zero green taken as 1 and a zero second green as the green (or 1
// on a four-colour raw).
std::array<float, 4> multipliers(const WhiteBalanceFacts& wb) {
  const float g = wb.pre_mul[1] == 0.0f ? 1.0f : wb.pre_mul[1];
  const float g2 = wb.pre_mul[3] != 0.0f ? wb.pre_mul[3] : wb.colours < 4 ? g : 1.0f;
  return {wb.pre_mul[0], g, wb.pre_mul[2], g2};
}

// The direction choice: the diagonal neighbours' mean weight when it is further from 0.5
// than the site's own, clamped to 0..1.
float discriminate(float central, float around) {
  const float disc = std::fabs(0.5f - central) < std::fabs(0.5f - around) ? around : central;
  return std::clamp(disc, 0.0f, 1.0f);
}

float diagonal_mean(const float* w, Index i, Index width) {
  return 0.25f * (w[i - width - 1] + w[i - width + 1] + w[i + width - 1] + w[i + width + 1]);
}

// One colour of the interleaved working image, read and written as a plane.
struct Channel {
  float* base;
  float& operator[](Index i) const { return base[3 * i]; }
};

// Row `row` of the working image as RCD starts from it: each photosite in the colour of
// its own site. The other entries RCD reads before it writes them are the colours of the
// band of 4 photosites along every edge, which it takes as 0; the rest of the row may
// hold anything.
void start_rcd_row(std::span<const float> p, Index w, Index h, std::uint8_t pattern, Index row,
                   std::span<float> image) {
  constexpr Index kBand = 4;
  float* line = image.data() + row * w * 3;
  if (row < kBand || row + kBand >= h) {
    std::fill(line, line + w * 3, 0.0f);
  } else {
    std::fill(line, line + kBand * 3, 0.0f);
    std::fill(line + (w - kBand) * 3, line + w * 3, 0.0f);
  }
  const float* in = p.data() + row * w;
  const unsigned even = colour_at(pattern, row, 0), odd = colour_at(pattern, row, 1);
  Index col = 0;
  for (; col + 1 < w; col += 2) {
    line[col * 3 + even] = in[col];
    line[col * 3 + 3 + odd] = in[col + 1];
  }
  if (col < w) line[col * 3 + even] = in[col];
}

// Told the number of the RCD step just finished, 1 to 8.
using StepDone = std::function<void(int)>;

// Told of rows [first, last) of the working image once they hold their demosaiced colours
// and nothing reads them any more, on the thread that finished them; each row once.
using RowsDone = std::function<void(Index first, Index last)>;

#if defined(__x86_64__)
// RCD's steps 4, 7 and 8 at eight sites of one colour at a time (every second column)
// with AVX2: every lane takes the scalar step's operations in their order, nothing fuses,
// and the comparisons keep their NaN outcomes, so that the results are the scalar
// steps' own. `at` is the first site's index; the sites are at, at + 2, ..., at + 14.
namespace rcd_avx2 {

#define TALVANE_RCD_AVX2 __attribute__((target("avx2"))) inline

// x[0], x[2], ..., x[14] (reads x[0] to x[15]).
TALVANE_RCD_AVX2 __m256 every_second(const float* x) {
  const __m256 a = _mm256_loadu_ps(x), b = _mm256_loadu_ps(x + 8);
  const __m256 even = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));  // a0 a2 b0 b2 | a4 a6 b4 b6
  return _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(even), _MM_SHUFFLE(3, 1, 2, 0)));
}

// One colour of the interleaved image at the eight sites from `at`: entries 3 i, 6 apart
// (read one by one, which costs less than a gather on the processors measured).
TALVANE_RCD_AVX2 __m256 colour_of(const Channel& c, Index at) {
  const float* v = &c[at];
  return _mm256_setr_ps(v[0], v[6], v[12], v[18], v[24], v[30], v[36], v[42]);
}

TALVANE_RCD_AVX2 void store_colour(const Channel& c, Index at, __m256 v) {
  alignas(32) float out[8];
  _mm256_store_ps(out, v);
  for (int k = 0; k < 8; ++k) c[at + 2 * k] = out[k];
}

TALVANE_RCD_AVX2 __m256 abs(__m256 v) { return _mm256_andnot_ps(_mm256_set1_ps(-0.0f), v); }

TALVANE_RCD_AVX2 __m256 add(__m256 a, __m256 b) { return _mm256_add_ps(a, b); }
TALVANE_RCD_AVX2 __m256 sub(__m256 a, __m256 b) { return _mm256_sub_ps(a, b); }
TALVANE_RCD_AVX2 __m256 mul(__m256 a, __m256 b) { return _mm256_mul_ps(a, b); }
TALVANE_RCD_AVX2 __m256 div(__m256 a, __m256 b) { return _mm256_div_ps(a, b); }

// discriminate(central, around).
TALVANE_RCD_AVX2 __m256 discriminate(__m256 central, __m256 around) {
  const __m256 half = _mm256_set1_ps(0.5f), zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
  const __m256 nearer = _mm256_cmp_ps(abs(sub(half, central)), abs(sub(half, around)), _CMP_LT_OQ);
  const __m256 disc = _mm256_blendv_ps(central, around, nearer);
  // std::clamp(disc, 0, 1): 0 below 0, else 1 above 1, else disc.
  const __m256 t = _mm256_blendv_ps(disc, one, _mm256_cmp_ps(one, disc, _CMP_LT_OQ));
  return _mm256_blendv_ps(t, zero, _mm256_cmp_ps(disc, zero, _CMP_LT_OQ));
}

// discriminate(vh[0], diagonal_mean(vh, 0, w)) at the eight sites vh[0], vh[2], ..., vh[14].
TALVANE_RCD_AVX2 __m256 vh_disc(const float* vh, Index w) {
  const __m256 sum = add(add(add(every_second(vh - w - 1), every_second(vh - w + 1)), every_second(vh + w - 1)),
                         every_second(vh + w + 1));
  return discriminate(every_second(vh), mul(_mm256_set1_ps(0.25f), sum));
}

// Step 4: green at eight red or blue sites; `site`, `vh` and `lpf` point at the first
// site's photosite, direction weight and low-pass entry.
TALVANE_RCD_AVX2 void green_at(const float* site, const float* vh, const float* lpf, const Channel& green, Index at,
                               Index w) {
  const __m256 eps = _mm256_set1_ps(kEps);
  const __m256 disc = vh_disc(vh, w);
  const __m256 c = every_second(site);
  const Index w2 = 2 * w, w3 = 3 * w, w4 = 4 * w;
  const __m256 pn = every_second(site - w), ps = every_second(site + w);
  const __m256 pw = every_second(site - 1), pe = every_second(site + 1);
  const __m256 pn2 = every_second(site - w2), ps2 = every_second(site + w2);
  const __m256 pw2 = every_second(site - 2), pe2 = every_second(site + 2);
  const __m256 pn3 = every_second(site - w3), ps3 = every_second(site + w3);
  const __m256 pw3 = every_second(site - 3), pe3 = every_second(site + 3);
  const __m256 pn4 = every_second(site - w4), ps4 = every_second(site + w4);
  const __m256 pw4 = every_second(site - 4), pe4 = every_second(site + 4);
  const __m256 grad_n = add(add(add(add(eps, abs(sub(pn, ps))), abs(sub(c, pn2))), abs(sub(pn, pn3))), abs(sub(pn2, pn4)));
  const __m256 grad_s = add(add(add(add(eps, abs(sub(ps, pn))), abs(sub(c, ps2))), abs(sub(ps, ps3))), abs(sub(ps2, ps4)));
  const __m256 grad_w = add(add(add(add(eps, abs(sub(pw, pe))), abs(sub(c, pw2))), abs(sub(pw, pw3))), abs(sub(pw2, pw4)));
  const __m256 grad_e = add(add(add(add(eps, abs(sub(pe, pw))), abs(sub(c, pe2))), abs(sub(pe, pe3))), abs(sub(pe2, pe4)));
  const __m256 l = _mm256_loadu_ps(lpf);
  const __m256 ll = add(l, l), el = add(eps, l);
  const __m256 n_est = div(mul(pn, ll), add(el, _mm256_loadu_ps(lpf - w)));
  const __m256 s_est = div(mul(ps, ll), add(el, _mm256_loadu_ps(lpf + w)));
  const __m256 w_est = div(mul(pw, ll), add(el, _mm256_loadu_ps(lpf - 1)));
  const __m256 e_est = div(mul(pe, ll), add(el, _mm256_loadu_ps(lpf + 1)));
  const __m256 v_est = div(add(mul(grad_s, n_est), mul(grad_n, s_est)), add(grad_n, grad_s));
  const __m256 h_est = div(add(mul(grad_w, e_est), mul(grad_e, w_est)), add(grad_e, grad_w));
  store_colour(green, at, add(v_est, mul(sub(h_est, v_est), disc)));
}

// Step 7: colour `x` (red at blue sites or blue at red ones) at eight sites; the
// half-lattice entry j of the diagonal weights is pq[j - lo].
TALVANE_RCD_AVX2 void diagonal_at(const float* pq, Index lo, const Channel& x, const Channel& green, Index at,
                                  Index w) {
  const __m256 eps = _mm256_set1_ps(kEps);
  const Index j2 = (at - w - 1) / 2 - lo, j3 = (at + w - 1) / 2 - lo;
  const __m256 around =
      mul(_mm256_set1_ps(0.25f), add(add(add(_mm256_loadu_ps(pq + j2), _mm256_loadu_ps(pq + j2 + 1)),
                                         _mm256_loadu_ps(pq + j3)),
                                     _mm256_loadu_ps(pq + j3 + 1)));
  const __m256 disc = discriminate(_mm256_loadu_ps(pq + (at / 2 - lo)), around);
  const __m256 nw_s = colour_of(x, at - w - 1), ne_s = colour_of(x, at - w + 1);
  const __m256 sw_s = colour_of(x, at + w - 1), se_s = colour_of(x, at + w + 1);
  const __m256 g = colour_of(green, at);
  const __m256 nw_grad = add(add(add(eps, abs(sub(nw_s, se_s))), abs(sub(nw_s, colour_of(x, at - 3 * w - 3)))),
                             abs(sub(g, colour_of(green, at - 2 * w - 2))));
  const __m256 ne_grad = add(add(add(eps, abs(sub(ne_s, sw_s))), abs(sub(ne_s, colour_of(x, at - 3 * w + 3)))),
                             abs(sub(g, colour_of(green, at - 2 * w + 2))));
  const __m256 sw_grad = add(add(add(eps, abs(sub(ne_s, sw_s))), abs(sub(sw_s, colour_of(x, at + 3 * w - 3)))),
                             abs(sub(g, colour_of(green, at + 2 * w - 2))));
  const __m256 se_grad = add(add(add(eps, abs(sub(nw_s, se_s))), abs(sub(se_s, colour_of(x, at + 3 * w + 3)))),
                             abs(sub(g, colour_of(green, at + 2 * w + 2))));
  const __m256 nw = sub(nw_s, colour_of(green, at - w - 1)), ne = sub(ne_s, colour_of(green, at - w + 1));
  const __m256 sw = sub(sw_s, colour_of(green, at + w - 1)), se = sub(se_s, colour_of(green, at + w + 1));
  const __m256 p_est = div(add(mul(nw_grad, se), mul(se_grad, nw)), add(nw_grad, se_grad));
  const __m256 q_est = div(add(mul(ne_grad, sw), mul(sw_grad, ne)), add(ne_grad, sw_grad));
  store_colour(x, at, add(add(g, p_est), mul(sub(q_est, p_est), disc)));
}

// Step 8: red and blue at eight green sites; `vh` points at the first site's direction
// weight.
TALVANE_RCD_AVX2 void red_blue_at(const float* vh, const Channel& red, const Channel& green, const Channel& blue,
                                  Index at, Index w) {
  const __m256 eps = _mm256_set1_ps(kEps);
  const __m256 disc = vh_disc(vh, w);
  const __m256 g = colour_of(green, at);
  const __m256 n1 = add(eps, abs(sub(g, colour_of(green, at - 2 * w))));
  const __m256 s1 = add(eps, abs(sub(g, colour_of(green, at + 2 * w))));
  const __m256 w1 = add(eps, abs(sub(g, colour_of(green, at - 2))));
  const __m256 e1 = add(eps, abs(sub(g, colour_of(green, at + 2))));
  const __m256 gn = colour_of(green, at - w), gsouth = colour_of(green, at + w);
  const __m256 gw = colour_of(green, at - 1), ge = colour_of(green, at + 1);
  for (const Channel* y : {&red, &blue}) {
    const __m256 n_s = colour_of(*y, at - w), s_s = colour_of(*y, at + w);
    const __m256 w_s = colour_of(*y, at - 1), e_s = colour_of(*y, at + 1);
    const __m256 sn = abs(sub(n_s, s_s));
    const __m256 ew = abs(sub(w_s, e_s));
    const __m256 n_grad = add(add(n1, sn), abs(sub(n_s, colour_of(*y, at - 3 * w))));
    const __m256 s_grad = add(add(s1, sn), abs(sub(s_s, colour_of(*y, at + 3 * w))));
    const __m256 w_grad = add(add(w1, ew), abs(sub(w_s, colour_of(*y, at - 3))));
    const __m256 e_grad = add(add(e1, ew), abs(sub(e_s, colour_of(*y, at + 3))));
    const __m256 n_est = sub(n_s, gn), s_est = sub(s_s, gsouth);
    const __m256 w_est = sub(w_s, gw), e_est = sub(e_s, ge);
    const __m256 v_est = div(add(mul(n_grad, s_est), mul(s_grad, n_est)), add(n_grad, s_grad));
    const __m256 h_est = div(add(mul(e_grad, w_est), mul(w_grad, e_est)), add(e_grad, w_grad));
    store_colour(*y, at, add(add(g, v_est), mul(sub(h_est, v_est), disc)));
  }
}

// Step 1's squared differences, eight columns at a time from `col` while they fit before
// `end`: (x[-3] - x[-1] - x[1] + x[3] - 3 (x[-2] + x[2]) + 6 x[0])^2 of the values
// `step` apart around each column (1 along a row, the row length down a column), in the
// scalar step's order. Returns the first column left over.
TALVANE_RCD_AVX2 Index squared_differences(const float* line, Index step, Index col, Index end, float* into) {
  const __m256 three = _mm256_set1_ps(3.0f), six = _mm256_set1_ps(6.0f);
  for (; col + 8 <= end; col += 8) {
    const float* x = line + col;
    const __m256 outer =
        add(sub(sub(_mm256_loadu_ps(x - 3 * step), _mm256_loadu_ps(x - step)), _mm256_loadu_ps(x + step)),
            _mm256_loadu_ps(x + 3 * step));
    const __m256 d = add(sub(outer, mul(three, add(_mm256_loadu_ps(x - 2 * step), _mm256_loadu_ps(x + 2 * step)))),
                         mul(six, _mm256_loadu_ps(x)));
    _mm256_storeu_ps(into + col, mul(d, d));
  }
  return col;
}

// Step 1's weights V / (V + H) of a row, eight columns at a time from `col` while they fit
// before `end`, from the rows' vertical differences and the row's horizontal ones (fmax
// with kEpsSq as max_ps: a NaN sum gives kEpsSq). Returns the first column left over.
TALVANE_RCD_AVX2 Index direction_weights(const float* before, const float* here, const float* after,
                                         const float* across, Index col, Index end, float* line) {
  const __m256 floor = _mm256_set1_ps(kEpsSq);
  for (; col + 8 <= end; col += 8) {
    const __m256 v = _mm256_max_ps(
        add(add(_mm256_loadu_ps(before + col), _mm256_loadu_ps(here + col)), _mm256_loadu_ps(after + col)), floor);
    const __m256 hz = _mm256_max_ps(
        add(add(_mm256_loadu_ps(across + col - 1), _mm256_loadu_ps(across + col)), _mm256_loadu_ps(across + col + 1)),
        floor);
    _mm256_storeu_ps(line + col, div(v, add(v, hz)));
  }
  return col;
}

// Step 2's low-pass filter at eight sites of one colour from `site` into lpf[0] to lpf[7].
TALVANE_RCD_AVX2 void low_pass_at(const float* site, Index w, float* lpf) {
  const __m256 straight =
      add(add(add(every_second(site - w), every_second(site + w)), every_second(site - 1)), every_second(site + 1));
  const __m256 diagonal =
      add(add(add(every_second(site - w - 1), every_second(site - w + 1)), every_second(site + w - 1)),
          every_second(site + w + 1));
  _mm256_storeu_ps(lpf, add(add(every_second(site), mul(_mm256_set1_ps(0.5f), straight)),
                            mul(_mm256_set1_ps(0.25f), diagonal)));
}

// Step 5's squared difference at eight sites of one colour from `site` along the diagonal
// whose neighbours lie `step` apart.
TALVANE_RCD_AVX2 __m256 squared_diagonal(const float* site, Index step) {
  const __m256 outer =
      add(sub(sub(every_second(site - 3 * step), every_second(site - step)), every_second(site + step)),
          every_second(site + 3 * step));
  const __m256 middle = mul(_mm256_set1_ps(3.0f), add(every_second(site - 2 * step), every_second(site + 2 * step)));
  const __m256 d = add(sub(outer, middle), mul(_mm256_set1_ps(6.0f), every_second(site)));
  return mul(d, d);
}

// Step 5's squared diagonal differences at eight sites of one colour from `site` into
// p_diff[0] to p_diff[7] and q_diff[0] to q_diff[7].
TALVANE_RCD_AVX2 void diagonal_differences_at(const float* site, Index w, float* p_diff, float* q_diff) {
  _mm256_storeu_ps(p_diff, squared_diagonal(site, w + 1));
  _mm256_storeu_ps(q_diff, squared_diagonal(site, w - 1));
}

// Step 6's diagonal weights of eight sites of one colour, whose differences' entries
// (j3, j0, j4 of the first site) start at p_diff + j3 and so on, into pq[0] to pq[7].
TALVANE_RCD_AVX2 void diagonal_weights_at(const float* p_diff, const float* q_diff, Index j3, Index j0, Index j4,
                                          float* pq) {
  const __m256 floor = _mm256_set1_ps(kEpsSq);
  const __m256 pv = _mm256_max_ps(
      add(add(_mm256_loadu_ps(p_diff + j3), _mm256_loadu_ps(p_diff + j0)), _mm256_loadu_ps(p_diff + j4 + 1)), floor);
  const __m256 qv = _mm256_max_ps(
      add(add(_mm256_loadu_ps(q_diff + j3 + 1), _mm256_loadu_ps(q_diff + j0)), _mm256_loadu_ps(q_diff + j4)), floor);
  _mm256_storeu_ps(pq, div(pv, add(pv, qv)));
}

#undef TALVANE_RCD_AVX2

}  // namespace rcd_avx2
#endif

// Rows [first, last) of RCD's vertical versus horizontal direction weights into `out`
// (row r at out + (r - first) w): 0.5 outside the rows and columns 2 .. n - 3. Each row's
// vertical differences (one per column) and horizontal differences are formed once and
// summed three at a time, the vertical differences of the rows before and after at hand
// in `rolling` (4 w entries). Rows and columns past the edges read the edge. With
// `vectors` (AVX2 at hand) eight columns at a time, with the scalar step's results.
void vh_rows(std::span<const float> p, Index w, Index h, Index first, Index last, float* out, float* rolling,
             [[maybe_unused]] bool vectors) {
  const auto row_at = [&](Index r) { return p.data() + std::clamp<Index>(r, 0, h - 1) * w; };
  const auto vdiff_row = [&](Index r, float* into) {
    const float *m3 = row_at(r - 3), *m2 = row_at(r - 2), *m1 = row_at(r - 1), *c0 = row_at(r);
    const float *p1 = row_at(r + 1), *p2 = row_at(r + 2), *p3 = row_at(r + 3);
    Index col = 2;
#if defined(__x86_64__)
    // Rows inside the frame lie a row length apart.
    if (vectors && r >= 3 && r + 3 < h) col = rcd_avx2::squared_differences(c0, w, col, w - 2, into);
#endif
    for (; col < w - 2; ++col) {
      const float d = m3[col] - m1[col] - p1[col] + p3[col] - 3.0f * (m2[col] + p2[col]) + 6.0f * c0[col];
      into[col] = d * d;
    }
  };
  const auto hdiff_row = [&](Index r, float* into) {
    const float* line = row_at(r);
    const auto hdiff = [&](auto&& at, Index c) {
      const float d = at(c - 3) - at(c - 1) - at(c + 1) + at(c + 3) - 3.0f * (at(c - 2) + at(c + 2)) + 6.0f * at(c);
      return d * d;
    };
    const auto clamped = [&](Index c) { return line[std::clamp<Index>(c, 0, w - 1)]; };
    const auto direct = [&](Index c) { return line[c]; };
    for (Index col = 1; col < 3; ++col) into[col] = hdiff(clamped, col);
    Index col = 3;
#if defined(__x86_64__)
    if (vectors) col = rcd_avx2::squared_differences(line, 1, col, w - 3, into);
#endif
    for (; col < w - 1; ++col) into[col] = col + 3 < w ? hdiff(direct, col) : hdiff(clamped, col);
  };
  const Index lo = std::max<Index>(first, 2), hi = std::min<Index>(last, h - 2);
  for (Index row = first; row < last; ++row) {
    float* line = out + (row - first) * w;
    if (row < lo || row >= hi) {
      std::fill(line, line + w, 0.5f);
      continue;
    }
    std::fill(line, line + 2, 0.5f);
    std::fill(line + w - 2, line + w, 0.5f);
  }
  if (lo >= hi) return;
  float* before = rolling;
  float* here = before + w;
  float* after = here + w;
  float* across = after + w;
  vdiff_row(lo - 1, before);
  vdiff_row(lo, here);
  for (Index row = lo; row != hi; ++row) {
    vdiff_row(row + 1, after);
    hdiff_row(row, across);
    float* line = out + (row - first) * w;
    Index col = 2;
#if defined(__x86_64__)
    if (vectors) col = rcd_avx2::direction_weights(before, here, after, across, col, w - 2, line);
#endif
    for (; col < w - 2; ++col) {
      const float v = fmax_inline(before[col] + here[col] + after[col], kEpsSq);
      const float hz = fmax_inline(across[col - 1] + across[col] + across[col + 1], kEpsSq);
      line[col] = v / (v + hz);
    }
    std::swap(before, here);
    std::swap(here, after);
  }
}

// Fills `image` (w x h x 3) with the three demosaiced colours inside the band of 4
// photosites along the edges; the colours in the band (0, or the site's own colour) are
// left for the bilinear ring, which covers the band. With `vectors` the steps 4, 7 and 8
// take eight sites at a time where the processor has AVX2, with the scalar steps' results.
//
// The direction weights are held whole, for steps 4 and 8; the low-pass filter and the
// diagonal weights are formed band by band of rows where steps 4 and 7 read them, each
// band forming those of its rows and the rows either side in scratch of its own, with
// the whole-plane steps' arithmetic. `rows_done`, when given, hears of the rows as step 8
// finishes with them, most of them while the band that finished them is still in cache.
void rcd(std::span<const float> p, Index w, Index h, std::uint8_t pattern, std::span<float> image,
         const StepDone& step_done, bool vectors, const RowsDone& rows_done) {
#if defined(__x86_64__)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  vectors = vectors && avx2;
#else
  vectors = false;
#endif
  const Channel red{image.data()}, green{image.data() + 1}, blue{image.data() + 2};
  const auto n = static_cast<std::size_t>(w * h);
  auto rb_parity = [&](Index row) -> Index { return colour_at(pattern, row, 0) == 1 ? 1 : 0; };
  auto g_parity = [&](Index row) -> Index { return colour_at(pattern, row, 1) == 1 ? 1 : 0; };
  const auto half = static_cast<Index>(n / 2 + 1);
  // The half-lattice entries of rows [first, last): from first w / 2 to last w / 2 + 1.
  const auto half_lo = [&](Index first) { return first * w / 2; };
  const auto half_hi = [&](Index last) { return std::min<Index>(last * w / 2 + 1, half); };
  // A band's scratch: three times 34 rows of the half lattice at the most (a band has at
  // most 64 rows).
  constexpr Index kBandRows = 64;
  const Index slot = 102 * w + 16;
  // Scratch of this call alone: given back at once rather than kept for a later request.
  std::vector<float, ScratchBlockAllocator<float>> arena;
  const auto bands = [&](auto&& body) {
    if (h - 4 <= 4) return;
    if (arena.empty())
      arena.resize(static_cast<std::size_t>(std::max(1, tbb::this_task_arena::max_concurrency()) * slot));
    tbb::parallel_for(tbb::blocked_range<Index>(4, h - 4, kBandRows), [&](const tbb::blocked_range<Index>& rows) {
      const auto thread = static_cast<Index>(tbb::this_task_arena::current_thread_index());
      body(rows.begin(), rows.end(), arena.data() + thread * slot);
    }, tbb::simple_partitioner());
  };

  // 1. Vertical versus horizontal direction weights, and with them (3.) every photosite of
  // the rows into the plane of its own colour; 2 comes with the bands of 4.
  Plane weights(n);
  tbb::parallel_for(tbb::blocked_range<Index>(0, h), [&](const tbb::blocked_range<Index>& rows) {
    std::vector<float> rolling(4 * static_cast<std::size_t>(w));
    vh_rows(p, w, h, rows.begin(), rows.end(), weights.data() + rows.begin() * w, rolling.data(), vectors);
    for (Index row = rows.begin(); row != rows.end(); ++row) start_rcd_row(p, w, h, pattern, row, image);
  });
  const std::array<Channel, 3> planes = {red, green, blue};

  step_done(1);
  step_done(2);
  step_done(3);

  // 4. Green at the red and blue sites, from the direction weights and the low-pass
  // filter at the red and blue sites of the band's rows and the two either side (2.).
  // Only the filter's entries written here are read (those of the sites two rows or
  // columns away), so the entries between them need no value.
  bands([&](Index a, Index b, float* lpf) {
    const float* vh = weights.data();
    const Index lo = half_lo(a - 2);
    std::fill(lpf, lpf + (half_hi(b + 2) - lo), 0.0f);
    for (Index row = a - 2; row < b + 2; ++row)
      for (Index col = 2 + rb_parity(row); col < w - 2; col += 2) {
        const Index i = row * w + col;
#if defined(__x86_64__)
        if (vectors && col + 20 <= w) {
          rcd_avx2::low_pass_at(p.data() + i, w, lpf + (i / 2 - lo));
          col += 14;
          continue;
        }
#endif
        lpf[i / 2 - lo] = p[i] + 0.5f * (p[i - w] + p[i + w] + p[i - 1] + p[i + 1]) +
                          0.25f * (p[i - w - 1] + p[i - w + 1] + p[i + w - 1] + p[i + w + 1]);
      }
    for (Index row = a; row < b; ++row) {
      Index col = 4 + rb_parity(row);
#if defined(__x86_64__)
      if (vectors)
        for (; col + 20 <= w; col += 16) {
          const Index i = row * w + col;
          rcd_avx2::green_at(p.data() + i, vh + i, lpf + (i / 2 - lo), green, i, w);
        }
#endif
      for (; col < w - 4; col += 2) {
        const Index i = row * w + col;
        const float disc = discriminate(vh[i], diagonal_mean(vh, i, w));
        const float c = p[i];
        const Index w2 = 2 * w, w3 = 3 * w, w4 = 4 * w;
        const float grad_n = kEps + std::fabs(p[i - w] - p[i + w]) + std::fabs(c - p[i - w2]) +
                             std::fabs(p[i - w] - p[i - w3]) + std::fabs(p[i - w2] - p[i - w4]);
        const float grad_s = kEps + std::fabs(p[i + w] - p[i - w]) + std::fabs(c - p[i + w2]) +
                             std::fabs(p[i + w] - p[i + w3]) + std::fabs(p[i + w2] - p[i + w4]);
        const float grad_w = kEps + std::fabs(p[i - 1] - p[i + 1]) + std::fabs(c - p[i - 2]) +
                             std::fabs(p[i - 1] - p[i - 3]) + std::fabs(p[i - 2] - p[i - 4]);
        const float grad_e = kEps + std::fabs(p[i + 1] - p[i - 1]) + std::fabs(c - p[i + 2]) +
                             std::fabs(p[i + 1] - p[i + 3]) + std::fabs(p[i + 2] - p[i + 4]);
        const Index j = i / 2 - lo;
        const float l = lpf[j];
        const float n_est = p[i - w] * (l + l) / (kEps + l + lpf[j - w]);
        const float s_est = p[i + w] * (l + l) / (kEps + l + lpf[j + w]);
        const float w_est = p[i - 1] * (l + l) / (kEps + l + lpf[j - 1]);
        const float e_est = p[i + 1] * (l + l) / (kEps + l + lpf[j + 1]);
        const float v_est = (grad_s * n_est + grad_n * s_est) / (grad_n + grad_s);
        const float h_est = (grad_w * e_est + grad_e * w_est) / (grad_e + grad_w);
        green[i] = v_est + (h_est - v_est) * disc;
      }
    }
  });

  step_done(4);

  // 7. Red at the blue sites and blue at the red sites, from the diagonal weights of the
  // band's rows and the row either side (5. and 6.): those rows' weights at the red and
  // blue sites come from the diagonal differences at the odd columns of their rows and the
  // row either side, formed in scratch that holds their entries of the half lattice (0
  // where none is formed), and the weights' own scratch holds 0.5 where none is formed.
  bands([&](Index a, Index b, float* s) {
    const Index pa = a - 1, pb = b + 1;  // the weights' rows
    const Index dlo = half_lo(pa - 1);
    const Index d_size = half_hi(pb + 1) - dlo;
    float* p_diff = s;
    float* q_diff = p_diff + d_size;
    float* pq = q_diff + d_size;
    std::fill(p_diff, pq, 0.0f);
    for (Index row = std::max<Index>(3, pa - 1); row < std::min<Index>(h - 3, pb + 1); ++row)
      for (Index col = 3; col < w - 3; col += 2) {
        const Index i = row * w + col;
#if defined(__x86_64__)
        if (vectors && col + 20 <= w) {
          rcd_avx2::diagonal_differences_at(p.data() + i, w, p_diff + (i / 2 - dlo), q_diff + (i / 2 - dlo));
          col += 14;
          continue;
        }
#endif
        const float dp = (p[i - 3 * w - 3] - p[i - w - 1] - p[i + w + 1] + p[i + 3 * w + 3]) -
                         3.0f * (p[i - 2 * w - 2] + p[i + 2 * w + 2]) + 6.0f * p[i];
        const float dq = (p[i - 3 * w + 3] - p[i - w + 1] - p[i + w - 1] + p[i + 3 * w - 3]) -
                         3.0f * (p[i - 2 * w + 2] + p[i + 2 * w - 2]) + 6.0f * p[i];
        p_diff[i / 2 - dlo] = dp * dp;
        q_diff[i / 2 - dlo] = dq * dq;
      }
    const Index lo = half_lo(pa);
    std::fill(pq, pq + (half_hi(pb) - lo), 0.5f);
    for (Index row = pa; row < pb; ++row)
      for (Index col = 2 + rb_parity(row); col < w - 3; col += 2) {
        const Index i = row * w + col;
        const Index j0 = i / 2 - dlo, j3 = (i - w - 1) / 2 - dlo, j4 = (i + w - 1) / 2 - dlo;
#if defined(__x86_64__)
        if (vectors && col + 20 <= w) {
          rcd_avx2::diagonal_weights_at(p_diff, q_diff, j3, j0, j4, pq + (i / 2 - lo));
          col += 14;
          continue;
        }
#endif
        const float pv = fmax_inline(p_diff[j3] + p_diff[j0] + p_diff[j4 + 1], kEpsSq);
        const float qv = fmax_inline(q_diff[j3 + 1] + q_diff[j0] + q_diff[j4], kEpsSq);
        pq[i / 2 - lo] = pv / (pv + qv);
      }
    for (Index row = a; row < b; ++row) {
      Index col = 4 + rb_parity(row);
#if defined(__x86_64__)
      if (vectors) {
        const Channel x = planes[2 - colour_at(pattern, row, col)];
        for (; col + 20 <= w; col += 16) rcd_avx2::diagonal_at(pq, lo, x, green, row * w + col, w);
      }
#endif
      for (; col < w - 4; col += 2) {
        const Index i = row * w + col;
        const unsigned want = 2 - colour_at(pattern, row, col);
        const Channel x = planes[want];
        const Index j2 = (i - w - 1) / 2 - lo, j3 = (i + w - 1) / 2 - lo;
        const float around = 0.25f * (pq[j2] + pq[j2 + 1] + pq[j3] + pq[j3 + 1]);
        const float disc = discriminate(pq[i / 2 - lo], around);
        const float nw_s = x[i - w - 1], ne_s = x[i - w + 1], sw_s = x[i + w - 1], se_s = x[i + w + 1];
        const float g = green[i];
        const float nw_grad =
            kEps + std::fabs(nw_s - se_s) + std::fabs(nw_s - x[i - 3 * w - 3]) + std::fabs(g - green[i - 2 * w - 2]);
        const float ne_grad =
            kEps + std::fabs(ne_s - sw_s) + std::fabs(ne_s - x[i - 3 * w + 3]) + std::fabs(g - green[i - 2 * w + 2]);
        const float sw_grad =
            kEps + std::fabs(ne_s - sw_s) + std::fabs(sw_s - x[i + 3 * w - 3]) + std::fabs(g - green[i + 2 * w - 2]);
        const float se_grad =
            kEps + std::fabs(nw_s - se_s) + std::fabs(se_s - x[i + 3 * w + 3]) + std::fabs(g - green[i + 2 * w + 2]);
        const float nw = nw_s - green[i - w - 1], ne = ne_s - green[i - w + 1];
        const float sw = sw_s - green[i + w - 1], se = se_s - green[i + w + 1];
        const float p_est = (nw_grad * se + se_grad * nw) / (nw_grad + se_grad);
        const float q_est = (ne_grad * sw + sw_grad * ne) / (ne_grad + sw_grad);
        x[i] = g + p_est + (q_est - p_est) * disc;
      }
    }
  });

  step_done(5);
  step_done(6);
  step_done(7);

  // 8. Red and blue at the green sites, from the direction weights (1.), band by band.
  // A row is read by step 8 in the rows up to 3 away; those a band's rows alone read are
  // done with when the band is, the rest once every band is.
  const float* vh = weights.data();
  std::vector<char> told(rows_done ? static_cast<std::size_t>(h) : 0, 0);
  const auto red_blue_row = [&](Index row) {
    Index col = 4 + g_parity(row);
#if defined(__x86_64__)
    if (vectors)
      for (; col + 20 <= w; col += 16) {
        const Index i = row * w + col;
        rcd_avx2::red_blue_at(vh + i, red, green, blue, i, w);
      }
#endif
    for (; col < w - 4; col += 2) {
      const Index i = row * w + col;
      const float disc = discriminate(vh[i], diagonal_mean(vh, i, w));
      const float g = green[i];
      const float n1 = kEps + std::fabs(g - green[i - 2 * w]);
      const float s1 = kEps + std::fabs(g - green[i + 2 * w]);
      const float w1 = kEps + std::fabs(g - green[i - 2]);
      const float e1 = kEps + std::fabs(g - green[i + 2]);
      for (const Channel y : {red, blue}) {
        const float n_s = y[i - w], s_s = y[i + w], w_s = y[i - 1], e_s = y[i + 1];
        const float sn = std::fabs(n_s - s_s);
        const float ew = std::fabs(w_s - e_s);
        const float n_grad = n1 + sn + std::fabs(n_s - y[i - 3 * w]);
        const float s_grad = s1 + sn + std::fabs(s_s - y[i + 3 * w]);
        const float w_grad = w1 + ew + std::fabs(w_s - y[i - 3]);
        const float e_grad = e1 + ew + std::fabs(e_s - y[i + 3]);
        const float n_est = n_s - green[i - w], s_est = s_s - green[i + w];
        const float w_est = w_s - green[i - 1], e_est = e_s - green[i + 1];
        const float v_est = (n_grad * s_est + s_grad * n_est) / (n_grad + s_grad);
        const float h_est = (e_grad * w_est + w_grad * e_est) / (e_grad + w_grad);
        y[i] = g + v_est + (h_est - v_est) * disc;
      }
    }
  };
  tbb::parallel_for(tbb::blocked_range<Index>(4, h - 4, kBandRows), [&](const tbb::blocked_range<Index>& rows) {
    for (Index row = rows.begin(); row != rows.end(); ++row) red_blue_row(row);
    if (!rows_done) return;
    const Index first = rows.begin() == 4 ? 0 : rows.begin() + 3;
    const Index last = rows.end() == h - 4 ? h : rows.end() - 3;
    if (first >= last) return;
    rows_done(first, last);
    std::fill(told.begin() + first, told.begin() + last, char{1});
  }, tbb::simple_partitioner());
  if (rows_done)
    rows_in_parallel(0, h, [&](Index row) {
      if (!told[static_cast<std::size_t>(row)]) rows_done(row, row + 1);
    });
  step_done(8);
}

float non_negative(float v) { return v > 0.0f ? v : 0.0f; }  // NaN gives 0

}  // namespace

std::array<float, 3> gains(const WhiteBalanceFacts& wb, HighlightMode mode) {
  const auto m = multipliers(wb);
  const float k = mode == 0 ? running_min(m) : running_max(m);
  return {m[0] / k, m[1] / k, m[2] / k};
}

std::array<float, 3> clip_levels(const std::array<float, 3>& gain) {
  return {0.995f * gain[0], 0.995f * gain[1], 0.995f * gain[2]};
}

std::array<float, 3> plane_ceilings(const WhiteBalanceFacts& wb, HighlightMode mode) {
  std::array<float, 3> ceiling = {1.0f, 1.0f, 1.0f};
  if (mode != 0) return ceiling;
  // The as-shot multipliers with the same stand-ins for a missing green as the daylight ones.
  WhiteBalanceFacts shot = wb;
  shot.pre_mul = wb.cam_mul;
  const auto cam = multipliers(shot);
  if (!std::all_of(cam.begin(), cam.end(), [](float v) { return v > 0.0f && std::isfinite(v); })) return ceiling;
  const auto gain = gains(wb, mode);
  const float low = running_min(cam);
  for (int c = 0; c < 3; ++c) {
    const float level = gain[c] * (low / cam[c]);
    if (std::isfinite(level) && level > 0.0f) ceiling[c] = level;
  }
  return ceiling;
}

std::array<float, 3> output_ceilings(const WhiteBalanceFacts& wb, HighlightMode mode) {
  const auto plane = plane_ceilings(wb, mode);
  const auto matrix = camera_matrix(wb);
  std::array<float, 3> ceiling{};
  for (int k = 0; k < 3; ++k) {
    const float v = matrix[k][0] * plane[0] + matrix[k][1] * plane[1] + matrix[k][2] * plane[2];
    ceiling[k] = v > 1.0f && std::isfinite(v) ? v : 1.0f;
  }
  return ceiling;
}

float blend_clip(const WhiteBalanceFacts& wb) {
  const auto m = multipliers(wb);
  const float k = running_max(m);
  constexpr float kMax = std::numeric_limits<float>::max();
  return std::fmin(std::fmin(std::fmin(m[0] / k, kMax), std::fmin(m[1] / k, kMax)), std::fmin(m[2] / k, kMax));
}

std::array<std::array<float, 3>, 3> camera_matrix(const WhiteBalanceFacts& wb) {
  std::array<std::array<float, 3>, 3> matrix{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double sum = 0.0;
      for (int k = 0; k < 3; ++k) sum += kOutputMatrix[i][k] * static_cast<double>(wb.rgb_cam[k][j]);
      matrix[i][j] = static_cast<float>(sum);
    }
  return matrix;
}

namespace {

// What a row's even and odd columns are balanced with.
struct Site {
  float black, range, gain, ceiling;
};

// Colour c's site under the given gains and ceilings.
template <class Gains, class Ceilings>
Site site_of(const cfa::Cfa& levels, unsigned c, const Gains& gain, const Ceilings& ceiling) {
  return {levels.black[c], levels.white[c] - levels.black[c], gain[c], ceiling[c]};
}

// std::clamp((s - black) / range * gain, 0, ceiling) of photosite value s.
float balanced_site(std::uint16_t s, const Site& site) {
  const float v = (static_cast<float>(s) - site.black) / site.range * site.gain;
  return std::clamp(v, 0.0f, site.ceiling);
}

#if defined(__x86_64__)
// balanced_site of a row's photosites from column 0, eight at a time, lane by lane its
// operations (the clamp's comparisons in its order, so a NaN stays). Returns how many it
// balanced.
__attribute__((target("avx2"))) Index balanced_row_avx2(const std::uint16_t* in, float* out, Index w,
                                                        const Site (&sites)[2]) {
  const Site& e = sites[0];
  const Site& o = sites[1];
  const __m256 black = _mm256_setr_ps(e.black, o.black, e.black, o.black, e.black, o.black, e.black, o.black);
  const __m256 range = _mm256_setr_ps(e.range, o.range, e.range, o.range, e.range, o.range, e.range, o.range);
  const __m256 gain = _mm256_setr_ps(e.gain, o.gain, e.gain, o.gain, e.gain, o.gain, e.gain, o.gain);
  const __m256 ceiling =
      _mm256_setr_ps(e.ceiling, o.ceiling, e.ceiling, o.ceiling, e.ceiling, o.ceiling, e.ceiling, o.ceiling);
  const __m256 zero = _mm256_setzero_ps();
  Index col = 0;
  for (; col + 8 <= w; col += 8) {
    const __m128i s16 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + col));
    const __m256 v = _mm256_mul_ps(_mm256_div_ps(_mm256_sub_ps(_mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(s16)), black),
                                                 range),
                                   gain);
    __m256 t = _mm256_blendv_ps(v, ceiling, _mm256_cmp_ps(ceiling, v, _CMP_LT_OQ));
    t = _mm256_blendv_ps(t, zero, _mm256_cmp_ps(v, zero, _CMP_LT_OQ));
    _mm256_storeu_ps(out + col, t);
  }
  return col;
}
#endif

}  // namespace

namespace {

// Row `row` of the balanced plane, before any inpainting, to `out` (the mosaic's width).
void balanced_row(const raw_decode::BayerMosaic& mosaic, const std::array<float, 3>& gain,
                  const std::array<float, 3>& ceiling, Index row, float* out) {
#if defined(__x86_64__)
  static const bool avx2 = __builtin_cpu_supports("avx2");
#endif
  const auto w = static_cast<Index>(mosaic.width);
  const cfa::Cfa& levels = mosaic.cfa;
  // A row holds two colours, at the even and at the odd columns.
  Site sites[2];
  for (int k = 0; k < 2; ++k) {
    const unsigned c = colour_at(mosaic.pattern, row, k);
    sites[k] = site_of(levels, c, gain, ceiling);
  }
  const std::uint16_t* in = mosaic.row(static_cast<std::uint64_t>(row));
  Index col = 0;
#if defined(__x86_64__)
  if (avx2) col = balanced_row_avx2(in, out, w, sites);
#endif
  for (; col < w; ++col) out[col] = balanced_site(in[col], sites[col & 1]);
}

}  // namespace

Plane balanced(const raw_decode::BayerMosaic& mosaic, const WhiteBalanceFacts& wb, HighlightMode mode) {
  const auto gain = gains(wb, mode);
  const auto ceiling = plane_ceilings(wb, mode);
  const auto w = static_cast<Index>(mosaic.width);
  const auto h = static_cast<Index>(mosaic.height);
  TALVANE_ASSERT(mosaic.whole(), "a mosaic holds width x height photosites");
  Plane plane(static_cast<std::size_t>(w * h));
  rows_in_parallel(0, h, [&](Index row) { balanced_row(mosaic, gain, ceiling, row, plane.data() + row * w); });
  if (mode == 2) return highlights::inpaint(std::move(plane), w, h, mosaic.pattern, clip_levels(gain));
  return plane;
}

std::array<float, 3> bilinear_at(std::span<const float> plane, Index width, Index height, std::uint8_t pattern,
                                 Index row, Index col) {
  auto tap = [&](Index r, Index c) {
    return plane[highlights::mirror(r, height) * width + highlights::mirror(c, width)];
  };
  std::array<float, 3> out{};
  const unsigned own = colour_at(pattern, row, col);
  if (own == 1) {
    out[1] = tap(row, col);
    const float horizontal = (tap(row, col - 1) + tap(row, col + 1)) * 0.5f;
    const float vertical = (tap(row - 1, col) + tap(row + 1, col)) * 0.5f;
    const bool red_beside = colour_at(pattern, row, col + 1) == 0;
    out[0] = red_beside ? horizontal : vertical;
    out[2] = red_beside ? vertical : horizontal;
  } else {
    out[1] = (tap(row - 1, col) + tap(row + 1, col) + tap(row, col - 1) + tap(row, col + 1)) * 0.25f;
    const float diagonal =
        (tap(row - 1, col - 1) + tap(row - 1, col + 1) + tap(row + 1, col - 1) + tap(row + 1, col + 1)) * 0.25f;
    out[own] = tap(row, col);
    out[2 - own] = diagonal;
  }
  return out;
}

namespace {

bool takes_rcd(Index w, Index h) { return w >= kRcdFrom && h >= kRcdFrom; }

bool in_ring(Index w, Index h, Index row, Index col) {
  return row < kRing || row + kRing >= h || col < kRing || col + kRing >= w;
}

// The working image of a full-size development as the output step reads it: bilinear
// everywhere on a small frame; on a large one RCD's raw colours, which the reader clamps
// at 0 and replaces by the bilinear fill on the ring (ring_pixel).
// With RCD, `rows_done` hears of the rows as RCD finishes with them (rcd).
void demosaic_raw_into(std::span<const float> plane, Index w, Index h, std::uint8_t pattern, std::span<float> image,
                       const StepDone& step_done = [](int) {}, bool vectors = true, const RowsDone& rows_done = {}) {
  TALVANE_ASSERT(image.size() == static_cast<std::size_t>(w * h) * 3, "the working image is width x height x 3");
  if (takes_rcd(w, h)) {
    rcd(plane, w, h, pattern, image, step_done, vectors, rows_done);
    return;
  }
  rows_in_parallel(0, h, [&](Index row) {
    for (Index col = 0; col < w; ++col) {
      const auto rgb = bilinear_at(plane, w, h, pattern, row, col);
      std::copy(rgb.begin(), rgb.end(), image.begin() + (row * w + col) * 3);
    }
  });
}

// Pixel (row, col) of the finished working image of a full-size development.
std::array<float, 3> working_pixel(std::span<const float> plane, Index w, Index h, std::uint8_t pattern,
                                   std::span<const float> image, Index row, Index col) {
  const float* v = image.data() + (row * w + col) * 3;
  if (!takes_rcd(w, h)) return {v[0], v[1], v[2]};
  if (in_ring(w, h, row, col)) return bilinear_at(plane, w, h, pattern, row, col);
  return {non_negative(v[0]), non_negative(v[1]), non_negative(v[2])};
}

// The demosaiced, interleaved working image written into `image` (w x h x 3), step by
// step: RCD's colours clamped at 0, then the ring.
void demosaic_into(std::span<const float> plane, Index w, Index h, std::uint8_t pattern, std::span<float> image,
                   bool vectors) {
  demosaic_raw_into(plane, w, h, pattern, image, [](int) {}, vectors);
  if (!takes_rcd(w, h)) return;
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, image.size()), [&](const tbb::blocked_range<std::size_t>& range) {
    for (std::size_t i = range.begin(); i != range.end(); ++i) image[i] = non_negative(image[i]);
  });
  rows_in_parallel(0, h, [&](Index row) {
    for (Index col = 0; col < w; ++col)
      if (in_ring(w, h, row, col)) {
        const auto rgb = bilinear_at(plane, w, h, pattern, row, col);
        std::copy(rgb.begin(), rgb.end(), image.begin() + (row * w + col) * 3);
      }
  });
}

// The binned pixel of the cell whose four sites are `v` (in the order row 0 column 0,
// row 0 column 1, row 1 column 0, row 1 column 1) and of colours `colours`: each colour
// its site, green the sum of halves of its two.
std::array<float, 3> binned(const float (&v)[4], const unsigned (&colours)[4]) {
  std::array<float, 3> px{};
  for (int k = 0; k < 4; ++k) {
    if (colours[k] == 1) px[1] += 0.5f * v[k];
    else px[colours[k]] = v[k];
  }
  return px;
}

#if defined(__x86_64__)
// Eight pixels whose red, green and blue are the lanes of `c`, written interleaved as 24
// values from `v`.
__attribute__((target("avx2"))) void store_interleaved_avx2(float* v, const __m256 (&c)[3]) {
  const __m256 r = _mm256_permutevar8x32_ps(c[0], _mm256_setr_epi32(0, 3, 6, 1, 4, 7, 2, 5));
  const __m256 g = _mm256_permutevar8x32_ps(c[1], _mm256_setr_epi32(5, 0, 3, 6, 1, 4, 7, 2));
  const __m256 bl = _mm256_permutevar8x32_ps(c[2], _mm256_setr_epi32(2, 5, 0, 3, 6, 1, 4, 7));
  _mm256_storeu_ps(v, _mm256_blend_ps(_mm256_blend_ps(r, g, 0b10010010), bl, 0b00100100));
  _mm256_storeu_ps(v + 8, _mm256_blend_ps(_mm256_blend_ps(bl, r, 0b10010010), g, 0b00100100));
  _mm256_storeu_ps(v + 16, _mm256_blend_ps(_mm256_blend_ps(g, bl, 0b10010010), r, 0b00100100));
}

// The binned pixels of a row's whole cells from the first, eight at a time, by binned's
// operations lane by lane, written interleaved to `out`. Returns how many cells it binned.
__attribute__((target("avx2"))) Index bin_row_avx2(const float* top, const float* bottom, Index cells,
                                                   const unsigned (&colours)[4], float* out) {
  const __m256i order = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
  const __m256 halves = _mm256_set1_ps(0.5f);
  Index cc = 0;
  for (; cc + 8 <= cells; cc += 8) {
    // The four sites of the eight cells, each in the cells' order: the even and the odd
    // columns of sixteen values of each row.
    __m256 v[4];
    for (int r = 0; r < 2; ++r) {
      const float* p = (r == 0 ? top : bottom) + 2 * cc;
      const __m256 x = _mm256_permutevar8x32_ps(_mm256_loadu_ps(p), order);
      const __m256 y = _mm256_permutevar8x32_ps(_mm256_loadu_ps(p + 8), order);
      v[2 * r] = _mm256_permute2f128_ps(x, y, 0x20);
      v[2 * r + 1] = _mm256_permute2f128_ps(x, y, 0x31);
    }
    __m256 px[3] = {_mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps()};
    for (int k = 0; k < 4; ++k) {
      if (colours[k] == 1) px[1] = _mm256_add_ps(px[1], _mm256_mul_ps(halves, v[k]));
      else px[colours[k]] = v[k];
    }
    store_interleaved_avx2(out + cc * 3, px);
  }
  return cc;
}
#endif

// The cells of one row of the binned image from the plane's rows `top` and `bottom`.
void bin_row(const float* top, const float* bottom, Index w, const unsigned (&colours)[4], float* out) {
#if defined(__x86_64__)
  static const bool avx2 = __builtin_cpu_supports("avx2");
#endif
  const Index grid_w = (w + 1) / 2;
  Index cc = 0;
#if defined(__x86_64__)
  if (avx2) cc = bin_row_avx2(top, bottom, w / 2, colours, out);
#endif
  for (; cc < grid_w; ++cc) {
    const Index c0 = 2 * std::min(cc, w / 2 - 1);
    const float v[4] = {top[c0], top[c0 + 1], bottom[c0], bottom[c0 + 1]};
    const std::array<float, 3> px = binned(v, colours);
    std::copy(px.begin(), px.end(), out + cc * 3);
  }
}

// Every cell starts on an even row and column, so its four sites' colours are those of
// the layout's first cell.
void cell_colours(std::uint8_t pattern, unsigned (&colours)[4]) {
  for (Index s = 0; s < 4; ++s) colours[s] = colour_at(pattern, s / 2, s % 2);
}

// The first of the two plane rows cell row `cr` bins.
Index cell_top(Index cr, Index h) { return 2 * std::min(cr, h / 2 - 1); }

// The ceil(w / 2) x ceil(h / 2) binned working image written into `image`.
void bin_half_into(std::span<const float> plane, Index w, Index h, std::uint8_t pattern, std::span<float> image) {
  TALVANE_ASSERT(w >= 2 && h >= 2, "a half-size development has at least one whole cell");
  const Index grid_w = (w + 1) / 2;
  const Index grid_h = (h + 1) / 2;
  TALVANE_ASSERT(image.size() == static_cast<std::size_t>(grid_w * grid_h * 3), "the binned image fills its grid");
  unsigned colours[4];
  cell_colours(pattern, colours);
  rows_in_parallel(0, grid_h, [&](Index cr) {
    const float* top = plane.data() + cell_top(cr, h) * w;
    bin_row(top, top + w, w, colours, image.data() + cr * grid_w * 3);
  });
}

}  // namespace

std::array<std::uint32_t, 3> first_blown_photosites(const cfa::Cfa& levels, const WhiteBalanceFacts& wb) {
  const auto gain = gains(wb, 2);
  const auto ceiling = plane_ceilings(wb, 2);
  const auto clip = clip_levels(gain);
  std::array<std::uint32_t, 3> out{};
  for (unsigned c = 0; c < 3; ++c) {
    const Site site = site_of(levels, c, gain, ceiling);
    // A balanced site rises with its photosite only when it is divided and scaled by
    // positive, finite numbers; otherwise every value counts as blown.
    if (!(site.range > 0.0f) || !(site.gain > 0.0f) || !std::isfinite(site.range) || !std::isfinite(site.gain) ||
        std::isnan(site.black) || std::isnan(site.ceiling) || std::isnan(clip[c]))
      continue;
    std::uint32_t lo = 0, hi = 65536;  // the answer lies in lo .. hi
    while (lo < hi) {
      const std::uint32_t mid = (lo + hi) / 2;
      if (balanced_site(static_cast<std::uint16_t>(mid), site) >= clip[c]) hi = mid;
      else lo = mid + 1;
    }
    out[c] = lo;
  }
  return out;
}

namespace {

// Whether a photosite of a row reaches its column's value: `even` at the even columns,
// `odd` at the odd ones.
bool row_reaches(const std::uint16_t* in, Index w, std::uint32_t even, std::uint32_t odd) {
  std::uint16_t top_even = 0, top_odd = 0;
  Index col = 0;
  for (; col + 1 < w; col += 2) {
    top_even = std::max(top_even, in[col]);
    top_odd = std::max(top_odd, in[col + 1]);
  }
  if (col < w) top_even = std::max(top_even, in[col]);
  return top_even >= even || (w > 1 && top_odd >= odd);
}

// Told of each cell row of the binned image once it is written.
using BinnedRow = std::function<void(Index)>;

// Cell rows a task of the streamed half-size development takes.
constexpr Index kCellBand = 16;

// The binned working image of a half-size development made from the photosites a band of
// cell rows at a time, with the values of bin_half_into over `balanced`: each band makes
// the balanced rows it bins (and, in mode 2, the rows the inpainting's windows read around
// them) for itself, so the whole plane is never held. Mode 2 first takes the inpainting's
// votes over the whole picture the same way. `binned_row`, when given, hears of each cell
// row as soon as it is written, on the thread that wrote it.
void bin_half_from_mosaic(const raw_decode::BayerMosaic& mosaic, const WhiteBalanceFacts& wb, HighlightMode mode,
                          std::span<float> image, const BinnedRow& binned_row) {
  const auto w = static_cast<Index>(mosaic.width);
  const auto h = static_cast<Index>(mosaic.height);
  TALVANE_ASSERT(w >= 2 && h >= 2, "a half-size development has at least one whole cell");
  TALVANE_ASSERT(mosaic.whole(), "a mosaic holds width x height photosites");
  const Index grid_w = (w + 1) / 2;
  const Index grid_h = (h + 1) / 2;
  TALVANE_ASSERT(image.size() == static_cast<std::size_t>(grid_w * grid_h * 3), "the binned image fills its grid");
  const auto gain = gains(wb, mode);
  const auto ceiling = plane_ceilings(wb, mode);
  const auto clip = clip_levels(gain);
  const auto fill = [&](Index first, Index last, float* into) {
    for (Index r = first; r < last; ++r) balanced_row(mosaic, gain, ceiling, r, into + (r - first) * w);
  };
  const bool inpaint = mode == 2;
  std::array<float, 3> offset{};
  if (inpaint) {
    // The votes make no rows where no photosite reaches its colour's first blown value.
    const std::array<std::uint32_t, 3> blown_from = first_blown_photosites(mosaic.cfa, wb);
    const auto may_blow = [&](Index first, Index last) {
      for (Index r = first; r < last; ++r) {
        const std::uint32_t even = blown_from[colour_at(mosaic.pattern, r, 0)];
        const std::uint32_t odd = blown_from[colour_at(mosaic.pattern, r, 1)];
        if (row_reaches(mosaic.row(static_cast<std::uint64_t>(r)), w, even, odd)) return true;
      }
      return false;
    };
    offset = highlights::inpaint_votes(highlights::BalancedRows{w, h, nullptr, fill, may_blow}, mosaic.pattern, clip)
                 .offset;
  }

  unsigned colours[4];
  cell_colours(mosaic.pattern, colours);
  using Values = std::vector<float, image_processing::UninitialisedAllocator<float>>;
  struct Scratch {
    Values rows, rebuilt;
  };
  tbb::enumerable_thread_specific<Scratch> scratch;
  tbb::parallel_for(tbb::blocked_range<Index>(0, grid_h, kCellBand), [&](const tbb::blocked_range<Index>& cells) {
    // The plane rows the band's cells bin, and in mode 2 the row either side of them.
    const Index reach = inpaint ? 1 : 0;
    const Index lo = std::max<Index>(0, cell_top(cells.begin(), h) - reach);
    const Index hi = std::min(h, cell_top(cells.end() - 1, h) + 2 + reach);
    Scratch& s = scratch.local();
    const auto n = static_cast<std::size_t>((hi - lo) * w);
    if (s.rows.size() < n) s.rows = Values(n);
    fill(lo, hi, s.rows.data());
    const auto row = [&](Index r) {
      const Index m = highlights::mirror(r, h);
      TALVANE_ASSERT(m >= lo && m < hi, "a window's rows lie in its band");
      return s.rows.data() + (m - lo) * w;
    };
    if (inpaint && s.rebuilt.size() < static_cast<std::size_t>(2 * w)) s.rebuilt = Values(static_cast<std::size_t>(2 * w));
    for (Index cr = cells.begin(); cr != cells.end(); ++cr) {
      const Index r0 = cell_top(cr, h);
      const float* top = row(r0);
      const float* bottom = row(r0 + 1);
      if (inpaint) {
        const float* above = row(r0 - 1);
        const float* below = row(r0 + 2);
        const float* top_in = top;
        top = highlights::inpaint_row(above, top_in, bottom, r0, w, h, mosaic.pattern, clip, offset, s.rebuilt.data());
        bottom = highlights::inpaint_row(top_in, bottom, below, r0 + 1, w, h, mosaic.pattern, clip, offset,
                                         s.rebuilt.data() + w);
      }
      bin_row(top, bottom, w, colours, image.data() + cr * grid_w * 3);
      if (binned_row) binned_row(cr);
    }
  });
}

// What the output step applies to each pixel after its source is read.
struct OutputStep {
  std::array<std::array<float, 3>, 3> matrix;
  std::array<float, 3> ceiling;
  float boost;
  bool blend_on;
  float clip;
};

#if defined(__x86_64__)
// The output step of eight neighbouring pixels of an upright development, over the
// working colours in place (`v`, 24 interleaved values), with AVX2: every lane takes the
// scalar step's operations in their order (nothing fuses, and the comparisons keep their
// NaN outcomes). RCD's colours are read clamped at 0 (`clamped`), binned ones as they
// are. False, with nothing written, when a pixel of the eight is to be blended: those go
// through the scalar step.
__attribute__((target("avx2"))) bool output_eight_avx2(float* v, const OutputStep& step, bool clamped) {
  const __m256 a = _mm256_loadu_ps(v), b = _mm256_loadu_ps(v + 8), c = _mm256_loadu_ps(v + 16);
  const __m256 zero = _mm256_setzero_ps();
  __m256 p[3] = {
      _mm256_permutevar8x32_ps(_mm256_blend_ps(_mm256_blend_ps(a, b, 0b10010010), c, 0b00100100),
                               _mm256_setr_epi32(0, 3, 6, 1, 4, 7, 2, 5)),
      _mm256_permutevar8x32_ps(_mm256_blend_ps(_mm256_blend_ps(a, b, 0b00100100), c, 0b01001001),
                               _mm256_setr_epi32(1, 4, 7, 2, 5, 0, 3, 6)),
      _mm256_permutevar8x32_ps(_mm256_blend_ps(_mm256_blend_ps(a, b, 0b01001001), c, 0b10010010),
                               _mm256_setr_epi32(2, 5, 0, 3, 6, 1, 4, 7))};
  if (clamped)
    for (auto& x : p) x = _mm256_and_ps(_mm256_cmp_ps(x, zero, _CMP_GT_OQ), x);  // non_negative
  if (step.blend_on) {
    const __m256 clip = _mm256_set1_ps(step.clip);
    const __m256 kept = _mm256_and_ps(_mm256_and_ps(_mm256_cmp_ps(p[0], clip, _CMP_LE_OQ),
                                                    _mm256_cmp_ps(p[1], clip, _CMP_LE_OQ)),
                                      _mm256_cmp_ps(p[2], clip, _CMP_LE_OQ));
    if (_mm256_movemask_ps(kept) != 0xff) return false;
  }
  const __m256 boost = _mm256_set1_ps(step.boost);
  __m256 out[3];
  for (int k = 0; k < 3; ++k) {
    const auto& m = step.matrix[k];
    const __m256 x = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(m[0]), p[0]),
                                                 _mm256_mul_ps(_mm256_set1_ps(m[1]), p[1])),
                                   _mm256_mul_ps(_mm256_set1_ps(m[2]), p[2]));
    // std::clamp(x, 0, ceiling): 0 below 0, else the ceiling above it, else x (NaN stays).
    const __m256 top = _mm256_set1_ps(step.ceiling[k]);
    __m256 t = _mm256_blendv_ps(x, top, _mm256_cmp_ps(top, x, _CMP_LT_OQ));
    t = _mm256_blendv_ps(t, zero, _mm256_cmp_ps(x, zero, _CMP_LT_OQ));
    out[k] = _mm256_mul_ps(t, boost);
  }
  store_interleaved_avx2(v, out);
  return true;
}
#endif

}  // namespace

Plane demosaic_full(std::span<const float> plane, Index w, Index h, std::uint8_t pattern, bool vectors) {
  Plane image(static_cast<std::size_t>(w * h) * 3);
  demosaic_into(plane, w, h, pattern, image, vectors);
  return image;
}

Plane bin_half(std::span<const float> plane, Index w, Index h, std::uint8_t pattern) {
  Plane image(static_cast<std::size_t>(((w + 1) / 2) * ((h + 1) / 2) * 3));
  bin_half_into(plane, w, h, pattern, image);
  return image;
}

namespace {

// The development; with `spent`, the mosaic's photosites are let go once no longer read.
RawFrame develop(const raw_decode::BayerMosaic& mosaic, raw_decode::BayerMosaic* spent, const WhiteBalanceFacts& wb,
                 DevelopMode mode, HighlightMode highlights, std::int32_t flip, float boost,
                 const DevelopProgress& progress) {
  auto report = [&](float share) {
    if (progress) progress(share);
  };
  const auto w = static_cast<Index>(mosaic.width);
  const auto h = static_cast<Index>(mosaic.height);
  TALVANE_ASSERT(w >= 2 && h >= 2, "a mosaic is at least 2 x 2 photosites");
  TALVANE_ASSERT(mosaic.pattern < 4, "a Bayer layout index is 0 to 3");

  const Index grid_w = mode == DevelopMode::Half ? (w + 1) / 2 : w;
  const Index grid_h = mode == DevelopMode::Half ? (h + 1) / 2 : h;
  image_processing::HostFrame image =
      image_processing::HostFrame::uninitialised(static_cast<std::size_t>(grid_w), static_cast<std::size_t>(grid_h));
  const bool half = mode == DevelopMode::Half;

  const auto matrix = camera_matrix(wb);
  const auto ceiling = output_ceilings(wb, highlights);
  const bool blend_on = highlights == 1;
  const float clip = blend_on ? blend_clip(wb) : 0.0f;

  const raw_decode::Orientation orientation{flip};
  const auto [out_w, out_h] =
      orientation.output_size(static_cast<std::uint64_t>(grid_w), static_cast<std::uint64_t>(grid_h));
  // An upright raw takes every pixel from its own place: the output is written over the
  // working image, each pixel read before it is written.
  const bool upright = (flip & 7) == 0;
  RawFrame frame{upright ? image_processing::HostFrame{} : image_processing::HostFrame::uninitialised(out_w, out_h),
                 static_cast<std::uint32_t>(out_w), static_cast<std::uint32_t>(out_h)};
  image_processing::HostFrame& out = upright ? image : frame.pixels;
  TALVANE_ASSERT(out.value_count() == out_w * out_h * 3, "the frame fills its buffer by construction");
  const std::span<const float> working = image.values();
  const OutputStep step{matrix, ceiling, boost, blend_on, clip};
  // An upright binned development takes its pixels eight at a time where the processor
  // has AVX2, and so does an upright RCD development inside the ring; the rest, and groups
  // with a pixel to blend, one at a time.
  bool vector_rows = upright && (half || takes_rcd(w, h));
#if defined(__x86_64__)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  vector_rows = vector_rows && avx2;
#else
  vector_rows = false;
#endif
  // A full-size development's balanced plane lives on through the output step, which
  // takes the ring from it; a half-size one bins the photosites without holding it.
  Plane plane;
  const auto output_row = [&](Index row) {
    auto line = out.row(static_cast<std::size_t>(row));
    const bool vector_row = vector_rows && (half || (row >= kRing && row + kRing < h));
    // The columns the vector step may take: every one of a binned row, those inside the
    // ring of an RCD one.
    const auto first = static_cast<std::uint64_t>(half ? 0 : kRing);
    const std::uint64_t end = half ? out_w : static_cast<std::uint64_t>(w - kRing);
    for (std::uint64_t col = 0; col < out_w; ++col) {
#if defined(__x86_64__)
      while (vector_row && col >= first && col + 8 <= end && output_eight_avx2(line.data() + col * 3, step, !half))
        col += 8;
      if (col == out_w) break;
#endif
      const auto [r, c] = orientation.index(static_cast<std::uint64_t>(row), col, static_cast<std::uint64_t>(grid_w),
                                            static_cast<std::uint64_t>(grid_h));
      highlights::Rgb p;
      if (half) {
        const float* src = working.data() + (r * static_cast<std::uint64_t>(grid_w) + c) * 3;
        p = {src[0], src[1], src[2]};
      } else {
        p = working_pixel(plane, w, h, mosaic.pattern, working, static_cast<Index>(r), static_cast<Index>(c));
      }
      if (blend_on && std::any_of(p.begin(), p.end(), [&](float v) { return !(v <= clip); }))
        p = highlights::blend(p, clip);
      for (int k = 0; k < 3; ++k) {
        const float v = matrix[k][0] * p[0] + matrix[k][1] * p[1] + matrix[k][2] * p[2];
        line[col * 3 + k] = (std::isnan(v) ? v : std::clamp(v, 0.0f, ceiling[k])) * boost;
      }
    }
  };
  if (half) {
    // Upright, each binned row takes its output step at once, while it is still in cache.
    bin_half_from_mosaic(mosaic, wb, highlights, image.values(), upright ? BinnedRow(output_row) : BinnedRow());
    if (spent) spent->let_go();
  } else {
    plane = balanced(mosaic, wb, highlights);
    if (spent) spent->let_go();
    report(0.1f);
    // Upright, RCD's rows take their output step as soon as RCD is done with them.
    const RowsDone rows_done = [&](Index first, Index last) {
      for (Index row = first; row < last; ++row) output_row(row);
    };
    demosaic_raw_into(plane, w, h, mosaic.pattern, image.values(),
                      [&](int step) { report(0.1f + 0.7f * static_cast<float>(step) / 8.0f); }, true,
                      upright ? rows_done : RowsDone());
  }
  report(0.8f);
  const bool output_done = upright && (half || takes_rcd(w, h));
  if (!output_done) rows_in_parallel(0, static_cast<Index>(out_h), output_row);
  if (upright) frame.pixels = std::move(image);
  report(1.0f);
  return frame;
}

}  // namespace

RawFrame develop_raw_on_host(const raw_decode::BayerMosaic& mosaic, const WhiteBalanceFacts& wb, DevelopMode mode,
                             HighlightMode highlights, std::int32_t flip, float boost,
                             const DevelopProgress& progress) {
  return develop(mosaic, nullptr, wb, mode, highlights, flip, boost, progress);
}

RawFrame develop_raw_on_host(raw_decode::BayerMosaic&& mosaic, const WhiteBalanceFacts& wb, DevelopMode mode,
                             HighlightMode highlights, std::int32_t flip, float boost,
                             const DevelopProgress& progress) {
  return develop(mosaic, &mosaic, wb, mode, highlights, flip, boost, progress);
}

}  // namespace talvane::raw_processing
