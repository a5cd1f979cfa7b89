/*
 * Draws film grain over a density frame and returns the grained frame. apply_grain checks the
 * pool's size, fits the particle model and sends the frame down one of two paths:
 * gaussian_statistics sets each channel from one normal deviate per pixel, exact_statistics adds
 * up Poisson counts sub-layer by sub-layer. Both can fill a grain-free base, given the same
 * particle blurs, so that grain_mix and grain_extract get the grain by subtraction. grain_mix has
 * to run first, since grain_extract takes off the minimum density. AVX2 routines and their scalar
 * twins must change together, as both may work one row.
 */
#include "film_simulation/film/grain.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <tbb/task_group.h>

#include "film_data/profile.hpp"
#include "film_simulation/film/grain_random.hpp"
#include "film_simulation/core/avx2_rows.hpp"
#include "film_simulation/core/buffer_pool.hpp"
#include "util/assert.hpp"
#include "util/cpu_features.hpp"
#include "util/for_rows.hpp"

namespace talvane::film_simulation {

namespace {

constexpr float kTruncate = 4.0f;
// Radii at or below this many pixels are not blurred.
constexpr float kSmallestRadius = 0.1f;

using util::for_rows;

// Two scratch planes of the pool's frame size, given back when dropped.
struct PooledPair {
  explicit PooledPair(BufferPool& from) : pool(from), temp(from.take_temp_2d()), out(from.take_temp_2d()) {}
  ~PooledPair() {
    pool.give_temp_2d(std::move(temp));
    pool.give_temp_2d(std::move(out));
  }
  // A copy's destructor would give the pool two planes more than were taken from it.
  PooledPair(const PooledPair&) = delete;
  PooledPair& operator=(const PooledPair&) = delete;

  // Held by reference, so the pool has to outlive the pair.
  BufferPool& pool;
  Plane temp;
  Plane out;
};

// Channel c of an interleaved frame becomes `plane`.
void store_channel(const Plane& plane, HostFrame& frame, std::size_t c) {
  for_rows(frame.height(), [&](std::size_t y) {
    const float* src = plane.values.data() + y * plane.width;
    // Starts at c and steps by three: for c = 1, pixel 2 is float 7 of the row.
    float* dst = frame.row(y).data() + c;
    for (std::size_t x = 0; x < frame.width(); ++x) dst[3 * x] = src[x];
  });
}

// Below RECURSIVE_BLUR_FROM the windowed blur writes straight back into the channel and needs
// planes.temp alone; other radii go through planes.out and are copied back. Either way the planes'
// former contents are lost.
void blur_channel(HostFrame& frame, std::size_t c, float sigma, PooledPair& planes) {
  if (sigma > 0.0f && sigma < RECURSIVE_BLUR_FROM) {
    blur_windowed_into(PlaneView::channel(frame, c), planes.temp, PlaneTarget::channel(frame, c), sigma, kTruncate);
    return;
  }
  blur_into(PlaneView::channel(frame, c), planes.temp, planes.out, sigma, kTruncate);
  store_channel(planes.out, frame, c);
}

// Channel c of `frame` becomes op(its value, the plane's value), pixel by pixel.
template <class Op>
void update_channel(HostFrame& frame, std::size_t c, const Plane& plane, const Op& op) {
  for_rows(frame.height(), [&](std::size_t y) {
    const float* q = plane.values.data() + y * plane.width;
    float* p = frame.row(y).data() + c;
    for (std::size_t x = 0; x < frame.width(); ++x) p[3 * x] = op(p[3 * x], q[x]);
  });
}

// A channel's curves searched by density: xs = sign x the channel's density curve
// (ascending for either film type), ys the sub-layer curves at the same points.
struct ChannelCurves {
  // Applied to the curve and to the query alike. Positive film with densities 2.0, 1.0, 0.2 gives
  // xs = -2.0, -1.0, -0.2, and density 1.5 is looked up as -1.5, halfway along segment 0.
  float sign = 1.0f;
  std::vector<float> xs;
  std::array<std::vector<float>, 3> ys;

  bool ascending = false;  // xs never falls: a row's neighbours are found from the last one

