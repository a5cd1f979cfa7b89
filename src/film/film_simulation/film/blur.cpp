#include "film_simulation/film/blur.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numeric>
#include <optional>
#include <utility>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "film_simulation/core/avx2_rows.hpp"
#include "util/assert.hpp"
#include "util/cpu_features.hpp"
#include "util/for_rows.hpp"

namespace talvane::film_simulation {

namespace {

using util::for_rows;

// Element-wise passes split the run into chunks of this many values.
constexpr std::size_t kChunk = 1 << 14;

template <class F>
void for_chunks(std::size_t n, const F& body) {
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n, kChunk), [&](const tbb::blocked_range<std::size_t>& r) {
    body(r.begin(), r.end());
  });
}

bool same_shape(const PlaneView& source, const Plane& p) {
  return p.height == source.height && p.width == source.width && p.values.size() == source.height * source.width;
}

std::size_t radius_for(float sigma, float truncate) {
  const float r = std::ceil(truncate * sigma);
  if (!(r > 0.0f)) return 0;  // negative or NaN
  if (r >= static_cast<float>(std::numeric_limits<std::uint32_t>::max())) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::size_t>(r);
}

std::vector<float> gaussian_taps_normalised(float sigma, std::size_t radius) {
  std::vector<float> k(2 * radius + 1);
  const float r = static_cast<float>(radius);
  for (std::size_t i = 0; i < k.size(); ++i) {
    const float d = (static_cast<float>(i) - r) / sigma;
    k[i] = std::exp((d * d) * -0.5f);
  }
  float sum = 0.0f;
  for (float t : k) sum += t;
  for (float& t : k) t /= sum;
  return k;
}

struct IirCoefficients {
  double b, a1, a2, a3;
};

IirCoefficients iir_coefficients(float sigma) {
  const double s = sigma;
  const double q = 0.98711 * s - 0.9633;
  const double q2 = q * q;
  const double q3 = q * q * q;
  const double b0 = 1.57825 + 2.44413 * q + 1.4281 * q2 + 0.422205 * q3;
  const double b1 = 2.44413 * q + 2.85619 * q2 + 1.26661 * q3;
  const double b2 = -(1.4281 * q2 + 1.26661 * q3);
  const double b3 = 0.422205 * q3;
  return {1.0 - (b1 + b2 + b3) / b0, b1 / b0, b2 / b0, b3 / b0};
}

// Forward then backward sweep along rows, in place; the state stays in double precision
// while every stored sample is single precision. Each task runs up to 8 rows side by
// side: their recursions are independent, with the same arithmetic as one row alone.
void recursive_rows(Plane& p, const IirCoefficients& c) {
  constexpr std::size_t kRows = 8;
  const std::size_t w = p.width, h = p.height;
  if (w == 0 || h == 0) return;
  const std::size_t groups = (h + kRows - 1) / kRows;
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, groups), [&](const tbb::blocked_range<std::size_t>& r) {
    for (std::size_t g = r.begin(); g != r.end(); ++g) {
      const std::size_t first = g * kRows;
      const std::size_t rows = std::min(kRows, h - first);
      float* line[kRows];
      double y1[kRows], y2[kRows], y3[kRows];
      for (std::size_t j = 0; j < rows; ++j) {
        line[j] = p.values.data() + (first + j) * w;
        y1[j] = y2[j] = y3[j] = line[j][0];
      }
      for (std::size_t i = 0; i < w; ++i) {
        for (std::size_t j = 0; j < rows; ++j) {
          const double y = ((c.b * line[j][i] + c.a1 * y1[j]) + c.a2 * y2[j]) + c.a3 * y3[j];
          line[j][i] = static_cast<float>(y);
          y3[j] = y2[j];
          y2[j] = y1[j];
          y1[j] = y;
        }
      }
      for (std::size_t j = 0; j < rows; ++j) y1[j] = y2[j] = y3[j] = line[j][w - 1];
      for (std::size_t i = w; i-- > 0;) {
        for (std::size_t j = 0; j < rows; ++j) {
          const double y = ((c.b * line[j][i] + c.a1 * y1[j]) + c.a2 * y2[j]) + c.a3 * y3[j];
          line[j][i] = static_cast<float>(y);
          y3[j] = y2[j];
          y2[j] = y1[j];
          y1[j] = y;
        }
      }
    }
  });
}

// N adjacent columns from x0 down and up with the line filter's arithmetic per column.
// Without `add_into` the backward result is stored in place; with it the forward result
// stays in `p` and the backward result, times `weight`, is added to `add_into`. N is
// fixed, so the columns run side by side in vector registers.
template <std::size_t N>
void recursive_column_block(Plane& p, const IirCoefficients& c, const PlaneTarget* add_into, float weight,
                            std::size_t x0) {
  const std::size_t w = p.width, h = p.height;
  const double b = c.b, a1 = c.a1, a2 = c.a2, a3 = c.a3;
  double y1[N], y2[N], y3[N];
  float* base = p.values.data() + x0;
  for (std::size_t j = 0; j < N; ++j) y1[j] = y2[j] = y3[j] = base[j];
  for (std::size_t i = 0; i < h; ++i) {
    float* row = base + i * w;
    for (std::size_t j = 0; j < N; ++j) {
      const double y = ((b * row[j] + a1 * y1[j]) + a2 * y2[j]) + a3 * y3[j];
      row[j] = static_cast<float>(y);
      y3[j] = y2[j];
      y2[j] = y1[j];
      y1[j] = y;
    }
  }
  const float* last = base + (h - 1) * w;
  for (std::size_t j = 0; j < N; ++j) y1[j] = y2[j] = y3[j] = last[j];
  for (std::size_t i = h; i-- > 0;) {
    float* row = base + i * w;
    double y[N];
    for (std::size_t j = 0; j < N; ++j) {
      y[j] = ((b * row[j] + a1 * y1[j]) + a2 * y2[j]) + a3 * y3[j];
      y3[j] = y2[j];
      y2[j] = y1[j];
      y1[j] = y[j];
    }
    if (add_into != nullptr) {
      float* sum = &add_into->at(i, x0);
      const std::ptrdiff_t step = add_into->column_stride;
      for (std::size_t j = 0; j < N; ++j)
        sum[static_cast<std::ptrdiff_t>(j) * step] += static_cast<float>(y[j]) * weight;
    } else {
      for (std::size_t j = 0; j < N; ++j) row[j] = static_cast<float>(y[j]);
    }
  }
}

// The column sweeps, 16 adjacent columns per task (the last few one by one).
void recursive_columns(Plane& p, const IirCoefficients& c, const PlaneTarget* add_into, float weight) {
  constexpr std::size_t kBlock = 16;
  const std::size_t w = p.width, h = p.height;
  if (h == 0 || w == 0) return;
  const std::size_t blocks = (w + kBlock - 1) / kBlock;
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, blocks), [&](const tbb::blocked_range<std::size_t>& r) {
    for (std::size_t blk = r.begin(); blk != r.end(); ++blk) {
      const std::size_t x0 = blk * kBlock;
      if (w - x0 >= kBlock) {
        recursive_column_block<kBlock>(p, c, add_into, weight, x0);
      } else {
        for (std::size_t x = x0; x < w; ++x) recursive_column_block<1>(p, c, add_into, weight, x);
      }
    }
  });
}

// The same filter in single precision, for the sigmas whose feedback gain (1 / b) keeps
// its rounding well below the values' own resolution. With a1 = 1 - b - a2 - a3 a step is
// y1 + ((b (x - y1) + a3 (y3 - y1)) + a2 (y2 - y1)): the rounding falls on differences,
// which are small where the line is smooth, and a constant line stays exactly constant.
// The operations run in that order, with no fused ones, in the vector paths and the
// scalar one alike, so the result does not depend on the processor either.
struct IirCoefficientsF32 {
  float b, a2, a3;
};

