#include "highlights/highlights.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "cfa/cfa.hpp"
#include "util/assert.hpp"

namespace talvane::highlights {

std::int64_t mirror(std::int64_t v, std::int64_t n) {
  if (n <= 1) return 0;
  while (v < 0 || v >= n) v = v < 0 ? -v : n - 2 - (v - n);
  return v;
}

float compress(float x) { return std::cbrt(std::max(x, 0.0f)); }

Rgb blend(const Rgb& cam, float clip) {
  const bool over = std::any_of(cam.begin(), cam.end(), [&](float v) { return !(v <= clip); });
  if (!over) return cam;
  const Rgb held = {std::fmin(cam[0], clip), std::fmin(cam[1], clip), std::fmin(cam[2], clip)};
  auto open_of = [](const Rgb& p) {
    return Rgb{p[0] + p[1] + p[2], 1.7320508f * p[0] - 1.7320508f * p[1], -p[0] - p[1] + 2.0f * p[2]};
  };
  const Rgb open = open_of(cam);
  const Rgb shut = open_of(held);
  const float a = open[1] * open[1] + open[2] * open[2];
  if (a <= 0.0f) return cam;
  const float ratio = std::sqrt((shut[1] * shut[1] + shut[2] * shut[2]) / a);
  const Rgb s = {open[0], open[1] * ratio, open[2] * ratio};
  return {(s[0] + 0.8660254f * s[1] - 0.5f * s[2]) / 3.0f, (s[0] - 0.8660254f * s[1] - 0.5f * s[2]) / 3.0f,
          (s[0] + s[2]) / 3.0f};
}

namespace {

// The three colours of the site at `col` of the middle one of `rows` (the rows above, at
// and below it, already reflected), whose even and odd columns hold `colours` of each.
Rgb crude_of(const float* const (&rows)[3], const unsigned (&colours)[3][2], std::int64_t width, std::int64_t col) {
  std::array<float, 3> sum{};
  std::array<int, 3> count{};
  for (int d = 0; d < 3; ++d) {
    for (std::int64_t dc = -1; dc <= 1; ++dc) {
      std::int64_t c = col + dc;
      if (c < 0 || c >= width) c = mirror(c, width);
      const unsigned k = colours[d][c & 1];
      sum[k] += rows[d][c];
      count[k] += 1;
    }
  }
  Rgb out{};
  for (int k = 0; k < 3; ++k) out[k] = count[k] > 0 ? sum[k] / static_cast<float>(count[k]) : 0.0f;
  out[colours[1][col & 1]] = rows[1][col];
  return out;
}

// The colours of row `row`'s even and odd columns.
void row_colours(std::uint8_t pattern, std::int64_t row, unsigned (&out)[2]) {
  for (int k = 0; k < 2; ++k)
    out[k] = cfa::Pattern::colour_at(pattern, static_cast<std::uint64_t>(row), static_cast<std::uint64_t>(k));
}

}  // namespace

Rgb crude(std::span<const float> plane, std::int64_t width, std::int64_t height, std::uint8_t pattern,
          std::int64_t row, std::int64_t col) {
  const float* rows[3];
  unsigned colours[3][2];
  for (int d = 0; d < 3; ++d) {
    const std::int64_t r = mirror(row + d - 1, height);
    rows[d] = plane.data() + r * width;
    row_colours(pattern, r, colours[d]);
  }
  return crude_of(rows, colours, width, col);
}

namespace {

// compress(a) + compress(b) for the two colours other than k, in colour order.
float others(const Rgb& rgb, int k) {
  const int a = k == 0 ? 1 : 0;
  const int b = k == 2 ? 1 : 2;
  return compress(rgb[a]) + compress(rgb[b]);
}

// A blown site of colour k rebuilt from the two others' crude colour: the larger of its
// value and the cube, at most 1 (a NaN on either side gives way).
float rebuilt_value(const Rgb& rgb, float v, unsigned k, const std::array<float, 3>& offset) {
  const float e = 0.5f * others(rgb, static_cast<int>(k)) + offset[k];
  const float cube = e * e * e;
  return std::fmin(std::fmax(v, cube), 1.0f);
}

template <class F>
void rows_in_parallel(std::int64_t height, F&& body) {
  tbb::parallel_for(tbb::blocked_range<std::int64_t>(0, height), [&](const tbb::blocked_range<std::int64_t>& rows) {
    for (std::int64_t row = rows.begin(); row != rows.end(); ++row) body(row);
  });
}

using Bits = std::vector<std::uint8_t, image_processing::UninitialisedAllocator<std::uint8_t>>;
using Values = std::vector<float, image_processing::UninitialisedAllocator<float>>;

// The masks' bytes eight at a time, as one word.
std::uint64_t word(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
void put_word(std::uint8_t* p, std::uint64_t v) { std::memcpy(p, &v, sizeof v); }

// The blown bits of a row of colours `colours`; whether any is set.
bool blown_row(const float* in, std::uint8_t* out, std::int64_t width, const unsigned (&colours)[2],
               const std::array<float, 3>& clip) {
  const float clip_even = clip[colours[0]], clip_odd = clip[colours[1]];
  const auto bit_even = static_cast<std::uint8_t>(1u << colours[0]), bit_odd = static_cast<std::uint8_t>(1u << colours[1]);
  std::uint8_t any = 0;
  std::int64_t col = 0;
  for (; col + 1 < width; col += 2) {
    out[col] = in[col] >= clip_even ? bit_even : 0;
    out[col + 1] = in[col + 1] >= clip_odd ? bit_odd : 0;
    any |= out[col] | out[col + 1];
  }
  if (col < width) {
    out[col] = in[col] >= clip_even ? bit_even : 0;
    any |= out[col];
  }
  return any != 0;
}

// The row dilation of a row's blown bits. Away from the edges no window needs reflecting:
// those sites take the plain ORs.
void wide_row(const std::uint8_t* in, std::uint8_t* out, std::int64_t width) {
  const auto reflected = [&](std::int64_t col) {
    std::uint8_t bits = 0;
    for (std::int64_t dc = -kReach; dc <= kReach; ++dc) bits |= in[mirror(col + dc, width)];
    return bits;
  };
  std::int64_t col = 0;
  for (; col < std::min(kReach, width); ++col) out[col] = reflected(col);
  for (; col + 8 + kReach <= width; col += 8) {
    std::uint64_t bits = 0;
    for (std::int64_t dc = -kReach; dc <= kReach; ++dc) bits |= word(in + col + dc);
    put_word(out + col, bits);
  }
  for (; col < width - kReach; ++col) {
    std::uint8_t bits = 0;
    for (std::int64_t dc = -kReach; dc <= kReach; ++dc) bits |= in[col + dc];
    out[col] = bits;
  }
  for (; col < width; ++col) out[col] = reflected(col);
}

struct RowVotes {
  std::array<double, 3> sum{};
  std::array<std::uint32_t, 3> count{};
};

// What a band's task works in, kept by each thread for the bands it takes.
struct BandScratch {
  Values values;  // the band's balanced rows, when they are made for it
  Bits blown, wide, near;
};

// Rows of the votes a task takes, besides the kReach rows either side its windows read.
constexpr std::int64_t kVoteBand = 64;

// The votes of rows b0 .. b1 - 1, into `per_row`.
void band_votes(const BalancedRows& rows, std::uint8_t pattern, const std::array<float, 3>& clip, std::int64_t b0,
                std::int64_t b1, BandScratch& s, std::span<RowVotes> per_row) {
  const std::int64_t w = rows.width, h = rows.height;
  // Every reflected row of the windows of rows b0 .. b1 - 1 lies in lo .. hi - 1.
  const std::int64_t lo = std::max<std::int64_t>(0, b0 - kReach), hi = std::min(h, b1 + kReach);
  if (rows.may_blow && !rows.may_blow(lo, hi)) return;  // no window of these rows holds a blown site
  const auto n = static_cast<std::size_t>((hi - lo) * w);
  const float* p = nullptr;
  if (rows.plane != nullptr) {
    p = rows.plane + lo * w;
  } else {
    if (s.values.size() < n) s.values = Values(n);
    rows.fill(lo, hi, s.values.data());
    p = s.values.data();
  }
  if (s.blown.size() < n) s.blown = Bits(n);
  bool any = false;
  for (std::int64_t r = lo; r < hi; ++r) {
    unsigned colours[2];
    row_colours(pattern, r, colours);
    any = blown_row(p + (r - lo) * w, s.blown.data() + (r - lo) * w, w, colours, clip) || any;
  }
  if (!any) return;  // no window of these rows holds a blown site: none votes
  if (s.wide.size() < n) s.wide = Bits(n);
  for (std::int64_t r = lo; r < hi; ++r) wide_row(s.blown.data() + (r - lo) * w, s.wide.data() + (r - lo) * w, w);
  if (s.near.size() < static_cast<std::size_t>(w)) s.near = Bits(static_cast<std::size_t>(w));
  const auto in_band = [&](std::int64_t r) {
    const std::int64_t m = mirror(r, h);
    TALVANE_ASSERT(m >= lo && m < hi, "a window's rows lie in its band");
    return m - lo;
  };
  std::uint8_t* near = s.near.data();
  for (std::int64_t row = b0; row < b1; ++row) {
    // The colours blown anywhere in each site's 7 x 7 window.
    const std::uint8_t* lines[2 * kReach + 1];
    for (std::int64_t dr = -kReach; dr <= kReach; ++dr) lines[dr + kReach] = s.wide.data() + in_band(row + dr) * w;
    std::int64_t col = 0;
    for (; col + 8 <= w; col += 8) {
      std::uint64_t bits = 0;
      for (const std::uint8_t* line : lines) bits |= word(line + col);
      put_word(near + col, bits);
    }
    for (; col < w; ++col) {
      std::uint8_t bits = 0;
      for (const std::uint8_t* line : lines) bits |= line[col];
      near[col] = bits;
    }

    const float* values[3];
    const std::uint8_t* blown[3];
    unsigned colours[3][2];
    for (int d = 0; d < 3; ++d) {
      const std::int64_t at = in_band(row + d - 1);
      values[d] = p + at * w;
      blown[d] = s.blown.data() + at * w;
      row_colours(pattern, at + lo, colours[d]);
    }
    RowVotes& votes = per_row[static_cast<std::size_t>(row)];
    for (col = 0; col < w; ++col) {
      if (col + 8 <= w && word(near + col) == 0) {
        col += 7;
        continue;
      }
      const std::uint8_t bits = near[col];
      if (bits == 0) continue;
      bool quiet = true;
      for (int d = 0; quiet && d < 3; ++d)
        for (std::int64_t dc = -1; quiet && dc <= 1; ++dc) {
          std::int64_t c = col + dc;
          if (c < 0 || c >= w) c = mirror(c, w);
          quiet = blown[d][c] == 0;
        }
      if (!quiet) continue;
      const Rgb rgb = crude_of(values, colours, w, col);
      for (int k = 0; k < 3; ++k) {
        if (!(bits & (1u << k)) || rgb[k] <= kDarkFloor * clip[k]) continue;
        const float vote = others(rgb, k) * (-0.5f) + compress(rgb[k]);
        votes.sum[k] += vote;
        votes.count[k] += 1;
      }
    }
  }
}

}  // namespace

InpaintVotes inpaint_votes(const BalancedRows& rows, std::uint8_t pattern, const std::array<float, 3>& clip) {
  const std::int64_t h = rows.height;
  std::vector<RowVotes> per_row(static_cast<std::size_t>(std::max<std::int64_t>(h, 0)));
  tbb::enumerable_thread_specific<BandScratch> scratch;
  const std::int64_t bands = (h + kVoteBand - 1) / kVoteBand;
  tbb::parallel_for(tbb::blocked_range<std::int64_t>(0, bands, 1), [&](const tbb::blocked_range<std::int64_t>& range) {
    for (std::int64_t b = range.begin(); b != range.end(); ++b)
      band_votes(rows, pattern, clip, b * kVoteBand, std::min(h, (b + 1) * kVoteBand), scratch.local(), per_row);
  });
  std::array<double, 3> sum{};
  std::array<std::uint32_t, 3> count{};
  for (const RowVotes& v : per_row)
    for (int k = 0; k < 3; ++k) {
      sum[k] += v.sum[k];
      count[k] += v.count[k];
    }
  InpaintVotes out;
  out.count = count;
  for (int k = 0; k < 3; ++k)
    out.offset[k] = count[k] >= kMinCandidates ? static_cast<float>(sum[k] / count[k]) : 0.0f;
  return out;
}

InpaintVotes inpaint_votes(std::span<const float> plane, std::int64_t width, std::int64_t height,
                           std::uint8_t pattern, const std::array<float, 3>& clip) {
  return inpaint_votes(BalancedRows{width, height, plane.data(), {}}, pattern, clip);
}

namespace {

// Whether the site at `v` of clip level `clip` is rebuilt: at or above its clip, or NaN.
bool rebuilt_site(float v, float clip) { return v >= clip || std::isnan(v); }

#if defined(__x86_64__)
// From column `col` (even) on, the first of the row's blocks of eight sites that holds a
// rebuilt one, or the end of its whole blocks.
__attribute__((target("avx2"))) std::int64_t next_rebuilt_block_avx2(const float* in, std::int64_t col,
                                                                      std::int64_t width, float clip_even,
                                                                      float clip_odd) {
  const __m256 clips =
      _mm256_setr_ps(clip_even, clip_odd, clip_even, clip_odd, clip_even, clip_odd, clip_even, clip_odd);
  for (; col + 8 <= width; col += 8) {
    const __m256 v = _mm256_loadu_ps(in + col);
    const __m256 hit = _mm256_or_ps(_mm256_cmp_ps(v, clips, _CMP_GE_OQ), _mm256_cmp_ps(v, v, _CMP_UNORD_Q));
    if (_mm256_movemask_ps(hit) != 0) return col;
  }
  return col;
}
#endif

// The columns of a row whose sites are rebuilt, in order, to `site`; the row's even
// columns clip at `clip_even`, its odd ones at `clip_odd`. Eight sites at a time are
// passed over where none is rebuilt.
template <class F>
void rebuilt_columns(const float* in, std::int64_t width, float clip_even, float clip_odd, F&& site) {
  std::int64_t col = 0;
#if defined(__x86_64__)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2)
    while ((col = next_rebuilt_block_avx2(in, col, width, clip_even, clip_odd)) + 8 <= width) {
      for (const std::int64_t end = col + 8; col < end; ++col)
        if (rebuilt_site(in[col], (col & 1) != 0 ? clip_odd : clip_even)) site(col);
    }
#endif
  for (; col < width; ++col)
    if (rebuilt_site(in[col], (col & 1) != 0 ? clip_odd : clip_even)) site(col);
}

}  // namespace

const float* inpaint_row(const float* above, const float* at, const float* below, std::int64_t row,
                         std::int64_t width, std::int64_t height, std::uint8_t pattern,
                         const std::array<float, 3>& clip, const std::array<float, 3>& offset, float* out) {
  const float* rows[3] = {above, at, below};
  unsigned colours[3][2];
  for (int d = 0; d < 3; ++d) row_colours(pattern, mirror(row + d - 1, height), colours[d]);
  bool copied = false;
  rebuilt_columns(at, width, clip[colours[1][0]], clip[colours[1][1]], [&](std::int64_t col) {
    if (!copied) {
      std::copy_n(at, width, out);
      copied = true;
    }
    const unsigned k = colours[1][col & 1];
    const float v = at[col];
    out[col] = rebuilt_value(crude_of(rows, colours, width, col), v, k, offset);
  });
  return copied ? out : at;
}

image_processing::Plane inpaint(image_processing::Plane plane, std::int64_t width, std::int64_t height,
                                std::uint8_t pattern, const std::array<float, 3>& clip) {
  auto colour = [&](std::int64_t r, std::int64_t c) {
    return cfa::Pattern::colour_at(pattern, static_cast<std::uint64_t>(r), static_cast<std::uint64_t>(c));
  };
  auto at = [&](std::int64_t r, std::int64_t c) { return static_cast<std::size_t>(r * width + c); };

  // The sites to rebuild, row by row. Every estimate reads the photosites as they came:
  // each row's rebuilt values are kept aside and written once all are made.
  std::vector<std::vector<std::pair<std::size_t, float>>> rebuilt(static_cast<std::size_t>(height));
  std::atomic<bool> any{false};
  rows_in_parallel(height, [&](std::int64_t row) {
    auto& into = rebuilt[static_cast<std::size_t>(row)];
    rebuilt_columns(plane.data() + at(row, 0), width, clip[colour(row, 0)], clip[colour(row, 1)],
                    [&](std::int64_t col) { into.emplace_back(at(row, col), 0.0f); });
    if (!into.empty()) any.store(true, std::memory_order_relaxed);
  });
  // Nothing to rebuild: the votes would go unread.
  if (!any.load()) return plane;
  // A site at or above its clip is rebuilt: rows with none to rebuild hold no blown site,
  // and the votes pass over bands of such rows.
  std::vector<std::int64_t> rows_rebuilt(static_cast<std::size_t>(height) + 1, 0);
  for (std::int64_t row = 0; row < height; ++row)
    rows_rebuilt[static_cast<std::size_t>(row) + 1] =
        rows_rebuilt[static_cast<std::size_t>(row)] + (rebuilt[static_cast<std::size_t>(row)].empty() ? 0 : 1);
  const auto may_blow = [&](std::int64_t first, std::int64_t last) {
    return rows_rebuilt[static_cast<std::size_t>(last)] > rows_rebuilt[static_cast<std::size_t>(first)];
  };
  const std::array<float, 3> offset =
      inpaint_votes(BalancedRows{width, height, plane.data(), {}, may_blow}, pattern, clip).offset;

  rows_in_parallel(height, [&](std::int64_t row) {
    for (auto& [i, value] : rebuilt[static_cast<std::size_t>(row)]) {
      const std::int64_t col = static_cast<std::int64_t>(i) - row * width;
      const unsigned k = colour(row, col);
      const float v = plane[i];
      value = rebuilt_value(crude(plane, width, height, pattern, row, col), v, k, offset);
    }
  });
  rows_in_parallel(height, [&](std::int64_t row) {
    for (const auto& [i, v] : rebuilt[static_cast<std::size_t>(row)]) plane[i] = v;
  });
  return plane;
}

image_processing::Plane inpaint(std::span<const float> plane, std::int64_t width, std::int64_t height,
                                std::uint8_t pattern, const std::array<float, 3>& clip) {
  return inpaint(image_processing::copied_plane(plane), width, height, pattern, clip);
}

}  // namespace talvane::highlights
