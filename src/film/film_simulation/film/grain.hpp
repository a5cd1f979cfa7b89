#pragma once
// Film grain put into a density frame on the host, drawn per sub-layer from the particle
// model in absolute densities (the stock's minimum density added on entry, taken off at
// the end):
//   Exact, Fast  each sub-layer of each channel is a Poisson count of particles per
//                pixel, scaled to density, blurred by the sub-layer's particle radius
//                and summed into its channel;
//   Gaussian     each channel is one normal deviate with the law's mean and variance,
//                blurred by the channel's mean particle radius.
// Then, in order: the luma pass (part of the grain common to the three channels), the
// grain blur, the acutance (on the whole field or on the grain alone), and the minimum
// density taken off.
//
// Every pass runs its rows on the thread pool; random numbers depend only on (stream,
// column, row), and every sum runs in a fixed order, so the same inputs give the same
// frame bit for bit whatever the number of threads. Scratch planes come from the pool
// (fitted to the frame) and go back to it.
#include <cstddef>
#include <cstdint>
#include <span>

#include "film_simulation/film/blur.hpp"
#include "film_simulation/film/grain_model.hpp"
#include "image_processing/host_frame.hpp"
#include "util/result.hpp"

namespace talvane::film_data {
struct Profile;
}

namespace talvane::film_simulation {

class BufferPool;

// The place of a query on an ascending axis.
struct Bracket {
  enum class Kind : std::uint8_t { Below, Above, Between };
  Kind kind = Kind::Below;
  std::size_t lo = 0;
  float t = 0.0f;

  // y[0] below, y[n - 1] above, else y[lo] + t (y[lo + 1] - y[lo]).
  float read(std::span<const float> y) const;
};

// Below at or under axis[0], Above at or over the last value, else bisection. The axis
// holds at least one value.
Bracket bracket_of(std::span<const float> axis, float x);

// bracket_of on a non-decreasing axis, looked for from segment `hint` (the last query's
// segment, which it updates) before bisecting: on such an axis a query inside the ends
// lies in exactly one segment, so the answer is bracket_of's.
Bracket bracket_near(std::span<const float> axis, float x, std::size_t& hint);

// One sub-layer of one channel in the Poisson statistics.
struct LayerDraw {
  float floor = 0.0f;
  float ceiling = 0.0f;
  float particles = 0.0f;
  float uniformity = 0.0f;
  std::uint32_t stream = 0;
  float radius_px = 0.0f;
  Statistics statistics = Statistics::Exact;
  std::uint32_t origin_x = 0;  // the layer's first column and row in the full picture
  std::uint32_t origin_y = 0;
};

// Row y of a sub-layer's grain: out[x] is the sub-layer's density at (y, x) drawn as a
// Poisson count of particles, for every column of `layer` (the sub-layer's density
// without its floor), from the random numbers of the picture's pixel (origin_x + x,
// origin_y + y). Allocates nothing.
void grain_row(std::size_t y, const PlaneView& layer, float* out, const LayerDraw& draw);

// The whole-field acutance of value v over its local mean l, amount a:
// v > 0 ? max(v, 1e-6)^(1 + a) / max(l, 1e-6)^a : 0, worked out as V exp(a ln(V / L))
// (V, L the bounded values) with polynomial ln and exp, within a few units in the last
// place of the powers' quotient.
float acutance_value(float v, float l, float a);

// Channel c of n interleaved three-channel pixels becomes acutance_value(its value,
// means[x], a), eight pixels at a time with AVX2 when `vector` (the caller checks the
// processor): the vector path makes the same operations in the same order, so both give
// the same bits.
void acutance_row(float* pixels, std::size_t c, const float* means, std::size_t n, float a, bool vector);

// Blurs `plane` (truncate 4) through two planes of the pool, which it gives back.
void blur_in_place(Plane& plane, float sigma, BufferPool& pool);

// The grained densities of `density`, same shape; the input is not changed. Fails with
// "Output buffer size mismatch" when the pool is fitted to another frame size, and with
// the particle model's own message.
Result<HostFrame> apply_grain(const HostFrame& density, const film_data::Profile& film, const GrainParams& params,
                              BufferPool& pool);

// The luma pass, in place on the grained frame `grained` over the grain-free `base`
// (both absolute densities, blurred alike) at the clean densities `density`.
Status grain_mix(HostFrame& grained, const HostFrame& density, const HostFrame* base, const film_data::Profile& film,
                 const GrainParams& params, const ParticleModel& model);

// The grain blur, the acutance and the minimum density taken off; `base` is needed for
// the GrainOnly texture and dropped.
Result<HostFrame> grain_extract(HostFrame grained, HostFrame* base, const GrainParams& params, BufferPool& pool);

}  // namespace talvane::film_simulation