  Bracket locate(float density) const { return bracket_of(xs, sign * density); }
  // The hint belongs to the caller and is left alone when xs is not ascending; the bracket is the
  // same as without one.
  Bracket locate(float density, std::size_t& hint) const {
    return ascending ? bracket_near(xs, sign * density, hint) : bracket_of(xs, sign * density);
  }
};

ChannelCurves channel_curves(const film_data::Profile& film, std::size_t c) {
  const auto& curves = film.data.density_curves;
  const auto& layers = film.data.density_curves_layers;
  TALVANE_ASSERT(curves.rows >= 1 && curves.cols == 3 && layers.dim0 == curves.rows,
                 "a film's layer curves share the points of its three density curves");
  ChannelCurves out;
  out.sign = film.info.type == film_data::ProfileType::Positive ? -1.0f : 1.0f;
  out.xs.resize(curves.rows);
  for (auto& y : out.ys) y.resize(curves.rows);
  for (std::size_t i = 0; i < curves.rows; ++i) {
    out.xs[i] = out.sign * curves(i, c);
    for (std::size_t s = 0; s < 3; ++s) out.ys[s][i] = layers(i, s, c);
  }
  // Equal neighbours still count as ascending. On an axis that dips, a query can lie in several
  // segments and a walk could stop in another one than bisection does, so bracket_near is used
  // only when this holds.
  out.ascending = std::is_sorted(out.xs.begin(), out.xs.end());
  return out;
}

struct Moments {
  float mean = 0.0f;
  float variance = 0.0f;
};

// The law's mean and variance at one pixel of channel c, sub-layers read at bracket b;
// sums in sub-layer order.
Moments law_at(const ChannelCurves& curves, const Bracket& b, const ParticleModel& m, const GrainParams& p,
               std::size_t c) {
  Moments out;
  for (std::size_t s = 0; s < 3; ++s) {
    const float d = b.read(curves.ys[s]) + m.floor[s][c];
    out.mean += d;
    // Poisson variance of a sub-layer at density d: with ceiling 2, uniformity 1, 100 particles
    // and d = 0.5 it adds (2 - 0.5) x 0.5 / 100 = 0.0075. The term turns negative once uniformity
    // x d passes the ceiling, which is why callers bound the sum at zero before the square root.
    out.variance += (m.ceiling[s][c] - p.uniformity[c] * d) * d / m.particles[s][c];
  }
  return out;
}

#if defined(__x86_64__)
// Eight pixels of channel c drawn as gaussian_statistics draws them, lane by lane in the
// same operations: brackets given as segment (0 outside the axis), fraction and masks of
// the pixels below and above the axis, deviates z; out the grained densities.
struct EightBrackets {
  // The 32-byte alignment is required: gaussian_eight_avx2 reads these arrays with aligned loads.
  alignas(32) std::int32_t lo[8];
  alignas(32) float t[8];
  alignas(32) std::int32_t below[8];
  alignas(32) std::int32_t above[8];

