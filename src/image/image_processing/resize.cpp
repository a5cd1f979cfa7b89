#include "image_processing/resize.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <span>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "image_processing/uninitialised.hpp"
#include "util/assert.hpp"
#include "util/cpu_features.hpp"

namespace talvane::image_processing {

namespace {

constexpr std::uint64_t kLargestSide = std::numeric_limits<std::uint32_t>::max();

std::uint64_t rounded_side(double v) { return std::max<std::uint64_t>(static_cast<std::uint64_t>(std::round(v)), 1); }

float lanczos3(float x) {
  constexpr float a = 3.0f;
  if (x == 0.0f) return 1.0f;
  if (std::fabs(x) >= a) return 0.0f;
  const float px = std::numbers::pi_v<float> * x;
  return a * std::sin(px) * std::sin(px / a) / (px * px);
}

// Rows of the vertical pass a task takes, and the values of a row it takes at a time (a
// multiple of the 32 the vector sums take together).
constexpr std::size_t kVerticalBlock = 16;
constexpr std::size_t kVerticalStrip = 1024;

// For every output index, the first source index and the normalised weights.
struct Taps {
  std::vector<std::size_t> first;
  std::vector<std::vector<float>> weights;
};

Taps lanczos_taps(std::size_t source, std::size_t target) {
  Taps taps;
  taps.first.resize(target);
  taps.weights.resize(target);
  const double ratio = static_cast<double>(source) / static_cast<double>(target);
  const double scale = std::max(ratio, 1.0);
  const double support = 3.0 * scale;
  for (std::size_t o = 0; o < target; ++o) {
    const double centre = (static_cast<double>(o) + 0.5) * ratio;
    const auto lo = static_cast<std::int64_t>(std::floor(centre - support));
    const auto hi = static_cast<std::int64_t>(std::ceil(centre + support));
    const std::int64_t first = std::clamp<std::int64_t>(lo, 0, static_cast<std::int64_t>(source) - 1);
    const std::int64_t last = std::clamp<std::int64_t>(hi, 0, static_cast<std::int64_t>(source) - 1);
    std::vector<float> w;
    float sum = 0.0f;
    for (std::int64_t i = first; i <= last; ++i) {
      const float k = lanczos3(static_cast<float>((static_cast<double>(i) + 0.5 - centre) / scale));
      w.push_back(k);
      sum += k;
    }
    if (sum != 0.0f)
      for (float& k : w) k /= sum;
    taps.first[o] = static_cast<std::size_t>(first);
    taps.weights[o] = std::move(w);
  }
  return taps;
}

// Values i0 .. i1 - 1 of row y of the vertical pass: every value is its taps' products
// added in tap order from zero.
void vertical_row(const HostFrame& source, const Taps& taps, std::size_t y, std::span<float> line, std::size_t i0,
                  std::size_t i1) {
  std::fill(line.begin() + i0, line.begin() + i1, 0.0f);
  const auto& w = taps.weights[y];
  for (std::size_t k = 0; k < w.size(); ++k) {
    const auto from = source.row(taps.first[y] + k);
    for (std::size_t i = i0; i < i1; ++i) line[i] += w[k] * from[i];
  }
}

#if defined(__x86_64__)
// Values `to` .. `to` + 8 x Sums - 1 of a row of the vertical pass from the source values
// at `first` and down its taps, each sum held in a register across the taps.
template <int Sums>
__attribute__((target("avx2"))) inline void vertical_sums_avx2(const float* first, std::size_t stride,
                                                                const std::vector<float>& w, float* to) {
  __m256 sum[Sums];
#pragma GCC unroll 8
  for (int j = 0; j < Sums; ++j) sum[j] = _mm256_setzero_ps();
  for (std::size_t k = 0; k < w.size(); ++k) {
    const float* from = first + k * stride;
    const __m256 t = _mm256_set1_ps(w[k]);
#pragma GCC unroll 8
    for (int j = 0; j < Sums; ++j) sum[j] = _mm256_add_ps(sum[j], _mm256_mul_ps(t, _mm256_loadu_ps(from + 8 * j)));
  }
#pragma GCC unroll 8
  for (int j = 0; j < Sums; ++j) _mm256_storeu_ps(to + 8 * j, sum[j]);
}

// The same sums as vertical_row: 64 values at a time while they last, eight sums in flight
// hiding the adds' latency, then 32, then one at a time.
__attribute__((target("avx2"))) void vertical_row_avx2(const HostFrame& source, const Taps& taps, std::size_t y,
                                                        std::span<float> line, std::size_t i0, std::size_t i1) {
  const auto& w = taps.weights[y];
  const std::size_t n = i1;
  const float* first = source.row(taps.first[y]).data();
  const std::size_t stride = source.width() * 3;
  std::size_t i = i0;
  for (; i + 64 <= n; i += 64) vertical_sums_avx2<8>(first + i, stride, w, line.data() + i);
  for (; i + 32 <= n; i += 32) vertical_sums_avx2<4>(first + i, stride, w, line.data() + i);
  for (; i < n; ++i) {
    float sum = 0.0f;
    for (std::size_t k = 0; k < w.size(); ++k) sum += w[k] * first[k * stride + i];
    line[i] = sum;
  }
}

// One pixel of the horizontal pass, its three channels in the lanes of one register.
__attribute__((target("avx2"))) inline void horizontal_pixel_avx2(std::span<const float> from, const Taps& taps,
                                                                  std::size_t x, std::span<float> line) {
  const __m128i three = _mm_setr_epi32(-1, -1, -1, 0);
  const auto& w = taps.weights[x];
  const float* at = from.data() + taps.first[x] * 3;
  __m128 acc = _mm_setzero_ps();
  for (std::size_t k = 0; k < w.size(); ++k)
    acc = _mm_add_ps(acc, _mm_mul_ps(_mm_set1_ps(w[k]), _mm_maskload_ps(at + k * 3, three)));
  _mm_maskstore_ps(line.data() + x * 3, three, acc);
}

// The horizontal pass of a row, a pixel's three channels in the lanes of one register:
// each lane the scalar sum's operations in its order.
__attribute__((target("avx2"))) void horizontal_row_avx2(std::span<const float> from, const Taps& taps,
                                                          std::span<float> line) {
  const __m128i three = _mm_setr_epi32(-1, -1, -1, 0);
  const auto one = [&](std::size_t p) { horizontal_pixel_avx2(from, taps, p, line); };
  const std::size_t pixels = line.size() / 3;
  std::size_t x = 0;
  // Four pixels at a time where they have as many taps, each its own sum: one pixel's
  // chain of adds alone leaves the adder waiting on its latency.
  for (; x + 4 <= pixels; x += 4) {
    const std::size_t n = taps.weights[x].size();
    if (taps.weights[x + 1].size() != n || taps.weights[x + 2].size() != n || taps.weights[x + 3].size() != n) {
      for (std::size_t p = x; p < x + 4; ++p) one(p);
      continue;
    }
    const float* w0 = taps.weights[x].data();
    const float* w1 = taps.weights[x + 1].data();
    const float* w2 = taps.weights[x + 2].data();
    const float* w3 = taps.weights[x + 3].data();
    const float* at0 = from.data() + taps.first[x] * 3;
    const float* at1 = from.data() + taps.first[x + 1] * 3;
    const float* at2 = from.data() + taps.first[x + 2] * 3;
    const float* at3 = from.data() + taps.first[x + 3] * 3;
    __m128 s0 = _mm_setzero_ps(), s1 = _mm_setzero_ps(), s2 = _mm_setzero_ps(), s3 = _mm_setzero_ps();
    for (std::size_t k = 0; k < n; ++k) {
      s0 = _mm_add_ps(s0, _mm_mul_ps(_mm_set1_ps(w0[k]), _mm_maskload_ps(at0 + k * 3, three)));
      s1 = _mm_add_ps(s1, _mm_mul_ps(_mm_set1_ps(w1[k]), _mm_maskload_ps(at1 + k * 3, three)));
      s2 = _mm_add_ps(s2, _mm_mul_ps(_mm_set1_ps(w2[k]), _mm_maskload_ps(at2 + k * 3, three)));
      s3 = _mm_add_ps(s3, _mm_mul_ps(_mm_set1_ps(w3[k]), _mm_maskload_ps(at3 + k * 3, three)));
    }
    float* to = line.data() + x * 3;
    _mm_maskstore_ps(to, three, s0);
    _mm_maskstore_ps(to + 3, three, s1);
    _mm_maskstore_ps(to + 6, three, s2);
    _mm_maskstore_ps(to + 9, three, s3);
  }
  for (; x < pixels; ++x) one(x);
}
#endif

void horizontal_row(std::span<const float> from, const Taps& taps, std::span<float> line) {
  for (std::size_t x = 0; x < line.size() / 3; ++x) {
    const auto& w = taps.weights[x];
    const std::size_t first = taps.first[x];
    float acc[3] = {0.0f, 0.0f, 0.0f};
    for (std::size_t k = 0; k < w.size(); ++k)
      for (int c = 0; c < 3; ++c) acc[c] += w[k] * from[(first + k) * 3 + c];
    for (int c = 0; c < 3; ++c) line[x * 3 + c] = acc[c];
  }
}

}  // namespace

std::pair<std::uint32_t, std::uint32_t> fit_size(std::uint64_t width, std::uint64_t height, std::uint64_t box_width,
                                                 std::uint64_t box_height) {
  TALVANE_ASSERT(width > 0 && height > 0, "a picture to fit has at least one pixel");
  const double ratio = std::min(static_cast<double>(box_width) / static_cast<double>(width),
                                static_cast<double>(box_height) / static_cast<double>(height));
  std::uint64_t w = rounded_side(static_cast<double>(width) * ratio);
  std::uint64_t h = rounded_side(static_cast<double>(height) * ratio);
  if (w > kLargestSide) {
    const double r = static_cast<double>(kLargestSide) / static_cast<double>(width);
    w = kLargestSide;
    h = rounded_side(static_cast<double>(height) * r);
  } else if (h > kLargestSide) {
    const double r = static_cast<double>(kLargestSide) / static_cast<double>(height);
    h = kLargestSide;
    w = rounded_side(static_cast<double>(width) * r);
  }
  return {static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
}

std::pair<std::uint32_t, std::uint32_t> thumbnail_size(std::uint64_t width, std::uint64_t height) {
  constexpr std::uint64_t kSide = 256;
  const std::uint64_t longer = std::max(width, height);
  if (longer <= kSide) return {static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
  const float s = static_cast<float>(kSide) / static_cast<float>(longer);
  auto box = [s](std::uint64_t side) {
    const float scaled = std::round(static_cast<float>(side) * s);
    return std::max<std::uint64_t>(scaled > 0.0f ? static_cast<std::uint64_t>(scaled) : 0, 1);
  };
  return fit_size(width, height, box(width), box(height));
}

HostFrame resize_nearest(const HostFrame& source, std::uint32_t width, std::uint32_t height) {
  TALVANE_ASSERT(source.width() > 0 && source.height() > 0 && width > 0 && height > 0,
                 "a resize has pixels on both sides");
  HostFrame out = HostFrame::uninitialised(width, height);
  const float sx = static_cast<float>(source.width()) / static_cast<float>(width);
  const float sy = static_cast<float>(source.height()) / static_cast<float>(height);
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, height), [&](const tbb::blocked_range<std::size_t>& rows) {
    for (std::size_t y = rows.begin(); y != rows.end(); ++y) {
      const auto from_y = std::min(static_cast<std::size_t>((static_cast<float>(y) + 0.5f) * sy), source.height() - 1);
      for (std::size_t x = 0; x < width; ++x) {
        const auto from_x = std::min(static_cast<std::size_t>((static_cast<float>(x) + 0.5f) * sx), source.width() - 1);
        for (int c = 0; c < 3; ++c) out.at(y, x, c) = source.at(from_y, from_x, c);
      }
    }
  });
  return out;
}

namespace {

// The values of one block of the vertical pass; every one is written before it is read.
// Each thread keeps its block, up to kKeptBlockValues, for its next one: a block taken
// from malloc and freed every time had its pages faulted in again each time. Nothing in
// a block's body waits on another task, so a thread never works on two blocks at once.
// A larger block goes into `fresh`.
constexpr std::size_t kKeptBlockValues = std::size_t{1} << 19;  // 2 MiB

std::span<float> block_rows(std::size_t n, Plane& fresh) {
  if (n > kKeptBlockValues) {
    fresh = Plane(n);
    return fresh;
  }
  thread_local Plane kept;
  if (kept.size() < n) {
    kept = Plane();
    kept = Plane(n);
  }
  return std::span<float>(kept).first(n);
}

}  // namespace

HostFrame resize_lanczos3(const HostFrame& source, std::uint32_t width, std::uint32_t height) {
  TALVANE_ASSERT(source.width() > 0 && source.height() > 0 && width > 0 && height > 0,
                 "a resize has pixels on both sides");
  const std::size_t sw = source.width();
  const std::size_t sh = source.height();
  const Taps vertical = lanczos_taps(sh, height);
  const Taps horizontal = lanczos_taps(sw, width);

  // A block of output rows at a time: the vertical pass into the block's own rows, across
  // them a strip of columns at a time so that the source rows a strip reads stay in cache
  // while each of its rows reads them again, then each row's horizontal pass. No frame of
  // the intermediate size is held.
  HostFrame out = HostFrame::uninitialised(width, height);
  const std::size_t values = sw * 3;
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, height, kVerticalBlock),
                    [&](const tbb::blocked_range<std::size_t>& rows) {
                      Plane fresh;
                      std::span<float> block = block_rows(rows.size() * values, fresh);
                      const auto line = [&](std::size_t y) {
                        return std::span<float>(block).subspan((y - rows.begin()) * values, values);
                      };
                      for (std::size_t i0 = 0; i0 < values; i0 += kVerticalStrip) {
                        const std::size_t i1 = std::min(values, i0 + kVerticalStrip);
                        for (std::size_t y = rows.begin(); y != rows.end(); ++y) {
#if defined(__x86_64__)
                          if (has_avx2()) {
                            vertical_row_avx2(source, vertical, y, line(y), i0, i1);
                            continue;
                          }
#endif
                          vertical_row(source, vertical, y, line(y), i0, i1);
                        }
                      }
                      for (std::size_t y = rows.begin(); y != rows.end(); ++y) {
#if defined(__x86_64__)
                        if (has_avx2()) {
                          horizontal_row_avx2(line(y), horizontal, out.row(y));
                          continue;
                        }
#endif
                        horizontal_row(line(y), horizontal, out.row(y));
                      }
                    });
  return out;
}

}  // namespace talvane::image_processing