IirCoefficientsF32 single_precision(const IirCoefficients& c) {
  return {static_cast<float>(c.b), static_cast<float>(c.a2), static_cast<float>(c.a3)};
}

struct IirState {
  float y1, y2, y3;
  float step(const IirCoefficientsF32& c, float x) {
    const float y = y1 + ((c.b * (x - y1) + c.a3 * (y3 - y1)) + c.a2 * (y2 - y1));
    y3 = y2;
    y2 = y1;
    y1 = y;
    return y;
  }
};

// Rows run this many side by side, through transposed tiles.
constexpr std::size_t kF32Lines = 32;

void recursive_row_f32(float* line, std::size_t w, const IirCoefficientsF32& c) {
  IirState s{line[0], line[0], line[0]};
  for (std::size_t i = 0; i < w; ++i) line[i] = s.step(c, line[i]);
  s = {line[w - 1], line[w - 1], line[w - 1]};
  for (std::size_t i = w; i-- > 0;) line[i] = s.step(c, line[i]);
}

#if defined(__x86_64__)
using namespace avx2;

struct VecState {
  __m256 y1, y2, y3;
};

TALVANE_AVX2 __m256 vec_step(VecState& s, __m256 x, __m256 b, __m256 a2, __m256 a3) {
  const __m256 y = _mm256_add_ps(
      s.y1, _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(b, _mm256_sub_ps(x, s.y1)),
                                        _mm256_mul_ps(a3, _mm256_sub_ps(s.y3, s.y1))),
                          _mm256_mul_ps(a2, _mm256_sub_ps(s.y2, s.y1))));
  s.y3 = s.y2;
  s.y2 = s.y1;
  s.y1 = y;
  return y;
}

// Eight rows of eight values become eight columns of eight, and back.
TALVANE_AVX2 void transpose8_avx2(__m256 r[8]) {
  const __m256 t0 = _mm256_unpacklo_ps(r[0], r[1]), t1 = _mm256_unpackhi_ps(r[0], r[1]);
  const __m256 t2 = _mm256_unpacklo_ps(r[2], r[3]), t3 = _mm256_unpackhi_ps(r[2], r[3]);
  const __m256 t4 = _mm256_unpacklo_ps(r[4], r[5]), t5 = _mm256_unpackhi_ps(r[4], r[5]);
  const __m256 t6 = _mm256_unpacklo_ps(r[6], r[7]), t7 = _mm256_unpackhi_ps(r[6], r[7]);
  const __m256 u0 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
  const __m256 u1 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
  const __m256 u2 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
  const __m256 u3 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
  const __m256 u4 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(1, 0, 1, 0));
  const __m256 u5 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(3, 2, 3, 2));
  const __m256 u6 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(1, 0, 1, 0));
  const __m256 u7 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(3, 2, 3, 2));
  r[0] = _mm256_permute2f128_ps(u0, u4, 0x20);
  r[1] = _mm256_permute2f128_ps(u1, u5, 0x20);
  r[2] = _mm256_permute2f128_ps(u2, u6, 0x20);
  r[3] = _mm256_permute2f128_ps(u3, u7, 0x20);
  r[4] = _mm256_permute2f128_ps(u0, u4, 0x31);
  r[5] = _mm256_permute2f128_ps(u1, u5, 0x31);
  r[6] = _mm256_permute2f128_ps(u2, u6, 0x31);
  r[7] = _mm256_permute2f128_ps(u3, u7, 0x31);
}

// 8 G rows (32 by default) from `first` on, forward then backward, in place: each tile of
// 8 rows x 8 columns is transposed so that a vector holds one column of 8 rows, and the G
// groups of 8 rows step together. The columns past the last whole tile go one row at a time.
template <std::size_t G = kF32Lines / 8>
TALVANE_AVX2 void recursive_rows_block_avx2(Plane& p, const IirCoefficientsF32& c, std::size_t first) {
  const std::size_t w = p.width;
  float* base = p.values.data() + first * w;
  const __m256 b = _mm256_set1_ps(c.b), a2 = _mm256_set1_ps(c.a2), a3 = _mm256_set1_ps(c.a3);
  const std::size_t whole = w / 8 * 8;
  VecState s[G];
  for (std::size_t g = 0; g < G; ++g) {
    const float* r = base + g * 8 * w;
    s[g].y1 = s[g].y2 = s[g].y3 =
        _mm256_setr_ps(r[0], r[w], r[2 * w], r[3 * w], r[4 * w], r[5 * w], r[6 * w], r[7 * w]);
  }
  for (std::size_t x0 = 0; x0 < whole; x0 += 8) {
    __m256 t[G][8];
    for (std::size_t g = 0; g < G; ++g) {
      for (std::size_t k = 0; k < 8; ++k) t[g][k] = _mm256_loadu_ps(base + (g * 8 + k) * w + x0);
      transpose8_avx2(t[g]);
    }
    for (std::size_t k = 0; k < 8; ++k)
      for (std::size_t g = 0; g < G; ++g) t[g][k] = vec_step(s[g], t[g][k], b, a2, a3);
    for (std::size_t g = 0; g < G; ++g) {
      transpose8_avx2(t[g]);
      for (std::size_t k = 0; k < 8; ++k) _mm256_storeu_ps(base + (g * 8 + k) * w + x0, t[g][k]);
    }
  }
  // The rest of each row forward and back to the last whole tile, then the tiles back
  // from the states the rest left.
  for (std::size_t g = 0; g < G; ++g) {
    alignas(32) float y1[8], y2[8], y3[8];
    _mm256_store_ps(y1, s[g].y1);
    _mm256_store_ps(y2, s[g].y2);
    _mm256_store_ps(y3, s[g].y3);
    for (std::size_t j = 0; j < 8; ++j) {
      float* line = base + (g * 8 + j) * w;
      IirState one{y1[j], y2[j], y3[j]};
      for (std::size_t i = whole; i < w; ++i) line[i] = one.step(c, line[i]);
      one = {line[w - 1], line[w - 1], line[w - 1]};
      for (std::size_t i = w; i-- > whole;) line[i] = one.step(c, line[i]);
      y1[j] = one.y1;
      y2[j] = one.y2;
      y3[j] = one.y3;
    }
    s[g] = {_mm256_load_ps(y1), _mm256_load_ps(y2), _mm256_load_ps(y3)};
  }
  for (std::size_t x0 = whole; x0 > 0;) {
    x0 -= 8;
    __m256 t[G][8];
    for (std::size_t g = 0; g < G; ++g) {
      for (std::size_t k = 0; k < 8; ++k) t[g][k] = _mm256_loadu_ps(base + (g * 8 + k) * w + x0);
      transpose8_avx2(t[g]);
    }
    for (std::size_t k = 8; k-- > 0;)
      for (std::size_t g = 0; g < G; ++g) t[g][k] = vec_step(s[g], t[g][k], b, a2, a3);
    for (std::size_t g = 0; g < G; ++g) {
      transpose8_avx2(t[g]);
      for (std::size_t k = 0; k < 8; ++k) _mm256_storeu_ps(base + (g * 8 + k) * w + x0, t[g][k]);
    }
  }
}

// The columns of a strip walk down and up the plane row by row, so that every step reads
// one contiguous run of each row: the states of all the strip's columns sit side by side.
constexpr std::size_t kColumnStrip = 256;