  void set(std::size_t j, const Bracket& b) {
    // Lanes off the axis are still read before being blended away, and segment 0 keeps that read
    // inside any axis of two or more points.
    lo[j] = b.kind == Bracket::Kind::Between ? static_cast<std::int32_t>(b.lo) : 0;
    t[j] = b.t;
    // -1 sets every bit, the sign bit among them, and that is the bit blendv selects by.
    below[j] = b.kind == Bracket::Kind::Below ? -1 : 0;
    above[j] = b.kind == Bracket::Kind::Above ? -1 : 0;
  }
};

TALVANE_AVX2 void gaussian_eight_avx2(const ChannelCurves& curves, const EightBrackets& b, const ParticleModel& m,
                                      const GrainParams& p, std::size_t c, const float* z, float* out) {
  const __m256 zero = _mm256_setzero_ps();
  const __m256i lo = _mm256_load_si256(reinterpret_cast<const __m256i*>(b.lo));
  const __m256 t = _mm256_load_ps(b.t);
  const __m256 below = _mm256_castsi256_ps(_mm256_load_si256(reinterpret_cast<const __m256i*>(b.below)));
  const __m256 above = _mm256_castsi256_ps(_mm256_load_si256(reinterpret_cast<const __m256i*>(b.above)));
  const __m256 u = _mm256_set1_ps(p.uniformity[c]);
  __m256 mean = zero, variance = zero;
  for (std::size_t s = 0; s < 3; ++s) {
    const std::vector<float>& y = curves.ys[s];
    const avx2::Pairs at = avx2::pairs_avx2(y.data(), lo);
    // Bracket::read's interpolation. Multiply and add stay separate, because a fused form rounds
    // once instead of twice and could differ from the scalar pixels at the row's end.
    __m256 r = _mm256_add_ps(at.first, _mm256_mul_ps(t, _mm256_sub_ps(at.second, at.first)));
    r = _mm256_blendv_ps(r, _mm256_set1_ps(y.front()), below);
    r = _mm256_blendv_ps(r, _mm256_set1_ps(y.back()), above);
    const __m256 d = _mm256_add_ps(r, _mm256_set1_ps(m.floor[s][c]));
    mean = _mm256_add_ps(mean, d);
    const __m256 spread = _mm256_mul_ps(_mm256_sub_ps(_mm256_set1_ps(m.ceiling[s][c]), _mm256_mul_ps(u, d)), d);
    variance = _mm256_add_ps(variance, _mm256_div_ps(spread, _mm256_set1_ps(m.particles[s][c])));
  }
  // max(zero, v) is std::max(v, 0.0f), NaN and -0 included.
  const __m256 sigma = _mm256_sqrt_ps(_mm256_max_ps(zero, variance));
  // z may point into the middle of a stored row of deviates, so it is loaded unaligned.
  const __m256 g = _mm256_add_ps(mean, _mm256_mul_ps(_mm256_loadu_ps(z), sigma));
  _mm256_storeu_ps(out, _mm256_max_ps(zero, g));
}
#endif

// A particle size of zero or less means no blur, and the model's radius is then not asked for.
float channel_blur_radius(const ParticleModel& m, const GrainParams& p, std::size_t c) {
  return p.particle_size_um > 0.0f ? channel_radius_px(m, p, c) : 0.0f;
}

void gaussian_statistics(const HostFrame& density, const film_data::Profile& film, const GrainParams& p,
                         const ParticleModel& m, HostFrame& grained, HostFrame* base, BufferPool& pool) {
  if (base != nullptr) {
    for (std::size_t c = 0; c < 3; ++c) {
      for_rows(density.height(), [&](std::size_t y) {
        const float* d = density.row(y).data() + c;
        float* b = base->row(y).data() + c;
        for (std::size_t x = 0; x < density.width(); ++x) b[3 * x] = d[3 * x] + p.density_min[c];
      });
      // The same radius as for the grained channel further down. With unlike blurs, grained minus
      // base would hold picture edges as well as grain.
      const float r = channel_blur_radius(m, p, c);
      if (r > kSmallestRadius) {
        PooledPair planes(pool);
        blur_channel(*base, c, r, planes);
      }
    }
  }
  for (std::size_t c = 0; c < 3; ++c) {
    const ChannelCurves curves = channel_curves(film, c);
    // Neighbouring stream numbers give each channel its own deviates; the unsigned sum may wrap
    // round.
    const std::uint32_t stream = p.seed + static_cast<std::uint32_t>(c);
    const auto normals = normal_field(stream, p.origin_x, p.origin_y, density.width(), density.height());
    // The vector path reads each segment's next point.
    [[maybe_unused]] const bool vector = has_avx2() && curves.xs.size() >= 2;
    for_rows(density.height(), [&](std::size_t y) {
      const float* d = density.row(y).data() + c;
      float* g = grained.row(y).data() + c;
      // Deviates come from the field when there is one, a row being density.width() long, and
      // otherwise pixel by pixel from the picture's own column and row.
      const float* kept = normals ? normals->data() + y * density.width() : nullptr;
      // Lives inside the row's work, so rows running at once share no search state.
      std::size_t hint = 0;
      std::size_t x = 0;
#if defined(__x86_64__)
      if (vector) {
        EightBrackets b;
        alignas(32) float z[8], out[8];
        for (; x + 8 <= density.width(); x += 8) {
          for (std::size_t j = 0; j < 8; ++j) {
            b.set(j, curves.locate(d[3 * (x + j)], hint));
            if (!kept)
              z[j] = normal_at(stream, p.origin_x + static_cast<std::uint32_t>(x + j),
                               p.origin_y + static_cast<std::uint32_t>(y));
          }
          gaussian_eight_avx2(curves, b, m, p, c, kept ? kept + x : z, out);
          for (std::size_t j = 0; j < 8; ++j) g[3 * (x + j)] = out[j];
        }
      }
#endif
      // Takes what the blocks of eight left: of 21 columns the last 5, or the whole row when the
      // vector path is off.
      for (; x < density.width(); ++x) {
        const Moments law = law_at(curves, curves.locate(d[3 * x], hint), m, p, c);
        const float sigma = std::sqrt(std::max(law.variance, 0.0f));
        const float z = kept ? kept[x]
                             : normal_at(stream, p.origin_x + static_cast<std::uint32_t>(x),
                                         p.origin_y + static_cast<std::uint32_t>(y));
        // A deviate far enough below the mean would give a negative density, so the draw stops at
        // zero.
        g[3 * x] = std::max(law.mean + z * sigma, 0.0f);
      }
    });
    const float r = channel_blur_radius(m, p, c);
    if (r > kSmallestRadius) {
      PooledPair planes(pool);
      blur_channel(grained, c, r, planes);
    }
  }
}

void print_layer_tap(const LayerDraw& draw) {
  // The same test that decides whether exact_statistics blurs the layer, so "none" means that no
  // blur is run.
  const std::string sigma = draw.radius_px > kSmallestRadius ? fmt::format("{}", draw.radius_px) : "none";
  fmt::print(stderr, "GRAIN layer: particles/px {:8.1f}  od/particle {:.5f}  dye sigma {} px\n", draw.particles,
             draw.ceiling / draw.particles, sigma);
}

void exact_statistics(const HostFrame& density, const film_data::Profile& film, const GrainParams& p,
                      const ParticleModel& m, HostFrame& grained, HostFrame* base, BufferPool& pool) {
  const std::size_t h = density.height(), w = density.width();
  Plane plane = pool.take_temp_2d();
  // Used again for each channel. The first pass below writes all three values of each pixel before
  // anything reads them, so it can start uninitialised.
  HostFrame layers = HostFrame::uninitialised(w, h);  // the channel's three sub-layers per pixel
  // Setting the variable to anything, even to nothing, turns the printout on.
  const bool tap = std::getenv("TALVANE_TAP") != nullptr;
  for (std::size_t c = 0; c < 3; ++c) {
    const ChannelCurves curves = channel_curves(film, c);
    for_rows(h, [&](std::size_t y) {
      const float* d = density.row(y).data() + c;
      float* l = layers.row(y).data();
      std::size_t hint = 0;
      for (std::size_t x = 0; x < w; ++x) {
        const Bracket b = curves.locate(d[3 * x], hint);
        for (std::size_t s = 0; s < 3; ++s) l[3 * x + s] = b.read(curves.ys[s]);
      }
    });
    const std::uint32_t first_stream = p.seed + static_cast<std::uint32_t>(c);
    for (std::size_t s = 0; s < 3; ++s) {
      // The stream is seed + channel + 10 x sub-layer: for seed 7, channel 2 and sub-layer 1 it is
      // 19. Channels stay below 10, so the nine streams of a frame are distinct.
      const LayerDraw draw{m.floor[s][c],
                           m.ceiling[s][c],
                           m.particles[s][c],
                           p.uniformity[c],
                           first_stream + 10u * static_cast<std::uint32_t>(s),
                           sublayer_radius_px(m, p, s, c),
                           p.statistics,
                           p.origin_x,
                           p.origin_y};
      if (tap) print_layer_tap(draw);
      const PlaneView layer = PlaneView::channel(layers, s);
      // Overwrites the whole plane, so what the previous sub-layer left in it does not matter.
      for_rows(h, [&](std::size_t y) { grain_row(y, layer, plane.values.data() + y * w, draw); });
      if (draw.radius_px > kSmallestRadius) blur_in_place(plane, draw.radius_px, pool);
      update_channel(grained, c, plane, [](float g, float q) { return g + q; });
      if (base == nullptr) continue;
      // The sub-layer once more without the draw, floor included and blurred alike. `layers` still
      // holds the clean densities because grain_row wrote to the plane only.
      for_rows(h, [&](std::size_t y) {
        // Fetched anew here, because the blur above may have swapped the plane's buffer for
        // another.
        float* q = plane.values.data() + y * w;
        for (std::size_t x = 0; x < w; ++x) q[x] = layer.at(y, x) + draw.floor;
      });
      if (draw.radius_px > kSmallestRadius) blur_in_place(plane, draw.radius_px, pool);
      update_channel(*base, c, plane, [](float b, float q) { return b + q; });
    }
  }
  pool.give_temp_2d(std::move(plane));
}

// The acutance's power: polynomial ln and exp in single precision (Cephes' logf and
// expf coefficients), no fused operations, so that the scalar and vector forms below,
// which make the same operations in the same order, round alike.
namespace acutance_power {
// Lower bound of both the value and its mean, which keeps the quotient and its logarithm defined
// when either is zero.
constexpr float kSmallest = 1e-6f;
// The exponent and mantissa are read straight from the bits, which works for normal floats only; a
// subnormal has no implied leading one.
constexpr float kSmallestNormal = 1.17549435e-38f;
constexpr float kSqrtHalf = 0.707106781186547524f;
// ln 2 in two parts that add up to 0.69314718. The high part is 355/512, so short that its product
// with a float's exponent is exact; the low part brings back the rest.
constexpr float kLnHigh = 0.693359375f, kLnLow = -2.12194440e-4f;
constexpr float kLog2e = 1.44269504088896341f;
// exp's argument is held where 2^n stays a normal float and the product finite.
constexpr float kLowest = -87.0f, kHighest = 88.0f;
constexpr std::array<float, 9> kLog{7.0376836292e-2f,  -1.1514610310e-1f, 1.1676998740e-1f,
                                    -1.2420140846e-1f, 1.4249322787e-1f,  -1.6668057665e-1f,
                                    2.0000714765e-1f,  -2.4999993993e-1f, 3.3333331174e-1f};
constexpr std::array<float, 6> kExp{1.9875691500e-4f, 1.3981999507e-3f, 8.3334519073e-3f,
                                    4.1665795894e-2f, 1.6666665459e-1f, 5.0000001201e-1f};
}  // namespace acutance_power

#if defined(__x86_64__)
// c[0] x^(N-1) + ... + c[N-1] by Horner's rule, unrolled.
template <std::size_t N>
TALVANE_AVX2 __m256 horner_avx2(__m256 x, const std::array<float, N>& c) {
  __m256 y = _mm256_set1_ps(c[0]);
#pragma GCC unroll 16
  for (std::size_t i = 1; i < N; ++i) y = _mm256_add_ps(_mm256_mul_ps(y, x), _mm256_set1_ps(c[i]));
  return y;
}

// acutance_value on eight lanes, step for step; the reasons for the steps stand there. Any change
// to the order of operations has to be made in both.
TALVANE_AVX2 __m256 acutance_eight_avx2(__m256 v, __m256 l, __m256 a) {
  namespace k = acutance_power;
  const __m256 one = _mm256_set1_ps(1.0f);
  // _mm256_max_ps(b, x) is std::max(x, b), NaN included.
  const __m256 big_v = _mm256_max_ps(_mm256_set1_ps(k::kSmallest), v);
  const __m256 big_l = _mm256_max_ps(_mm256_set1_ps(k::kSmallest), l);
  const __m256 ratio = _mm256_div_ps(big_v, big_l);
  const __m256 r = _mm256_max_ps(_mm256_set1_ps(k::kSmallestNormal), ratio);
  const __m256i bits = _mm256_castps_si256(r);
  const __m256i e = _mm256_sub_epi32(_mm256_srli_epi32(bits, 23), _mm256_set1_epi32(126));
  const __m256 m = _mm256_castsi256_ps(
      _mm256_or_si256(_mm256_and_si256(bits, _mm256_set1_epi32(0x007fffff)), _mm256_set1_epi32(0x3f000000)));
  const __m256 low = _mm256_cmp_ps(m, _mm256_set1_ps(k::kSqrtHalf), _CMP_LT_OQ);
  // The mask is all ones or all zeros, so and-ing it with 1 gives 1 in the low lanes and 0 in the
  // others, in place of the scalar form's conditional.
  const __m256 fe = _mm256_sub_ps(_mm256_cvtepi32_ps(e), _mm256_and_ps(low, one));
  const __m256 x = _mm256_add_ps(_mm256_sub_ps(m, one), _mm256_and_ps(low, m));
  const __m256 z = _mm256_mul_ps(x, x);
  const __m256 y = horner_avx2(x, k::kLog);
  __m256 tail = _mm256_mul_ps(_mm256_mul_ps(y, x), z);
  tail = _mm256_add_ps(tail, _mm256_mul_ps(fe, _mm256_set1_ps(k::kLnLow)));
  tail = _mm256_sub_ps(tail, _mm256_mul_ps(_mm256_set1_ps(0.5f), z));
  const __m256 ln = _mm256_add_ps(_mm256_add_ps(x, tail), _mm256_mul_ps(fe, _mm256_set1_ps(k::kLnHigh)));

  __m256 t = _mm256_mul_ps(a, ln);
  // The bounds come first in min and max so that a NaN in t passes through, as it does with
  // std::min and std::max in the scalar form.
  t = _mm256_min_ps(_mm256_set1_ps(k::kHighest), _mm256_max_ps(_mm256_set1_ps(k::kLowest), t));
  const __m256 fx = _mm256_floor_ps(_mm256_add_ps(_mm256_mul_ps(t, _mm256_set1_ps(k::kLog2e)), _mm256_set1_ps(0.5f)));
  __m256 w = _mm256_sub_ps(t, _mm256_mul_ps(fx, _mm256_set1_ps(k::kLnHigh)));
  w = _mm256_sub_ps(w, _mm256_mul_ps(fx, _mm256_set1_ps(k::kLnLow)));
  const __m256 w2 = _mm256_mul_ps(w, w);
  const __m256 q = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(horner_avx2(w, k::kExp), w2), w), one);
  const __m256 scale = _mm256_castsi256_ps(
      _mm256_slli_epi32(_mm256_add_epi32(_mm256_cvttps_epi32(fx), _mm256_set1_epi32(127)), 23));
  const __m256 power = _mm256_mul_ps(big_v, _mm256_mul_ps(q, scale));
  const __m256 kept = _mm256_blendv_ps(r, power, _mm256_cmp_ps(r, r, _CMP_EQ_OQ));
  // The comparison is false for zero, negative and NaN values alike, and the and then leaves 0 in
  // those lanes.
  return _mm256_and_ps(_mm256_cmp_ps(v, _mm256_setzero_ps(), _CMP_GT_OQ), kept);
}

