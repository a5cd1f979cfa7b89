/*
 * Turns the hashed draws of a PixelGenerator into uniforms, normals and Poisson counts. poisson
 * chooses by mean between multiplication, rejection and a rounded ziggurat normal, while normal_at
 * starts its own generator for a pixel and normal_field evaluates it over a region, row by row.
 * The rejection samplers use a varying number of draws, so the order in which code draws from one
 * generator is part of the result. Threads share the ziggurat tables, built once, and
 * normal_field's small cache, guarded by a mutex.
 */
#include "film_simulation/film/grain_random.hpp"

#include <array>
#include <bit>
#include <cmath>
#include <deque>
#include <limits>
#include <mutex>

#include "util/for_rows.hpp"

namespace talvane::film_simulation {

namespace {

// Marsaglia and Tsang, "The Ziggurat Method for Generating Random Variables" (2000):
// the 256-layer normal ziggurat's start R and layer area V.
constexpr double kZigR = 3.654152885361008796;
constexpr double kZigV = 0.00492867323399;

double half_gauss(double x) { return std::exp(-x * x / 2.0); }

struct Ziggurat {
  std::array<double, 257> x{};
  std::array<double, 257> f{};

  Ziggurat() {
    x[1] = kZigR;
    // Not an edge but the width the base layer would have as a plain rectangle of area V, about
    // 3.91; the part beyond R stands for the tail.
    x[0] = kZigV / half_gauss(kZigR);
    // Each layer has area V: x[i] x (f(x[i + 1]) - f(x[i])) = V, solved for the next edge.
    for (std::size_t i = 1; i < 256; ++i) x[i + 1] = std::sqrt(-2.0 * std::log(half_gauss(x[i]) + kZigV / x[i]));
    // The recurrence meets the peak only up to rounding, so the last edge is set exactly.
    x[256] = 0.0;
    for (std::size_t i = 0; i <= 256; ++i) f[i] = half_gauss(x[i]);
  }
};

const Ziggurat& ziggurat() {
  static const Ziggurat tables;
  return tables;
}

double ln_gamma(double x) {
  int sign = 0;
  // The _r variant writes the sign to a local instead of the global signgam, which threads would
  // share.
  return ::lgamma_r(x, &sign);
}

double knuth_poisson(double lambda, PixelGenerator& g) {
  // Counts the factors needed to bring the product down to e^-lambda. For lambda 1 the limit is
  // 0.368; uniforms 0.8, 0.6, 0.5 give products 0.8, 0.48, 0.24 and the count 2.
  const double limit = std::exp(-lambda);
  double p = closed_open_double(g.next_u64());
  double n = 0.0;
  while (p > limit) {
    n += 1.0;
    p *= closed_open_double(g.next_u64());
  }
  return n;
}

// Hoermann, "The transformed rejection method for generating Poisson random variables"
// (1993), algorithm PTRS; for lambda >= 10.
double ptrs_poisson(double lambda, PixelGenerator& g) {
  const double slam = std::sqrt(lambda);
  const double log_lambda = std::log(lambda);
  const double b = 0.931 + 2.53 * slam;
  const double a = -0.059 + 0.02483 * b;
  const double inv_alpha = 1.1239 + 1.1328 / (b - 3.4);
  const double v_r = 0.9277 - 3.6224 / (b - 2.0);
  for (;;) {
    const double u = closed_open_double(g.next_u64()) - 0.5;
    const double v = closed_open_double(g.next_u64());
    // For u = -0.5 this is 0 and k becomes minus infinity, which the k < 0 test rejects before the
    // logarithms.
    const double us = 0.5 - std::fabs(u);
    const double k = std::floor((2.0 * a / us + b) * u + lambda + 0.43);
    if (us >= 0.07 && v <= v_r) return k;
    if (k < 0.0 || (us < 0.013 && v > us)) continue;
    // The exact test: the right side is the log of the Poisson probability of k. The two tests
    // above settle many trials without it.
    if (std::log(v * inv_alpha / (a / (us * us) + b)) <= k * log_lambda - lambda - ln_gamma(k + 1.0)) return k;
  }
}

}  // namespace

float next_uniform(PixelGenerator& g) {
  const std::uint32_t w = g.next();
  return static_cast<float>(w >> 8) * 0x1p-24f + 0x1p-25f;
}

double closed_open_double(std::uint64_t v) { return static_cast<double>(v >> 11) * 0x1p-53; }

double open_double(std::uint64_t v) {
  // Fills the mantissa of a number in [1, 2), then subtracts slightly less than 1: v = 0 gives
  // 2^-53, so a logarithm of the result stays finite.
  return std::bit_cast<double>((v >> 12) | 0x3ff0000000000000ull) - (1.0 - 0x1p-53);
}

double symmetric_double(std::uint64_t v) {
  return std::bit_cast<double>((v >> 12) | 0x4000000000000000ull) - 3.0;
}

float normal_at(std::uint32_t stream, std::uint32_t x, std::uint32_t y) {
  PixelGenerator g(seed_at(stream, x, y));
  const float u1 = next_uniform(g);
  const float u2 = next_uniform(g);
  return std::sqrt(-2.0f * std::log(u1)) * std::cos(6.2831855f * u2);
}

std::shared_ptr<const std::vector<float>> normal_field(std::uint32_t stream, std::uint32_t x0, std::uint32_t y0,
                                                       std::size_t width, std::size_t height) {
  struct Field {
    std::uint32_t stream, x0, y0;
    std::size_t width, height;
    std::shared_ptr<const std::vector<float>> values;
  };
  constexpr std::size_t kKeptPixels = std::size_t{2} << 20;
  constexpr std::size_t kKeptFields = 6;  // two frames of three channels
  static std::mutex mutex;
  static std::deque<Field> kept;  // the most recent last
  if (width * height > kKeptPixels) return nullptr;
  {
    // The lock is dropped before the field is computed, so other callers are not held up; two that
    // miss together may each compute and store the same values.
    const std::lock_guard lock(mutex);
    for (const Field& f : kept)
      if (f.stream == stream && f.x0 == x0 && f.y0 == y0 && f.width == width && f.height == height) return f.values;
  }
  auto values = std::make_shared<std::vector<float>>(width * height);
  util::for_rows(height, [&](std::size_t y) {
    float* row = values->data() + y * width;
    for (std::size_t x = 0; x < width; ++x)
      row[x] = normal_at(stream, x0 + static_cast<std::uint32_t>(x), y0 + static_cast<std::uint32_t>(y));
  });
  const std::lock_guard lock(mutex);
  kept.push_back({stream, x0, y0, width, height, values});
  // Drops the field stored longest ago, as a hit does not reorder the queue. Callers still holding
  // its pointer keep it alive.
  if (kept.size() > kKeptFields) kept.pop_front();
  return values;
}

double ziggurat_normal(PixelGenerator& g) {
  const Ziggurat& z = ziggurat();
  for (;;) {
    const std::uint64_t v = g.next_u64();
    // The layer uses the low 8 bits and symmetric_double discards the low 12, so the two do not
    // overlap.
    const std::size_t i = static_cast<std::size_t>(v & 0xFF);
    const double u = symmetric_double(v);
    const double x = u * z.x[i];
    if (std::fabs(x) < z.x[i + 1]) return x;
    if (i == 0) {
      double tx, ty;
      do {
        // Both logarithms are negative, hence the mirrored signs in the test and in the returned
        // tail value.
        tx = std::log(open_double(g.next_u64())) / kZigR;
        ty = std::log(open_double(g.next_u64()));
      } while (!(tx * tx <= -2.0 * ty));
      return u < 0.0 ? tx - kZigR : kZigR - tx;
    }
    if (z.f[i + 1] + (z.f[i] - z.f[i + 1]) * closed_open_double(g.next_u64()) < half_gauss(x)) return x;
  }
}

double poisson(double lambda, double threshold, PixelGenerator& g) {
  // Also catches a NaN mean.
  if (!(lambda > 0.0)) return 0.0;
  if (lambda > threshold) {
    const double n = std::round(std::sqrt(lambda) * ziggurat_normal(g) + lambda);
    return std::fmax(n, 0.0);
  }
  if (lambda < 10.0) return knuth_poisson(lambda, g);
  return ptrs_poisson(lambda, g);
}

double poisson_threshold(Statistics statistics) {
  switch (statistics) {
    case Statistics::Exact: return 500.0;
    case Statistics::Fast: return 30.0;
    case Statistics::Gaussian: break;
  }
  return std::numeric_limits<double>::infinity();
}

}  // namespace talvane::film_simulation