// The columns x0 .. x0 + 8 nv, in nv vectors, as the scalar strip does per column:
// without `add_into` in place, with it the backward result times `weight` added there.
TALVANE_AVX2 void recursive_columns_avx2(Plane& p, const IirCoefficientsF32& c, const PlaneTarget* add_into,
                                         float weight, std::size_t x0, std::size_t nv) {
  const std::size_t w = p.width, h = p.height;
  const __m256 b = _mm256_set1_ps(c.b), a2 = _mm256_set1_ps(c.a2), a3 = _mm256_set1_ps(c.a3);
  float* base = p.values.data() + x0;
  VecState s[kColumnStrip / 8];
  for (std::size_t k = 0; k < nv; ++k) s[k].y1 = s[k].y2 = s[k].y3 = _mm256_loadu_ps(base + 8 * k);
  for (std::size_t i = 0; i < h; ++i) {
    float* row = base + i * w;
    for (std::size_t k = 0; k < nv; ++k)
      _mm256_storeu_ps(row + 8 * k, vec_step(s[k], _mm256_loadu_ps(row + 8 * k), b, a2, a3));
  }
  const float* last = base + (h - 1) * w;
  for (std::size_t k = 0; k < nv; ++k) s[k].y1 = s[k].y2 = s[k].y3 = _mm256_loadu_ps(last + 8 * k);
  const __m256 wv = _mm256_set1_ps(weight);
  for (std::size_t i = h; i-- > 0;) {
    float* row = base + i * w;
    if (add_into == nullptr) {
      for (std::size_t k = 0; k < nv; ++k)
        _mm256_storeu_ps(row + 8 * k, vec_step(s[k], _mm256_loadu_ps(row + 8 * k), b, a2, a3));
      continue;
    }
    float* sum = &add_into->at(i, x0);
    const std::ptrdiff_t step = add_into->column_stride;
    for (std::size_t k = 0; k < nv; ++k) {
      const __m256 y = _mm256_mul_ps(vec_step(s[k], _mm256_loadu_ps(row + 8 * k), b, a2, a3), wv);
      if (step == 1) {
        _mm256_storeu_ps(sum + 8 * k, _mm256_add_ps(_mm256_loadu_ps(sum + 8 * k), y));
      } else {
        alignas(32) float v[8];
        _mm256_store_ps(v, y);
        float* at = sum + static_cast<std::ptrdiff_t>(8 * k) * step;
        for (std::size_t j = 0; j < 8; ++j) at[static_cast<std::ptrdiff_t>(j) * step] += v[j];
      }
    }
  }
}

// Outputs first .. end of a windowed pass along a contiguous row, eight at a time: each
// output is its products source[x - radius + i] x k[i] added in tap order from zero, as
// the scalar pass adds them.
TALVANE_AVX2 void convolve_span_avx2(const float* row, const std::vector<float>& k, std::size_t radius,
                                     std::size_t first, std::size_t end, float* dst) {
  const std::size_t taps = k.size();
  std::size_t x = first;
  for (; x + 8 <= end; x += 8) {
    const float* at = row + x - radius;
    __m256 sum = _mm256_setzero_ps();
    for (std::size_t i = 0; i < taps; ++i)
      sum = _mm256_add_ps(sum, _mm256_mul_ps(_mm256_loadu_ps(at + i), _mm256_set1_ps(k[i])));
    _mm256_storeu_ps(dst + x, sum);
  }
  for (; x < end; ++x) {
    float sum = 0.0f;
    for (std::size_t i = 0; i < taps; ++i) sum += row[x - radius + i] * k[i];
    dst[x] = sum;
  }
}

// One output row of the vertical windowed pass into the contiguous `sums` (cleared first
// when `clear`, else added to): for every tap in order, factors[i] x sources[i][x].
TALVANE_AVX2 void convolve_column_sums_avx2(const float* const* sources, const float* factors, std::size_t taps,
                                            std::size_t w, bool clear, float* sums) {
  std::size_t x = 0;
  for (; x + 8 <= w; x += 8) {
    __m256 sum = clear ? _mm256_setzero_ps() : _mm256_loadu_ps(sums + x);
    for (std::size_t i = 0; i < taps; ++i)
      sum = _mm256_add_ps(sum, _mm256_mul_ps(_mm256_set1_ps(factors[i]), _mm256_loadu_ps(sources[i] + x)));
    _mm256_storeu_ps(sums + x, sum);
  }
  for (; x < w; ++x) {
    float sum = clear ? 0.0f : sums[x];
    for (std::size_t i = 0; i < taps; ++i) sum += factors[i] * sources[i][x];
    sums[x] = sum;
  }
}
#endif

// The columns x0 .. x0 + n (n at most kColumnStrip) down and up in single precision.
void recursive_columns_scalar(Plane& p, const IirCoefficientsF32& c, const PlaneTarget* add_into, float weight,
                              std::size_t x0, std::size_t n) {
  const std::size_t w = p.width, h = p.height;
  float* base = p.values.data() + x0;
  IirState s[kColumnStrip];
  for (std::size_t j = 0; j < n; ++j) s[j] = {base[j], base[j], base[j]};
  for (std::size_t i = 0; i < h; ++i) {
    float* row = base + i * w;
    for (std::size_t j = 0; j < n; ++j) row[j] = s[j].step(c, row[j]);
  }
  const float* last = base + (h - 1) * w;
  for (std::size_t j = 0; j < n; ++j) s[j] = {last[j], last[j], last[j]};
  for (std::size_t i = h; i-- > 0;) {
    float* row = base + i * w;
    if (add_into == nullptr) {
      for (std::size_t j = 0; j < n; ++j) row[j] = s[j].step(c, row[j]);
      continue;
    }
    float* sum = &add_into->at(i, x0);
    const std::ptrdiff_t stride = add_into->column_stride;
    for (std::size_t j = 0; j < n; ++j) sum[static_cast<std::ptrdiff_t>(j) * stride] += s[j].step(c, row[j]) * weight;
  }
}

void recursive_rows_f32(Plane& p, const IirCoefficientsF32& c) {
  const std::size_t w = p.width, h = p.height;
  if (w == 0 || h == 0) return;
  const bool vector = has_avx2() && w >= 8;
  const std::size_t blocks = vector ? h / kF32Lines : 0;
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, blocks + (h - blocks * kF32Lines)),
                    [&](const tbb::blocked_range<std::size_t>& r) {
                      for (std::size_t t = r.begin(); t != r.end(); ++t) {
#if defined(__x86_64__)
                        if (t < blocks) {
                          recursive_rows_block_avx2(p, c, t * kF32Lines);
                          continue;
                        }
#endif
                        recursive_row_f32(p.values.data() + (blocks * kF32Lines + (t - blocks)) * w, w, c);
                      }
                    });
}

// Rows first .. first + count of `p` as recursive_rows_f32 leaves them, on the calling
// thread: 32 rows at a time, then 8, then one by one (each row's values do not depend on
// the rows beside it).
void recursive_rows_f32_range(Plane& p, const IirCoefficientsF32& c, std::size_t first, std::size_t count) {
  const std::size_t w = p.width, end = first + count;
  std::size_t y = first;
#if defined(__x86_64__)
  if (has_avx2() && w >= 8) {
    for (; y + kF32Lines <= end; y += kF32Lines) recursive_rows_block_avx2(p, c, y);
    for (; y + 8 <= end; y += 8) recursive_rows_block_avx2<1>(p, c, y);
  }
#endif
  for (; y < end; ++y) recursive_row_f32(p.values.data() + y * w, w, c);
}