// The first multiple of eight of acutance_row's pixels; returns how many it did.
TALVANE_AVX2 std::size_t acutance_row_avx2(float* pixels, std::size_t c, const float* means, std::size_t n, float a) {
  const __m256 amount = _mm256_set1_ps(a);
  std::size_t x = 0;
  for (; x + 8 <= n; x += 8) {
    // Splits 24 floats into three channels; all three are written back, though only channel c has
    // new values.
    avx2::Channels eight = avx2::deinterleave_avx2(pixels + 3 * x);
    eight.v[c] = acutance_eight_avx2(eight.v[c], _mm256_loadu_ps(means + x), amount);
    avx2::interleave_avx2(eight, pixels + 3 * x);
  }
  return x;
}
#endif

// Sums of channel c in pixel order: of its positive values, and of all its values.
double positive_sum(const HostFrame& frame, std::size_t c) {
  // Non-positive values count as zero because the acutance turns them into zero: the sums before
  // and after then speak of the same pixels.
  double sum = 0.0;
  for (std::size_t y = 0; y < frame.height(); ++y) {
    const float* p = frame.row(y).data() + c;
    for (std::size_t x = 0; x < frame.width(); ++x) sum += std::max(p[3 * x], 0.0f);
  }
  return sum;
}

// Once acutance_row has run no value is below zero, so this plain sum can be set against
// positive_sum's.
double channel_sum(const HostFrame& frame, std::size_t c) {
  double sum = 0.0;
  for (std::size_t y = 0; y < frame.height(); ++y) {
    const float* p = frame.row(y).data() + c;
    for (std::size_t x = 0; x < frame.width(); ++x) sum += p[3 * x];
  }
  return sum;
}

