#pragma once
// The grain's random source. No value comes from a shared generator: every draw is a pure
// function of a stream number and a pixel's column and row through a 32-bit counter
// hash, so a frame's grain does not depend on how its rows are spread over threads, and
// a device kernel with the same constants draws the same numbers.
//
// A pixel's generator is one u32 state S = seed_at(stream, x, y); its draw k (k = 1, 2,
// ...) is mix32(S + k * 0x9e3779b9). All integer arithmetic wraps.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "film_simulation/film/grain_model.hpp"

namespace talvane::film_simulation {

inline constexpr std::uint32_t kGoldenGamma = 0x9e3779b9u;

// The 32-bit finaliser with multipliers 0x7feb352d and 0x846ca68b; mix32(0) = 0.
constexpr std::uint32_t mix32(std::uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352du;
  x ^= x >> 15;
  x *= 0x846ca68bu;
  x ^= x >> 16;
  return x;
}

constexpr std::uint32_t seed_at(std::uint32_t stream, std::uint32_t x, std::uint32_t y) {
  std::uint32_t s = mix32(stream ^ kGoldenGamma);
  s = mix32(s ^ (x * 0x85ebca6bu));
  return mix32(s ^ (y * 0xc2b2ae35u));
}

// One pixel's generator: hands out draws 1, 2, 3, ... in order.
class PixelGenerator {
 public:
  explicit constexpr PixelGenerator(std::uint32_t state) : state_(state) {}

  constexpr std::uint32_t next() {
    ++drawn_;
    return mix32(state_ + drawn_ * kGoldenGamma);
  }
  // (a << 32) | b of the next two draws a, b.
  constexpr std::uint64_t next_u64() {
    const std::uint64_t a = next();
    return (a << 32) | next();
  }
  constexpr std::uint32_t draws() const { return drawn_; }

 private:
  std::uint32_t state_;
  std::uint32_t drawn_ = 0;
};

// f32(w >> 8) * 2^-24 + 2^-25 of one draw w, in single precision: in (0, 1], never 0.
float next_uniform(PixelGenerator& g);

// Doubles from a u64 v.
double closed_open_double(std::uint64_t v);  // (v >> 11) * 2^-53, in [0, 1)
double open_double(std::uint64_t v);         // in (0, 1)
double symmetric_double(std::uint64_t v);    // in [-1, 1)

// A standard normal by Box-Muller in single precision from draws 1 and 2 of the pixel's
// generator; |z| <= sqrt(-2 ln 2^-25), about 5.89.
float normal_at(std::uint32_t stream, std::uint32_t x, std::uint32_t y);

// normal_at over a width x height field from (x0, y0), row by row, for a field of at
// most 2 megapixels (none for a larger one, whose values are best formed where they are
// read): the same at every render of a frame, so the fields of the last few (each
// channel's stream of a preview the window renders again and again) are kept and shared.
std::shared_ptr<const std::vector<float>> normal_field(std::uint32_t stream, std::uint32_t x0, std::uint32_t y0,
                                                       std::size_t width, std::size_t height);

// A standard normal by the 256-layer ziggurat of Marsaglia and Tsang: four draws a
// trial, from the generator's next draw on.
double ziggurat_normal(PixelGenerator& g);

// A Poisson count of mean lambda (f64 throughout): 0 without a draw for lambda <= 0; the
// rounded normal approximation above `threshold`; Knuth's multiplication method below
// 10; otherwise the transformed rejection method PTRS (Hoermann 1993).
double poisson(double lambda, double threshold, PixelGenerator& g);

// The Poisson sampler's threshold for the statistics: 500 for Exact, 30 for Fast,
// infinity for Gaussian (which never draws counts).
double poisson_threshold(Statistics statistics);

}  // namespace talvane::film_simulation