// Strips of kColumnStrip columns, each with its whole groups of 8 in vectors when the
// processor has AVX2 and the rest one by one.
void recursive_columns_f32(Plane& p, const IirCoefficientsF32& c, const PlaneTarget* add_into, float weight) {
  const std::size_t w = p.width, h = p.height;
  if (w == 0 || h == 0) return;
  [[maybe_unused]] const bool vector = has_avx2();
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, (w + kColumnStrip - 1) / kColumnStrip),
                    [&](const tbb::blocked_range<std::size_t>& r) {
                      for (std::size_t t = r.begin(); t != r.end(); ++t) {
                        const std::size_t x0 = t * kColumnStrip;
                        const std::size_t n = std::min(kColumnStrip, w - x0);
                        std::size_t done = 0;
#if defined(__x86_64__)
                        if (vector && n >= 8) {
                          done = n / 8 * 8;
                          recursive_columns_avx2(p, c, add_into, weight, x0, n / 8);
                        }
#endif
                        if (done < n) recursive_columns_scalar(p, c, add_into, weight, x0 + done, n - done);
                      }
                    });
}

// Sigmas up to this many pixels take the single-precision filter (every term of a rung
// plan does): its feedback gain 1 / b stays below about 400, and its results within about
// 1e-5 of the values' range of the double-precision ones.
constexpr float kSinglePrecisionUpTo = 8.0f;

// The recursive blur of `p`: the rows in place, then the columns in place or, with
// `add_into`, added times `weight` there.
void recursive_blur(Plane& p, float sigma, const PlaneTarget* add_into, float weight) {
  const IirCoefficients c = iir_coefficients(sigma);
  if (sigma <= kSinglePrecisionUpTo) {
    const IirCoefficientsF32 f = single_precision(c);
    recursive_rows_f32(p, f);
    recursive_columns_f32(p, f, add_into, weight);
    return;
  }
  recursive_rows(p, c);
  recursive_columns(p, c, add_into, weight);
}

void copy_plane(const PlaneView& source, Plane& out) {
  for_rows(source.height, [&](std::size_t y) {
    float* dst = out.values.data() + y * out.width;
    for (std::size_t x = 0; x < source.width; ++x) dst[x] = source.at(y, x);
  });
}

// Row y of the horizontal windowed pass: sample x is the sum over the taps of
// source[x - r + i] x k[i], added in tap order from zero. The interior goes tap by tap
// over the whole span (the same order per sample); the ends read through reflect().
void convolve_row(const PlaneView& source, std::size_t y, const std::vector<float>& k, std::size_t radius,
                  float* dst) {
  const std::size_t n = source.width;
  const auto ni = static_cast<std::int32_t>(n);
  const auto ri = static_cast<std::int32_t>(radius);
  const auto at_reflected = [&](std::size_t x) {
    float sum = 0.0f;
    for (std::int32_t i = 0; i <= 2 * ri; ++i)
      sum += source.at(y, static_cast<std::size_t>(reflect(static_cast<std::int32_t>(x) - ri + i, ni))) *
             k[static_cast<std::size_t>(i)];
    return sum;
  };
  if (2 * radius >= n) {
    for (std::size_t x = 0; x < n; ++x) dst[x] = at_reflected(x);
    return;
  }
  const std::size_t first = radius, end = n - radius;
  const float* row = source.data + static_cast<std::ptrdiff_t>(y) * source.row_stride;
#if defined(__x86_64__)
  if (has_avx2()) {
    // A channel of a frame is read into a contiguous row first.
    thread_local std::vector<float> gathered;
    if (source.column_stride != 1) {
      gathered.resize(n);
      for (std::size_t x = 0; x < n; ++x) gathered[x] = row[static_cast<std::ptrdiff_t>(x) * source.column_stride];
      row = gathered.data();
    }
    convolve_span_avx2(row, k, radius, first, end, dst);
    for (std::size_t x = 0; x < first; ++x) dst[x] = at_reflected(x);
    for (std::size_t x = end; x < n; ++x) dst[x] = at_reflected(x);
    return;
  }
#endif
  std::fill(dst + first, dst + end, 0.0f);
  for (std::size_t i = 0; i < k.size(); ++i) {
    const float ki = k[i];
    if (source.column_stride == 1) {
      for (std::size_t x = first; x < end; ++x) dst[x] += row[x - radius + i] * ki;
    } else {
      for (std::size_t x = first; x < end; ++x) dst[x] += source.at(y, x - radius + i) * ki;
    }
  }
  for (std::size_t x = 0; x < first; ++x) dst[x] = at_reflected(x);
  for (std::size_t x = end; x < n; ++x) dst[x] = at_reflected(x);
}

void convolve_rows(const PlaneView& source, Plane& temp, const std::vector<float>& k, std::size_t radius) {
  for_rows(source.height, [&](std::size_t y) { convolve_row(source, y, k, radius, temp.values.data() + y * temp.width); });
}

// Output row y from the horizontal result: for every tap in order, row reflect(y + i - r)
// times the tap factor is added. Without `weight` the row is cleared first and the factor
// is k[i]; with it the row keeps its sum and the factor is weight x k[i].
void convolve_columns(const Plane& temp, const PlaneTarget& out, const std::vector<float>& k, std::size_t radius,
                      const float* weight) {
  const std::size_t w = temp.width;
  const auto rows = static_cast<std::int32_t>(temp.height);
  const auto ri = static_cast<std::int32_t>(radius);
  const std::ptrdiff_t step = out.column_stride;
#if defined(__x86_64__)
  if (has_avx2()) {
    for_rows(temp.height, [&](std::size_t y) {
      thread_local std::vector<const float*> sources;
      thread_local std::vector<float> factors;
      thread_local std::vector<float> gathered;
      sources.resize(k.size());
      factors.resize(k.size());
      for (std::int32_t i = 0; i <= 2 * ri; ++i) {
        const auto src_row = static_cast<std::size_t>(reflect(static_cast<std::int32_t>(y) + i - ri, rows));
        sources[static_cast<std::size_t>(i)] = temp.values.data() + src_row * w;
        const float ki = k[static_cast<std::size_t>(i)];
        factors[static_cast<std::size_t>(i)] = weight == nullptr ? ki : *weight * ki;
      }
      float* dst = &out.at(y, 0);
      float* sums = dst;
      if (step != 1) {
        gathered.resize(w);
        sums = gathered.data();
        if (weight != nullptr)
          for (std::size_t x = 0; x < w; ++x) sums[x] = dst[static_cast<std::ptrdiff_t>(x) * step];
      }
      convolve_column_sums_avx2(sources.data(), factors.data(), k.size(), w, weight == nullptr, sums);
      if (step != 1)
        for (std::size_t x = 0; x < w; ++x) dst[static_cast<std::ptrdiff_t>(x) * step] = sums[x];
    });
    return;
  }
#endif
  for_rows(temp.height, [&](std::size_t y) {
    float* dst = &out.at(y, 0);
    if (weight == nullptr)
      for (std::size_t x = 0; x < w; ++x) dst[static_cast<std::ptrdiff_t>(x) * step] = 0.0f;
    for (std::int32_t i = 0; i <= 2 * ri; ++i) {
      const auto src_row = static_cast<std::size_t>(reflect(static_cast<std::int32_t>(y) + i - ri, rows));
      const float* src = temp.values.data() + src_row * w;
      const float ki = k[static_cast<std::size_t>(i)];
      const float factor = weight == nullptr ? ki : *weight * ki;
      if (step == 1)
        for (std::size_t x = 0; x < w; ++x) dst[x] += factor * src[x];
      else
        for (std::size_t x = 0; x < w; ++x) dst[static_cast<std::ptrdiff_t>(x) * step] += factor * src[x];
    }
  });
}

std::uint64_t saturating_u64(float x) {
  if (!(x > 0.0f)) return 0;  // negative or NaN
  if (x >= 18446744073709551616.0f) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(x);
}

}  // namespace

std::int32_t total_order_key(float f) {
  auto bits = std::bit_cast<std::int32_t>(f);
  bits ^= static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 31) >> 1);
  return bits;
}