// The whole-field acutance of every channel: channel c becomes
// (p > 0) ? max(p, 1e-6)^(1 + a) / max(L, 1e-6)^a : 0 over its local mean L, then
// rescaled so that its sum of positive densities stays the same (the rescale is left to
// the caller: scale[c], when the sum after is positive). Each channel is first blurred
// by `blur_px` when positive. The sums, serial for a fixed order, run beside the blurs.
struct AcutanceScales {
  std::array<bool, 3> scaled{};
  std::array<float, 3> scale{};
};

AcutanceScales whole_field_acutance(HostFrame& frame, const GrainParams& p, PooledPair& planes) {
  std::array<double, 3> before{}, after{};
  const bool vector = has_avx2();
  tbb::task_group afters;
  for (std::size_t c = 0; c < 3; ++c) {
    // Comes before the first sum, so the total that the rescale keeps is that of the blurred
    // channel.
    if (p.blur_px > 0.0f) blur_channel(frame, c, p.blur_px, planes);
    if (!p.acutance_on) continue;
    tbb::task_group first;
    first.run([&, c] { before[c] = positive_sum(frame, c); });
    blur_into(PlaneView::channel(frame, c), planes.temp, planes.out, p.acutance_px, kTruncate);
    // The sum reads the channel while the blur reads it too, but it has to be finished before the
    // rows below overwrite the values.
    first.wait();
    for_rows(frame.height(), [&](std::size_t y) {
      acutance_row(frame.row(y).data(), c, planes.out.values.data() + y * planes.out.width, frame.width(), p.acutance,
                   vector);
    });
    // c is captured by copy, as the loop may have moved on by the time the task runs.
    afters.run([&, c] { after[c] = channel_sum(frame, c); });
  }
  // Both the reads of `after` below and the end of the locals that the tasks refer to have to wait
  // for this.
  afters.wait();
  AcutanceScales out;
  for (std::size_t c = 0; c < 3; ++c) {
    // With the acutance off both sums are still zero. A channel with nothing positive left is not
    // scaled either, which avoids dividing by zero.
    out.scaled[c] = p.acutance_on && after[c] > 0.0;
    // For instance 1200 before and 1250 after give 0.96, by which grain_extract multiplies each
    // value of the channel.
    if (out.scaled[c]) out.scale[c] = static_cast<float>(before[c] / after[c]);
  }
  return out;
}

