#include "highlights/highlights.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "cfa/cfa.hpp"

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

Rgb crude(std::span<const float> plane, std::int64_t width, std::int64_t height, std::uint8_t pattern,
          std::int64_t row, std::int64_t col) {
  std::array<float, 3> sum{};
  std::array<int, 3> count{};
  for (std::int64_t dr = -1; dr <= 1; ++dr) {
    for (std::int64_t dc = -1; dc <= 1; ++dc) {
      const std::int64_t r = mirror(row + dr, height);
      const std::int64_t c = mirror(col + dc, width);
      const unsigned k = cfa::Pattern::colour_at(pattern, static_cast<std::uint64_t>(r), static_cast<std::uint64_t>(c));
      sum[k] += plane[static_cast<std::size_t>(r * width + c)];
      count[k] += 1;
    }
  }
  Rgb out{};
  for (int k = 0; k < 3; ++k) out[k] = count[k] > 0 ? sum[k] / static_cast<float>(count[k]) : 0.0f;
  const unsigned own = cfa::Pattern::colour_at(pattern, static_cast<std::uint64_t>(row), static_cast<std::uint64_t>(col));
  out[own] = plane[static_cast<std::size_t>(row * width + col)];
  return out;
}

namespace {

// compress(a) + compress(b) for the two colours other than k, in colour order.
float others(const Rgb& rgb, int k) {
  const int a = k == 0 ? 1 : 0;
  const int b = k == 2 ? 1 : 2;
  return compress(rgb[a]) + compress(rgb[b]);
}

template <class F>
void rows_in_parallel(std::int64_t height, F&& body) {
  tbb::parallel_for(tbb::blocked_range<std::int64_t>(0, height), [&](const tbb::blocked_range<std::int64_t>& rows) {
    for (std::int64_t row = rows.begin(); row != rows.end(); ++row) body(row);
  });
}

using Bits = std::vector<std::uint8_t, image_processing::UninitialisedAllocator<std::uint8_t>>;

struct Masks {
  Bits blown;
  Bits near;
};

Masks blown_masks(std::span<const float> plane, std::int64_t width, std::int64_t height, std::uint8_t pattern,
                  const std::array<float, 3>& clip) {
  const auto n = static_cast<std::size_t>(width * height);
  auto colour = [&](std::int64_t r, std::int64_t c) {
    return cfa::Pattern::colour_at(pattern, static_cast<std::uint64_t>(r), static_cast<std::uint64_t>(c));
  };
  auto at = [&](std::int64_t r, std::int64_t c) { return static_cast<std::size_t>(r * width + c); };

  // The masks' bytes eight at a time, as one word.
  const auto word = [](const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
  };
  const auto put_word = [](std::uint8_t* p, std::uint64_t v) { std::memcpy(p, &v, sizeof v); };

  Bits blown(n), wide(n), near(n);
  rows_in_parallel(height, [&](std::int64_t row) {
    // A row holds two colours, at the even and at the odd columns.
    const float* in = plane.data() + at(row, 0);
    std::uint8_t* out = blown.data() + at(row, 0);
    const unsigned even = colour(row, 0), odd = colour(row, 1);
    const float clip_even = clip[even], clip_odd = clip[odd];
    const auto bit_even = static_cast<std::uint8_t>(1u << even), bit_odd = static_cast<std::uint8_t>(1u << odd);
    std::int64_t col = 0;
    for (; col + 1 < width; col += 2) {
      out[col] = in[col] >= clip_even ? bit_even : 0;
      out[col + 1] = in[col + 1] >= clip_odd ? bit_odd : 0;
    }
    if (col < width) out[col] = in[col] >= clip_even ? bit_even : 0;
  });
  // Away from the edges no window needs reflecting: those sites take the plain ORs.
  rows_in_parallel(height, [&](std::int64_t row) {
    const std::uint8_t* in = blown.data() + at(row, 0);
    std::uint8_t* out = wide.data() + at(row, 0);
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
  });
  rows_in_parallel(height, [&](std::int64_t row) {
    const std::uint8_t* lines[2 * kReach + 1];
    for (std::int64_t dr = -kReach; dr <= kReach; ++dr)
      lines[dr + kReach] = wide.data() + at(mirror(row + dr, height), 0);
    std::uint8_t* out = near.data() + at(row, 0);
    std::int64_t col = 0;
    for (; col + 8 <= width; col += 8) {
      std::uint64_t bits = 0;
      for (const std::uint8_t* line : lines) bits |= word(line + col);
      put_word(out + col, bits);
    }
    for (; col < width; ++col) {
      std::uint8_t bits = 0;
      for (const std::uint8_t* line : lines) bits |= line[col];
      out[col] = bits;
    }
  });
  return {std::move(blown), std::move(near)};
}

InpaintVotes votes_of(const Masks& masks, std::span<const float> plane, std::int64_t width, std::int64_t height,
                      std::uint8_t pattern, const std::array<float, 3>& clip) {
  const Bits& blown = masks.blown;
  const Bits& near = masks.near;
  auto at = [&](std::int64_t r, std::int64_t c) { return static_cast<std::size_t>(r * width + c); };
  struct Votes {
    std::array<double, 3> sum{};
    std::array<std::uint32_t, 3> count{};
  };
  std::vector<Votes> per_row(static_cast<std::size_t>(height));
  rows_in_parallel(height, [&](std::int64_t row) {
    Votes& votes = per_row[static_cast<std::size_t>(row)];
    for (std::int64_t col = 0; col < width; ++col) {
      const std::uint8_t bits = near[at(row, col)];
      if (bits == 0) continue;
      bool quiet = true;
      for (std::int64_t dr = -1; quiet && dr <= 1; ++dr)
        for (std::int64_t dc = -1; quiet && dc <= 1; ++dc)
          quiet = blown[at(mirror(row + dr, height), mirror(col + dc, width))] == 0;
      if (!quiet) continue;
      const Rgb rgb = crude(plane, width, height, pattern, row, col);
      for (int k = 0; k < 3; ++k) {
        if (!(bits & (1u << k)) || rgb[k] <= kDarkFloor * clip[k]) continue;
        const float vote = others(rgb, k) * (-0.5f) + compress(rgb[k]);
        votes.sum[k] += vote;
        votes.count[k] += 1;
      }
    }
  });
  std::array<double, 3> sum{};
  std::array<std::uint32_t, 3> count{};
  for (const Votes& v : per_row)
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

}  // namespace

InpaintVotes inpaint_votes(std::span<const float> plane, std::int64_t width, std::int64_t height,
                           std::uint8_t pattern, const std::array<float, 3>& clip) {
  return votes_of(blown_masks(plane, width, height, pattern, clip), plane, width, height, pattern, clip);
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
  const std::array<float, 3> offset = inpaint_votes(plane, width, height, pattern, clip).offset;

  rows_in_parallel(height, [&](std::int64_t row) {
    for (auto& [i, value] : rebuilt[static_cast<std::size_t>(row)]) {
      const std::int64_t col = static_cast<std::int64_t>(i) - row * width;
      const unsigned k = colour(row, col);
      const float v = plane[i];
      const Rgb rgb = crude(plane, width, height, pattern, row, col);
      const float e = 0.5f * others(rgb, static_cast<int>(k)) + offset[k];
      const float cube = e * e * e;
      value = std::fmin(std::fmax(v, cube), 1.0f);  // a NaN on either side gives way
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