Plane zero_plane(std::size_t height, std::size_t width) {
  return Plane{height, width, zero_values(height * width)};
}

std::int32_t reflect(std::int32_t position, std::int32_t length) {
  const std::int32_t period = 2 * length;
  std::int32_t j = position % period;
  if (j < 0) j += period;
  if (j >= length) j = period - 1 - j;
  return j;
}

std::array<double, 4> recursive_gaussian_coefficients(float sigma) {
  const IirCoefficients c = iir_coefficients(sigma);
  return {c.b, c.a1, c.a2, c.a3};
}

void blur_into(const PlaneView& source, Plane& temp, Plane& out, float sigma, float truncate) {
  if (!same_shape(source, temp)) fatal("Temp buffer size mismatch");
  if (!same_shape(source, out)) fatal("Output buffer size mismatch");
  if (source.height == 0 || source.width == 0) return;

  if (sigma <= 0.0f) {
    copy_plane(source, out);
    return;
  }
  if (sigma >= RECURSIVE_BLUR_FROM) {
    copy_plane(source, out);
    recursive_blur(out, sigma, nullptr, 0.0f);
    return;
  }
  blur_windowed_into(source, temp, PlaneTarget::of(out), sigma, truncate);
}

void blur_windowed_into(const PlaneView& source, Plane& temp, const PlaneTarget& out, float sigma, float truncate) {
  if (!same_shape(source, temp)) fatal("Temp buffer size mismatch");
  TALVANE_ASSERT(out.height == source.height && out.width == source.width && sigma > 0.0f &&
                     sigma < RECURSIVE_BLUR_FROM,
                 "a windowed blur writes a target of the source's shape");
  if (source.height == 0 || source.width == 0) return;
  const std::size_t radius = radius_for(sigma, truncate);
  const std::vector<float> k = gaussian_taps_normalised(sigma, radius);
  convolve_rows(source, temp, k, radius);
  convolve_columns(temp, out, k, radius, nullptr);
}

namespace {

// out += weight x source, value by value.
void add_weighted(const PlaneView& source, const PlaneTarget& out, float weight) {
  for_rows(source.height, [&](std::size_t y) {
    for (std::size_t x = 0; x < source.width; ++x) out.at(y, x) += weight * source.at(y, x);
  });
}

// out += weight x the recursive blur of `p`, which the rows pass leaves blurred.
void recursive_accumulate(Plane& p, const PlaneTarget& out, float sigma, float weight) {
  recursive_blur(p, sigma, &out, weight);
}

// out += weight x the windowed blur of `source`; `temp` holds the rows pass.
void windowed_accumulate(const PlaneView& source, Plane& temp, const PlaneTarget& out, float sigma, float weight) {
  const std::size_t radius = radius_for(sigma, 4.0f);
  const std::vector<float> k = gaussian_taps_normalised(sigma, radius);
  convolve_rows(source, temp, k, radius);
  convolve_columns(temp, out, k, radius, &weight);
}

// The box-mean grids of the plan's coarse rungs, levels[k - 1] for rung k.
std::vector<Plane> rung_levels(const Plane& source, const RungPlan& plan) {
  std::vector<Plane> levels;
  if (plan.rungs.size() < 2) return levels;
  levels.push_back(box_decimate(source, plan.rungs[1].relative_factor));
  for (std::size_t k = 2; k < plan.rungs.size(); ++k)
    levels.push_back(box_decimate(levels.back(), plan.rungs[k].relative_factor));
  return levels;
}

void upsample_into(const Plane& coarse, const PlaneTarget& fine, std::uint64_t factor, const Plane* base,
                   float weight);

// The coarse rungs' terms, each rung blurred on its level and added up from the coarsest
// towards the first coarse grid; the plan has at least one coarse rung.
Plane coarse_sum(const RungPlan& plan, const std::vector<Plane>& levels) {
  std::vector<Plane> sums;  // sums[k - 1] accumulates rung k
  for (std::size_t k = 1; k < plan.rungs.size(); ++k) {
    const Plane& level = levels[k - 1];
    Plane sum = zero_plane(level.height, level.width);
    // A term takes either the windowed or the recursive scratch, so one plane serves both.
    Plane scratch = zero_plane(level.height, level.width);
    for (const GaussianTerm& t : plan.rungs[k].terms)
      blur_accumulate(PlaneView::of(level), scratch, scratch, sum, t.sigma, t.weight);
    sums.push_back(std::move(sum));
  }
  while (sums.size() > 1) {
    const std::size_t k = sums.size();
    const Plane coarse = std::move(sums.back());
    sums.pop_back();
    upsample_accumulate(coarse, sums.back(), plan.rungs[k].relative_factor);
  }
  return std::move(sums.front());
}

// out += the coarse rungs' terms; with `base`, out = (0 + weight x base) + those terms.
void add_coarse_rungs(const RungPlan& plan, const std::vector<Plane>& levels, const PlaneTarget& out,
                      const Plane* base = nullptr, float weight = 0.0f) {
  if (plan.rungs.size() < 2) {
    if (base != nullptr)
      for_rows(out.height, [&](std::size_t y) {
        const float* from = base->values.data() + y * base->width;
        for (std::size_t x = 0; x < out.width; ++x) out.at(y, x) = 0.0f + from[x] * weight;
      });
    return;
  }
  upsample_into(coarse_sum(plan, levels), out, plan.rungs[1].relative_factor, base, weight);
}

}  // namespace

void blur_accumulate(const PlaneView& source, Plane& window_temp, Plane& recursive_temp, Plane& out, float sigma,
                     float weight) {
  TALVANE_ASSERT(same_shape(source, window_temp) && same_shape(source, recursive_temp) && same_shape(source, out),
                 "a blur's scratch and output planes have the source's shape");
  if (source.height == 0 || source.width == 0) return;

  const PlaneTarget target = PlaneTarget::of(out);
  if (sigma <= 0.0f) {
    add_weighted(source, target, weight);
    return;
  }
  if (sigma >= 3.0f) {
    copy_plane(source, recursive_temp);
    recursive_accumulate(recursive_temp, target, sigma, weight);
    return;
  }
  windowed_accumulate(source, window_temp, target, sigma, weight);
}

void add_scaled(std::span<const float> source, std::span<float> out, float weight) {
  TALVANE_ASSERT(source.size() == out.size(), "an element-wise pass reads and writes runs of one length");
  for_chunks(out.size(), [&](std::size_t first, std::size_t end) {
    for (std::size_t i = first; i < end; ++i) out[i] += weight * source[i];
  });
}

void mix_into(std::span<const float> source, std::span<float> out, float p) {
  TALVANE_ASSERT(source.size() == out.size(), "an element-wise pass reads and writes runs of one length");
  const float q = 1.0f - p;
  for_chunks(out.size(), [&](std::size_t first, std::size_t end) {
    for (std::size_t i = first; i < end; ++i) out[i] = source[i] * p + out[i] * q;
  });
}

void add_then_scale(std::span<const float> source, std::span<float> out, float f, float g) {
  TALVANE_ASSERT(source.size() == out.size(), "an element-wise pass reads and writes runs of one length");
  for_chunks(out.size(), [&](std::size_t first, std::size_t end) {
    for (std::size_t i = first; i < end; ++i) out[i] = (out[i] + source[i] * f) * g;
  });
}

void exp10_in_place(std::span<float> values) {
  for_chunks(values.size(), [&](std::size_t first, std::size_t end) {
    for (std::size_t i = first; i < end; ++i) values[i] = std::pow(10.0f, values[i]);
  });
}

void log10_in_place(std::span<float> values) {
  for_chunks(values.size(), [&](std::size_t first, std::size_t end) {
    for (std::size_t i = first; i < end; ++i) values[i] = std::log10(std::fmax(values[i], 0.0f) + 1e-10f);
  });
}