// N = N + (N - L) x a on channel c.
void grain_only_acutance(HostFrame& noise, std::size_t c, float acutance_px, float a, PooledPair& planes) {
  blur_into(PlaneView::channel(noise, c), planes.temp, planes.out, acutance_px, kTruncate);
  update_channel(noise, c, planes.out, [&](float n, float l) { return (n - l) * a + n; });
}

}  // namespace

float Bracket::read(std::span<const float> y) const {
  switch (kind) {
    case Kind::Below: return y[0];
    case Kind::Above: return y[y.size() - 1];
    case Kind::Between: break;
  }
  // Needs y to have as many points as the searched axis, since point lo + 1 is read.
  return y[lo] + t * (y[lo + 1] - y[lo]);
}

Bracket bracket_of(std::span<const float> xs, float x) {
  const std::size_t n = xs.size();
  if (xs[0] >= x) return {Bracket::Kind::Below, 0, 0.0f};
  if (x >= xs[n - 1]) return {Bracket::Kind::Above, 0, 0.0f};
  std::size_t lo = 0, hi = n - 1;
  // Keeps xs[lo] <= x < xs[hi] at each step, so the width divided by below is never zero, even
  // with repeated points. On 0, 1, 3, 4 a query of 2 narrows to segment 1 with t = 0.5.
  while (hi - lo > 1) {
    const std::size_t mid = (lo + hi) / 2;
    if (x >= xs[mid])
      lo = mid;
    else
      hi = mid;
  }
  return {Bracket::Kind::Between, lo, (x - xs[lo]) / (xs[hi] - xs[lo])};
}

Bracket bracket_near(std::span<const float> xs, float x, std::size_t& hint) {
  const std::size_t n = xs.size();
  if (n >= 2 && xs[0] < x && x < xs[n - 1]) {
    // Inside the ends the walk stays on the axis: xs[0] < x stops it going down past
    // segment 0 and x < xs[n - 1] going up past segment n - 2.
    std::size_t lo = std::min(hint, n - 2);
    // Neighbouring pixels mostly have near densities, so a few steps tend to do; after eight the
    // search falls back to bisection, which bounds the cost of a jump across the axis.
    for (int steps = 0; steps < 8; ++steps) {
      if (x < xs[lo]) {
        --lo;
      } else if (x >= xs[lo + 1]) {
        ++lo;
      } else {
        hint = lo;
        return {Bracket::Kind::Between, lo, (x - xs[lo]) / (xs[lo + 1] - xs[lo])};
      }
    }
  }
  const Bracket b = bracket_of(xs, x);
  // A query off the axis leaves the hint where it was, ready for the next one inside.
  if (b.kind == Bracket::Kind::Between) hint = b.lo;
  return b;
}