void mix_into_channel(const Plane& source, HostFrame& frame, std::size_t c, float p) {
  TALVANE_ASSERT(source.height == frame.height() && source.width == frame.width() && c < 3,
                 "a channel mix reads a plane of the frame's size");
  const float q = 1.0f - p;
  for_rows(frame.height(), [&](std::size_t y) {
    const float* src = source.values.data() + y * source.width;
    float* dst = frame.row(y).data() + c;
    for (std::size_t x = 0; x < source.width; ++x) dst[3 * x] = src[x] * p + dst[3 * x] * q;
  });
}

void add_then_scale_channel(const Plane& source, HostFrame& frame, std::size_t c, float f, float g) {
  TALVANE_ASSERT(source.height == frame.height() && source.width == frame.width() && c < 3,
                 "a channel mix reads a plane of the frame's size");
  for_rows(frame.height(), [&](std::size_t y) {
    const float* src = source.values.data() + y * source.width;
    float* dst = frame.row(y).data() + c;
    for (std::size_t x = 0; x < source.width; ++x) dst[3 * x] = (dst[3 * x] + src[x] * f) * g;
  });
}

RungLadder::Place RungLadder::place(float s) {
  if (s < 8.0f) return {0, s};
  TALVANE_ASSERT(!factors_.empty(), "rung 0 always exists");
  const std::uint64_t f = factors_.back().second;
  const std::uint64_t h = saturating_u64(s / 3.0f) / f;
  if (h >= 2) {
    variances_.push_back(static_cast<float>(f * f) * static_cast<float>(h * h) * 0.25f + variances_.back());
    factors_.push_back({h, f * h});
  }
  TALVANE_ASSERT(variances_.size() == factors_.size(), "a variance per rung");
  const float residual = std::sqrt(std::fmax(s * s - variances_.back(), 0.0f)) /
                         static_cast<float>(factors_.back().second);
  return {factors_.size() - 1, residual};
}

RungPlan plan_rungs(std::span<const GaussianTerm> terms) {
  return plan_rungs_of(terms, [](const GaussianTerm& t) { return t.weight == 0.0f; });
}

std::uint32_t rung_grid(std::span<const GaussianTerm> terms) {
  const RungPlan plan = plan_rungs(terms);
  TALVANE_ASSERT(!plan.rungs.empty(), "rung 0 exists");
  return static_cast<std::uint32_t>(
      std::min<std::uint64_t>(plan.rungs.back().cumulative_factor, std::numeric_limits<std::uint32_t>::max()));
}

namespace {

std::size_t box_count(std::size_t n, std::uint64_t factor) {
  return static_cast<std::size_t>(n / factor + (n % factor != 0 ? 1 : 0));
}

// A source row added into its box row's sums, left to right: within every box the samples
// are added in that order.
void add_row_to_boxes(const float* src, std::size_t w, std::uint64_t factor, float* sums, std::size_t boxes) {
  std::size_t x = 0;
  for (std::size_t ox = 0; ox < boxes; ++ox) {
    const std::size_t end = w - x <= factor ? w : static_cast<std::size_t>(x + factor);
    float sum = sums[ox];
    for (; x < end; ++x) sum += src[x];
    sums[ox] = sum;
  }
}

// A box row's sums of `rows` source rows become their means.
void finish_box_row(float* sums, std::size_t boxes, std::size_t w, std::size_t rows, std::uint64_t factor) {
  for (std::size_t ox = 0; ox < boxes; ++ox) {
    const std::size_t x0 = static_cast<std::size_t>(ox * factor);
    const std::size_t cols = static_cast<std::size_t>(std::min<std::uint64_t>(factor, w - x0));
    sums[ox] /= static_cast<float>(rows * cols);
  }
}

}  // namespace

Plane box_decimate(const Plane& plane, std::uint64_t factor) {
  TALVANE_ASSERT(factor > 0, "a decimation factor is at least 1");
  const std::size_t h = plane.height, w = plane.width;
  Plane out = zero_plane(box_count(h, factor), box_count(w, factor));
  for_rows(out.height, [&](std::size_t oy) {
    float* sums = out.values.data() + oy * out.width;
    const std::size_t y0 = static_cast<std::size_t>(oy * factor);
    const std::size_t rows = static_cast<std::size_t>(std::min<std::uint64_t>(factor, h - y0));
    // Row by row, each row left to right.
    for (std::size_t y = y0; y < y0 + rows; ++y) add_row_to_boxes(plane.values.data() + y * w, w, factor, sums, out.width);
    finish_box_row(sums, out.width, w, rows, factor);
  });
  return out;
}

void upsample_accumulate(const Plane& coarse, Plane& fine, std::uint64_t factor) {
  upsample_accumulate(coarse, PlaneTarget::of(fine), factor);
}

namespace {

// Where a fine sample reads a coarse grid whose samples sit at the centres of the boxes
// that box_decimate(., factor) averaged: the two neighbours and the second one's share.
struct Tap {
  std::size_t i0, i1;
  float t;
};

Tap upsample_tap(std::size_t i, std::size_t n, std::uint64_t factor) {
  const float inv = 1.0f / static_cast<float>(factor);
  const float off = static_cast<float>(factor - 1) / 2.0f;
  const float fi = std::clamp((static_cast<float>(i) - off) * inv, 0.0f, static_cast<float>(n - 1));
  const auto i0 = static_cast<std::size_t>(std::floor(fi));
  return Tap{i0, std::min(i0 + 1, n - 1), fi - static_cast<float>(i0)};
}

std::vector<Tap> upsample_columns(std::size_t fine_width, std::size_t coarse_width, std::uint64_t factor) {
  std::vector<Tap> columns(fine_width);
  for (std::size_t x = 0; x < fine_width; ++x) columns[x] = upsample_tap(x, coarse_width, factor);
  return columns;
}

#if defined(__x86_64__)
// dst[x] = (0 + base[x] x weight) + (top[x] x a + bottom[x] x b), eight at a time, each
// lane with the scalar operations (dst may be base). Returns how many it wrote.
TALVANE_AVX2 std::size_t combine_rows_avx2(const float* base, float weight, const float* top, float a,
                                           const float* bottom, float b, std::size_t w, float* dst) {
  const __m256 zero = _mm256_setzero_ps(), wv = _mm256_set1_ps(weight), av = _mm256_set1_ps(a),
               bv = _mm256_set1_ps(b);
  std::size_t x = 0;
  for (; x + 8 <= w; x += 8) {
    const __m256 sum = _mm256_add_ps(zero, _mm256_mul_ps(_mm256_loadu_ps(base + x), wv));
    const __m256 up = _mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(top + x), av),
                                    _mm256_mul_ps(_mm256_loadu_ps(bottom + x), bv));
    _mm256_storeu_ps(dst + x, _mm256_add_ps(sum, up));
  }
  return x;
}
#endif

// Fine rows of a bilinear upsampling, one after another: each coarse row is interpolated
// along the fine columns once and kept while the next fine rows read it too.
class UpsampleRows {
 public:
  UpsampleRows(const Plane& coarse, const std::vector<Tap>& columns, std::uint64_t factor)
      : coarse_(coarse), columns_(columns), factor_(factor) {}

  // dst[x · step] = (0 + weight x base[x]) + the upsampling with `base`, else
  // dst[x · step] += the upsampling.
  void row(std::size_t y, const float* base, float weight, float* dst, std::ptrdiff_t step) {
    const Tap r = upsample_tap(y, coarse_.height, factor_);
    const float* top = horizontal(r.i0);
    const float* bottom = horizontal(r.i1);
    const float a = 1.0f - r.t, b = r.t;
    const std::size_t w = columns_.size();
    if (base != nullptr && step == 1) {
      std::size_t x = 0;
#if defined(__x86_64__)
      if (has_avx2()) x = combine_rows_avx2(base, weight, top, a, bottom, b, w, dst);
#endif
      for (; x < w; ++x) dst[x] = (0.0f + base[x] * weight) + (top[x] * a + bottom[x] * b);
      return;
    }
    for (std::size_t x = 0; x < w; ++x) {
      float& out = dst[static_cast<std::ptrdiff_t>(x) * step];
      const float sum = base != nullptr ? 0.0f + base[x] * weight : out;
      out = sum + (top[x] * a + bottom[x] * b);
    }
  }

 private:
  // Coarse row i at every fine column, from the two rows kept.
  const float* horizontal(std::size_t i) {
    for (Kept& k : kept_)
      if (k.row == i) return k.values.data();
    Kept& k = kept_[next_];
    next_ ^= 1;
    k.row = i;
    k.values.resize(columns_.size());
    const float* c = coarse_.values.data() + i * coarse_.width;
    for (std::size_t x = 0; x < columns_.size(); ++x) {
      const Tap& t = columns_[x];
      k.values[x] = c[t.i0] * (1.0f - t.t) + c[t.i1] * t.t;
    }
    return k.values.data();
  }

  struct Kept {
    std::size_t row = std::numeric_limits<std::size_t>::max();
    std::vector<float> values;
  };
  const Plane& coarse_;
  const std::vector<Tap>& columns_;
  std::uint64_t factor_;
  std::array<Kept, 2> kept_;
  std::size_t next_ = 0;
};

// fine = (0 + weight x base) + the bilinear upsampling of `coarse` with `base`, else
// fine += the upsampling: the sums the two passes of a recursive term and its coarse
// rungs give, formed in one.
void upsample_into(const Plane& coarse, const PlaneTarget& fine, std::uint64_t factor, const Plane* base,
                   float weight) {
  if (coarse.height == 0 || coarse.width == 0) return;
  const std::vector<Tap> columns = upsample_columns(fine.width, coarse.width, factor);
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, fine.height), [&](const tbb::blocked_range<std::size_t>& rows) {
    UpsampleRows up(coarse, columns, factor);
    for (std::size_t y = rows.begin(); y != rows.end(); ++y)
      up.row(y, base != nullptr ? base->values.data() + y * base->width : nullptr, weight, &fine.at(y, 0),
             fine.column_stride);
  });
}

}  // namespace

void upsample_accumulate(const Plane& coarse, const PlaneTarget& fine, std::uint64_t factor) {
  upsample_into(coarse, fine, factor, nullptr, 0.0f);
}

ScratchPlanes::ScratchPlanes(BufferPool& pool, bool fast_switch) : fast(fast_switch), pool_(pool) {
  a = pool_.take_temp_2d();
  b = pool_.take_temp_2d();
  c = pool_.take_temp_2d();
}

ScratchPlanes::~ScratchPlanes() {
  pool_.give_temp_2d(std::move(a));
  pool_.give_temp_2d(std::move(b));
  pool_.give_temp_2d(std::move(c));
}

ScratchPlanes take_scratch_planes(BufferPool& pool, bool fast) { return ScratchPlanes(pool, fast); }

void accumulate_rungs(const PlaneView& input, std::span<const GaussianTerm> terms, Plane& out,
                      ScratchPlanes& scratch) {
  TALVANE_ASSERT(same_shape(input, out) && same_shape(input, scratch.a) && same_shape(input, scratch.b) &&
                     same_shape(input, scratch.c),
                 "a mixture's output and scratch planes have the input's shape");
  std::fill(out.values.begin(), out.values.end(), 0.0f);
  copy_plane(input, scratch.c);
  const PlaneView source = PlaneView::of(scratch.c);

  if (!scratch.fast) {
    for (const GaussianTerm& t : terms)
      if (t.weight != 0.0f) blur_accumulate(source, scratch.a, scratch.b, out, t.sigma, t.weight);
    return;
  }

  const RungPlan plan = plan_rungs(terms);
  TALVANE_ASSERT(!plan.rungs.empty(), "rung 0 exists");
  for (const GaussianTerm& t : plan.rungs.front().terms)
    blur_accumulate(source, scratch.a, scratch.b, out, t.sigma, t.weight);
  add_coarse_rungs(plan, rung_levels(scratch.c, plan), PlaneTarget::of(out));
}

namespace {

// The rung plan of a mixture (none without the fast switch) and its full-resolution
// terms, in the order they are added.
struct MixturePlan {
  RungPlan plan;
  std::vector<GaussianTerm> full;

  MixturePlan(std::span<const GaussianTerm> terms, bool fast) {
    if (fast) {
      plan = plan_rungs(terms);
      TALVANE_ASSERT(!plan.rungs.empty(), "rung 0 exists");
      full = plan.rungs.front().terms;
    } else {
      for (const GaussianTerm& t : terms)
        if (t.weight != 0.0f) full.push_back(t);
    }
  }
  // A single recursive term (the usual plan): its blur can be taken in place and the
  // result written once from it and the coarse rungs, with the sums the term-by-term
  // passes form.
  bool single_recursive() const { return full.size() == 1 && full.front().sigma >= RECURSIVE_BLUR_FROM; }
};

// `out` becomes the mixture of a single recursive term of `source`, blurring `source`
// (which may be what `out` views: each value is read before it is written).
void blur_single_recursive(const MixturePlan& m, Plane& source, const PlaneTarget& out) {
  // The coarse grids are taken before the blur.
  const std::vector<Plane> levels = rung_levels(source, m.plan);
  recursive_blur(source, m.full.front().sigma, nullptr, 0.0f);
  add_coarse_rungs(m.plan, levels, out, &source, m.full.front().weight);
}

void mixture_in_place(const PlaneTarget& target, const MixturePlan& m, BufferPool& pool);

}  // namespace

void blur_mixture_in_place(Plane& plane, std::span<const GaussianTerm> terms, bool fast, BufferPool& pool) {
  if (plane.height == 0 || plane.width == 0) return;
  const MixturePlan m(terms, fast);
  if (m.single_recursive())
    blur_single_recursive(m, plane, PlaneTarget::of(plane));
  else
    mixture_in_place(PlaneTarget::of(plane), m, pool);
}

void blur_mixture_in_place(const PlaneTarget& target, std::span<const GaussianTerm> terms, bool fast,
                           BufferPool& pool) {
  if (target.height == 0 || target.width == 0) return;
  mixture_in_place(target, MixturePlan(terms, fast), pool);
}