// v = 0.4 over l = 0.2 with a = 0.5 gives 0.4 x 2^0.5, about 0.566. A value equal to its mean,
// from 1e-6 up, comes back unchanged, because the logarithm of 1 comes out as exactly 0 here.
float acutance_value(float v, float l, float a) {
  namespace k = acutance_power;
  const float big_v = std::max(v, k::kSmallest);
  const float big_l = std::max(l, k::kSmallest);
  const float r = std::max(big_v / big_l, k::kSmallestNormal);
  const auto bits = std::bit_cast<std::uint32_t>(r);
  // Splits r into m x 2^e with m from 0.5 up to 1: r = 3 has the exponent field 128, so e = 2 and
  // m = 0.75.
  const auto e = static_cast<std::int32_t>(bits >> 23) - 126;
  const float m = std::bit_cast<float>((bits & 0x007fffffu) | 0x3f000000u);
  // A low m is doubled and e lowered by one, which keeps x = m - 1 between about -0.29 and 0.41,
  // near zero where the polynomial is good. r = 1 starts as 0.5 x 2^1 and ends with x = 0 and e =
  // 0.
  const bool low = m < k::kSqrtHalf;
  const float fe = static_cast<float>(e) - (low ? 1.0f : 0.0f);
  const float x = (m - 1.0f) + (low ? m : 0.0f);
  const float z = x * x;
  float y = k::kLog[0];
  for (std::size_t i = 1; i < k::kLog.size(); ++i) y = y * x + k::kLog[i];
  y = (y * x) * z;
  // The small terms are gathered first and the largest, e times the high part of ln 2, is added
  // last, so that less is lost to rounding.
  y = y + fe * k::kLnLow;
  y = y - 0.5f * z;
  const float ln = (x + y) + fe * k::kLnHigh;

  const float t = std::min(std::max(a * ln, k::kLowest), k::kHighest);
  // The whole number of doublings nearest to t: t = 1 gives floor(1.94) = 1, leaving w = 0.307,
  // whose exponential 1.359 times 2 is 2.718.
  const float fx = std::floor(t * k::kLog2e + 0.5f);
  float w = t - fx * k::kLnHigh;
  w = w - fx * k::kLnLow;
  const float w2 = w * w;
  float q = k::kExp[0];
  for (std::size_t i = 1; i < k::kExp.size(); ++i) q = q * w + k::kExp[i];
  q = (q * w2 + w) + 1.0f;
  // Builds 2^fx by writing the exponent field. The bounds on t keep fx within -126 to 127 and the
  // field within 1 to 254, so the scale is neither subnormal nor infinite.
  const float scale = std::bit_cast<float>(static_cast<std::uint32_t>(static_cast<std::int32_t>(fx) + 127) << 23);
  const float power = big_v * (q * scale);
  // Taking the bits apart turns a NaN ratio into an ordinary number, so the NaN is put back here;
  // it shows for a NaN mean under a positive value.
  const float kept = r == r ? power : r;
  return v > 0.0f ? kept : 0.0f;
}

void acutance_row(float* pixels, std::size_t c, const float* means, std::size_t n, float a, bool vector) {
  std::size_t x = 0;
#if defined(__x86_64__)
  if (vector) x = acutance_row_avx2(pixels, c, means, n, a);
#else
  (void)vector;
#endif
  // Goes on from the pixel where the vector path stopped, or from 0 when it did not run.
  for (; x < n; ++x) pixels[3 * x + c] = acutance_value(pixels[3 * x + c], means[x], a);
}

void grain_row(std::size_t y, const PlaneView& layer, float* out, const LayerDraw& draw) {
  const double threshold = poisson_threshold(draw.statistics);
  const float per_particle = draw.ceiling / draw.particles;
  const std::uint32_t row = draw.origin_y + static_cast<std::uint32_t>(y);
  for (std::size_t x = 0; x < layer.width; ++x) {
    // The share of the ceiling that is filled, held strictly between 0 and 1 so that the Poisson
    // mean below is positive.
    const float p = std::clamp((layer.at(y, x) + draw.floor) / draw.ceiling, 1e-6f, 0.999999f);
    // The uniformity makes the grain finer as the density rises. The last factor keeps e above
    // zero even when p and the uniformity are near 1.
    const float e = 1.0f - (p * draw.uniformity) * 0.999999f;
    // e cancels in the mean but not in the variance, which gives law_at's moments. With ceiling 2,
    // 100 particles, uniformity 0.5 and p = 0.25, e is 0.875, lambda 28.57 and one count weighs
    // 0.0175, so the mean is 0.5.
    const double lambda = static_cast<double>(draw.particles / e) * static_cast<double>(p);
    // A fresh generator for each pixel, however many numbers the last one used: a tile with
    // origin_x = 100 draws its column 5 as the picture's column 105.
    PixelGenerator generator(seed_at(draw.stream, draw.origin_x + static_cast<std::uint32_t>(x), row));
    const double k = poisson(lambda, threshold, generator);
    out[x] = e * (per_particle * static_cast<float>(k));
  }
}

void blur_in_place(Plane& plane, float sigma, BufferPool& pool) {
  PooledPair planes(pool);
  blur_into(PlaneView::of(plane), planes.temp, planes.out, sigma, kTruncate);
  // Only the values change hands, so the plane must have the pool's frame size. Pointers taken
  // into it before the call no longer point to its data.
  std::swap(plane.values, planes.out.values);
}

Status grain_mix(HostFrame& grained, const HostFrame& density, const HostFrame* base, const film_data::Profile& film,
                 const GrainParams& p, const ParticleModel& m) {
  if (base == nullptr) return fail("apply_grain builds the base this mix is over");
  const float t = std::min(std::max(p.luma, 0.0f), 1.0f);
  const float k = t / 1.7320508f;
  // Brings the mix of three independent unit deviates back to unit variance, (1 - t)^2 + 2t(1 -
  // t)/sqrt(3) + t^2. At t = 0.5 that is 0.789 and the factor 1.126; at t = 1 the channels share
  // one deviate.
  const float inv_norm = 1.0f / std::sqrt((2.0f * t * (1.0f - t)) / 1.7320508f + (t * t + (1.0f - t) * (1.0f - t)));
  const std::array<ChannelCurves, 3> curves{channel_curves(film, 0), channel_curves(film, 1), channel_curves(film, 2)};
  for_rows(density.height(), [&](std::size_t y) {
    const float* d = density.row(y).data();
    const float* b = base->row(y).data();
    float* g = grained.row(y).data();
    std::array<std::size_t, 3> hints{};
    for (std::size_t x = 0; x < density.width(); ++x) {
      std::array<float, 3> sigma, n;
      for (std::size_t c = 0; c < 3; ++c) {
        const float variance = law_at(curves[c], curves[c].locate(d[3 * x + c], hints[c]), m, p, c).variance;
        // The bound lets the division below run where the law has no spread; the same sigma is
        // multiplied back in afterwards.
        sigma[c] = std::max(std::sqrt(std::max(variance, 0.0f)), 1e-6f);
        n[c] = (g[3 * x + c] - b[3 * x + c]) / sigma[c];
      }
      // Needs all three deviates, so they are read before any channel of the pixel is written.
      const float shared = ((n[0] + n[1]) + n[2]) * k;
      for (std::size_t c = 0; c < 3; ++c)
        g[3 * x + c] = ((1.0f - t) * n[c] + shared) * sigma[c] * inv_norm + b[3 * x + c];
    }
  });
  return {};
}

Result<HostFrame> grain_extract(HostFrame grained, HostFrame* base, const GrainParams& p, BufferPool& pool) {
  const std::size_t h = grained.height(), w = grained.width();
  const bool spreads = p.acutance_on || p.blur_px > 0.0f;
  if (p.texture == Texture::WholeField) {
    // Stays all false when nothing spreads, and the loop below then only takes off the minimum
    // density.
    AcutanceScales acutance;
    if (spreads) {
      PooledPair planes(pool);
      acutance = whole_field_acutance(grained, p, planes);
    }
    for_rows(h, [&](std::size_t y) {
      float* g = grained.row(y).data();
      for (std::size_t x = 0; x < w; ++x)
        for (std::size_t c = 0; c < 3; ++c) {
          float v = g[3 * x + c];
          // Scaled before the subtraction, because the sums behind the scale were taken with the
          // minimum density still in.
          if (acutance.scaled[c]) v *= acutance.scale[c];
          g[3 * x + c] = v - p.density_min[c];
        }
    });
    return grained;
  }

  if (base == nullptr) return fail("apply_grain builds the base this extract is over");
  HostFrame& noise = grained;  // N = G - B
  for_rows(h, [&](std::size_t y) {
    float* n = noise.row(y).data();
    const float* b = base->row(y).data();
    for (std::size_t i = 0; i < 3 * w; ++i) n[i] -= b[i];
  });
  if (spreads) {
    PooledPair planes(pool);
    for (std::size_t c = 0; c < 3; ++c) {
      if (p.blur_px > 0.0f) {
        blur_channel(noise, c, p.blur_px, planes);
        // The grain blur is meant for the whole picture, so the base gets it too, in the caller's
        // frame; the acutance after it touches the noise alone.
        blur_channel(*base, c, p.blur_px, planes);
      }
      if (p.acutance_on) grain_only_acutance(noise, c, p.acutance_px, p.acutance, planes);
    }
  }
  for_rows(h, [&](std::size_t y) {
    float* n = noise.row(y).data();
    const float* b = base->row(y).data();
    for (std::size_t x = 0; x < w; ++x)
      for (std::size_t c = 0; c < 3; ++c) n[3 * x + c] = (b[3 * x + c] - p.density_min[c]) + n[3 * x + c];
  });
  // noise is a reference, so without the move the frame would be copied on return.
  return std::move(noise);
}

Result<HostFrame> apply_grain(const HostFrame& density, const film_data::Profile& film, const GrainParams& params,
                              BufferPool& pool) {
  // Planes from the pool have its size but are walked with the frame's width and height, so the
  // two must agree.
  if (pool.height() != density.height() || pool.width() != density.width()) return fail("Output buffer size mismatch");
  auto model = fit_particle_model(film.data.density_curves_layers, params);
  if (!model) return fail(model.error());
  const std::size_t w = density.width(), h = density.height();
  const bool draws_counts = params.statistics != Statistics::Gaussian;
  // The Poisson statistics add their layers up from zero; the Gaussian one writes every value.
  HostFrame grained = draws_counts ? HostFrame::zeros(w, h) : HostFrame::uninitialised(w, h);
  std::optional<HostFrame> base;
  // The base costs a second frame and its blurs, so it is built only for the luma pass or the
  // GrainOnly texture; a null pointer tells the passes below to leave it out.
  if (params.luma > 0.0f || params.texture == Texture::GrainOnly)
    base = draws_counts ? HostFrame::zeros(w, h) : HostFrame::uninitialised(w, h);
  HostFrame* base_ptr = base ? &*base : nullptr;
  if (draws_counts)
    exact_statistics(density, film, params, *model, grained, base_ptr, pool);
  else
    gaussian_statistics(density, film, params, *model, grained, base_ptr, pool);
  // Has to come before grain_extract, which blurs the base, may turn the frame into noise and
  // takes off the minimum density that this mix still expects.
  if (params.luma > 0.0f) {
    if (auto mixed = grain_mix(grained, density, base_ptr, film, params, *model); !mixed) return fail(mixed.error());
  }
  return grain_extract(std::move(grained), base_ptr, params, pool);
}

}  // namespace talvane::film_simulation