namespace {

void mixture_in_place(const PlaneTarget& target, const MixturePlan& m, BufferPool& pool) {
  const auto borrow = [&] {
    Plane p = pool.take_temp_2d();
    TALVANE_ASSERT(p.height == target.height && p.width == target.width && p.values.size() == p.height * p.width,
                   "a mixture borrows planes of its target's shape");
    return p;
  };
  const RungPlan& plan = m.plan;
  const std::vector<GaussianTerm>& full = m.full;
  // With a single recursive term the copy is blurred in place and the target written
  // once: no pass adds into the target's (perhaps strided) values.
  const bool single = m.single_recursive();

  // The copy, with the target cleared for the sums in the same pass unless it is written
  // whole at the end.
  Plane source = borrow();
  for_rows(target.height, [&](std::size_t y) {
    float* dst = source.values.data() + y * source.width;
    for (std::size_t x = 0; x < target.width; ++x) {
      float& v = target.at(y, x);
      dst[x] = v;
      if (!single) v = 0.0f;
    }
  });
  if (single) {
    blur_single_recursive(m, source, target);
    pool.give_temp_2d(std::move(source));
    return;
  }
  // The coarse grids are taken before the last full-resolution term may blur the copy.
  const std::vector<Plane> levels = rung_levels(source, plan);

  std::optional<Plane> window, recursive;
  const PlaneView view = PlaneView::of(source);
  for (std::size_t k = 0; k < full.size(); ++k) {
    const GaussianTerm& t = full[k];
    if (t.sigma <= 0.0f) {
      add_weighted(view, target, t.weight);
    } else if (t.sigma >= 3.0f) {
      if (k + 1 == full.size()) {
        recursive_accumulate(source, target, t.sigma, t.weight);
      } else {
        if (!recursive) recursive = borrow();
        copy_plane(view, *recursive);
        recursive_accumulate(*recursive, target, t.sigma, t.weight);
      }
    } else {
      if (!window) window = borrow();
      windowed_accumulate(view, *window, target, t.sigma, t.weight);
    }
  }
  add_coarse_rungs(plan, levels, target);

  pool.give_temp_2d(std::move(source));
  if (recursive) pool.give_temp_2d(std::move(*recursive));
  if (window) pool.give_temp_2d(std::move(*window));
}

}  // namespace

// The term's weight, the rungs' sum on the first coarse grid (none without a coarse rung)
// and the fine columns' taps into it.
struct SpreadRows::Deferred {
  float weight = 0.0f;
  std::optional<Plane> coarse;
  std::uint64_t factor = 1;
  std::vector<Tap> columns;
};

SpreadRows::SpreadRows(Plane& plane, std::span<const GaussianTerm> terms, bool fast, BufferPool& pool)
    : plane_(plane) {
  spread(plane, terms, fast, pool);
}

void SpreadRows::spread(Plane& plane, std::span<const GaussianTerm> terms, bool fast, BufferPool& pool) {
  if (plane.height == 0 || plane.width == 0 || terms.empty()) return;
  const MixturePlan m(terms, fast);
  if (!m.single_recursive()) {
    mixture_in_place(PlaneTarget::of(plane), m, pool);
    return;
  }
  deferred_ = std::make_unique<Deferred>();
  deferred_->weight = m.full.front().weight;
  // The coarse grids are taken before the blur, as blur_single_recursive takes them.
  const std::vector<Plane> levels = rung_levels(plane, m.plan);
  recursive_blur(plane, m.full.front().sigma, nullptr, 0.0f);
  if (m.plan.rungs.size() < 2) return;
  deferred_->coarse = coarse_sum(m.plan, levels);
  deferred_->factor = m.plan.rungs[1].relative_factor;
  deferred_->columns = upsample_columns(plane.width, deferred_->coarse->width, deferred_->factor);
}

// The plan's term and rungs, the term's coefficients, and the first coarse grid as the
// rows add into it.
struct SpreadSource::Streamed {
  MixturePlan plan;
  IirCoefficientsF32 coefficients;
  std::optional<Plane> level;
  std::uint64_t factor = 1;
};

SpreadSource::SpreadSource(Plane& plane, std::span<const GaussianTerm> terms, bool fast)
    : plane_(&plane), terms_(terms.begin(), terms.end()), fast_(fast) {
  if (plane.height == 0 || plane.width == 0 || terms.empty()) return;
  MixturePlan m(terms, fast);
  const float sigma = m.full.empty() ? 0.0f : m.full.front().sigma;
  if (!m.single_recursive() || !(sigma <= kSinglePrecisionUpTo)) return;
  streamed_ = std::make_unique<Streamed>(Streamed{std::move(m), single_precision(iir_coefficients(sigma)), {}, 1});
  if (streamed_->plan.plan.rungs.size() >= 2) {
    streamed_->factor = streamed_->plan.plan.rungs[1].relative_factor;
    streamed_->level = zero_plane(box_count(plane.height, streamed_->factor), box_count(plane.width, streamed_->factor));
  }
  // Whole boxes of rows, in whole groups of 8, at least 32.
  const std::size_t unit = std::lcm<std::size_t>(static_cast<std::size_t>(streamed_->factor), 8);
  task_rows_ = unit * ((kF32Lines + unit - 1) / unit);
}

SpreadSource::~SpreadSource() = default;
SpreadSource::SpreadSource(SpreadSource&&) noexcept = default;

void SpreadSource::rows_written(std::size_t first, std::size_t count) {
  if (!streamed_) return;
  Plane& p = *plane_;
  if (streamed_->level) {
    Plane& level = *streamed_->level;
    const std::uint64_t f = streamed_->factor;
    for (std::size_t y = first; y < first + count; ++y) {
      const std::size_t oy = static_cast<std::size_t>(y / f);
      float* sums = level.values.data() + oy * level.width;
      add_row_to_boxes(p.values.data() + y * p.width, p.width, f, sums, level.width);
      const std::size_t y0 = static_cast<std::size_t>(oy * f);
      const std::size_t rows = static_cast<std::size_t>(std::min<std::uint64_t>(f, p.height - y0));
      if (y + 1 == y0 + rows) finish_box_row(sums, level.width, p.width, rows, f);
    }
  }
  recursive_rows_f32_range(p, streamed_->coefficients, first, count);
}

SpreadRows::SpreadRows(SpreadSource&& source, BufferPool& pool) : plane_(*source.plane_) {
  if (!source.streamed_) {
    // Nothing ran before: the whole spread runs now.
    spread(*source.plane_, source.terms_, source.fast_, pool);
    return;
  }
  SpreadSource::Streamed& s = *source.streamed_;
  Plane& plane = *source.plane_;
  deferred_ = std::make_unique<Deferred>();
  deferred_->weight = s.plan.full.front().weight;
  // The further coarse grids from the first, then the term's pass down the columns.
  std::vector<Plane> levels;
  if (s.level) {
    levels.push_back(std::move(*s.level));
    for (std::size_t k = 2; k < s.plan.plan.rungs.size(); ++k)
      levels.push_back(box_decimate(levels.back(), s.plan.plan.rungs[k].relative_factor));
  }
  recursive_columns_f32(plane, s.coefficients, nullptr, 0.0f);
  if (s.plan.plan.rungs.size() < 2) return;
  deferred_->coarse = coarse_sum(s.plan.plan, levels);
  deferred_->factor = s.factor;
  deferred_->columns = upsample_columns(plane.width, deferred_->coarse->width, deferred_->factor);
}

SpreadRows::~SpreadRows() = default;

struct SpreadRows::Reader::State {
  std::vector<float> line;
  std::optional<UpsampleRows> up;
};

SpreadRows::Reader::Reader(const SpreadRows& spread) : spread_(spread) {
  const Deferred* d = spread.deferred_.get();
  if (d == nullptr) return;
  state_ = std::make_unique<State>();
  state_->line.resize(spread.plane_.width);
  if (d->coarse && d->coarse->height > 0 && d->coarse->width > 0) state_->up.emplace(*d->coarse, d->columns, d->factor);
}

SpreadRows::Reader::~Reader() = default;

const float* SpreadRows::Reader::row(std::size_t y) {
  const Plane& p = spread_.plane_;
  const float* base = p.values.data() + y * p.width;
  if (!state_) return base;
  const float weight = spread_.deferred_->weight;
  float* line = state_->line.data();
  if (state_->up) {
    state_->up->row(y, base, weight, line, 1);
  } else if (!spread_.deferred_->coarse) {
    for (std::size_t x = 0; x < p.width; ++x) line[x] = 0.0f + base[x] * weight;
  } else {
    // An empty coarse grid adds nothing; the upsampling leaves such a target as it is.
    std::copy(base, base + p.width, line);
  }
  return line;
}

}  // namespace talvane::film_simulation
