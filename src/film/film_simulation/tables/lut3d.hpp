#pragma once
// A baked 3-D colour table: N³ output triples over a box of inputs, read back by
// trilinear or tetrahedral interpolation. The grid normally crowds towards the low end
// of each axis: a normalised input t sits at grid coordinate PQ(t) · (N − 1), with PQ
// the SMPTE ST 2084 inverse EOTF; a uniform grid puts it at t · (N − 1).
//
// Immutable once baked; any number of threads may read it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "image_processing/host_frame.hpp"
#include "spectral/matrix.hpp"

namespace talvane::film_simulation {

struct Lut3D {
  static constexpr std::size_t PQ_ENTRIES = 65536;

  // Triple of grid point (r, g, b) at 3 · ((b · N + g) · N + r): the first input channel
  // varies fastest.
  std::vector<float> data;
  // The input warp shared by the three axes: entry i is the grid coordinate of the
  // normalised input (i / 65535)².
  std::vector<float> pq;
  std::uint64_t resolution = 0;
  std::array<float, 3> input_min{};
  std::array<float, 3> input_max{};
  std::array<float, 3> inv_range{};
  bool uniform_grid = false;

  // All triples zero, the warp filled, the grid PQ-warped.
  static Lut3D new_pq(std::uint64_t resolution, const std::array<float, 3>& input_min,
                      const std::array<float, 3>& input_max);
  // The same holding `data` (3 N³ values) as its triples.
  static Lut3D new_pq(std::uint64_t resolution, const std::array<float, 3>& input_min,
                      const std::array<float, 3>& input_max, std::vector<float> data);

  // The grid coordinate of `value` on input channel `axis`, in [0, N − 1].
  float map_input_pq_fast(float value, std::size_t axis) const;

  spectral::Vec3 interpolate_trilinear(const spectral::Vec3& coordinate) const;
  spectral::Vec3 interpolate_tetrahedral(const spectral::Vec3& coordinate) const;

  spectral::Vec3 apply_pixel(const spectral::Vec3& input, bool tetrahedral) const;

  // The output triple stored at grid point (r, g, b).
  spectral::Vec3 node(std::size_t r, std::size_t g, std::size_t b) const;
};

// Every pixel of one interleaved row through Lut3D::apply_pixel; both rows hold the same
// number of pixels.
void lut_apply_row(const Lut3D& table, std::span<const float> input, std::span<float> output, bool tetrahedral);

// A new frame of the input's shape, its rows run on the thread pool.
HostFrame lut_apply_rows(const Lut3D& table, const HostFrame& input, bool tetrahedral);
// The same written into `*into` when given, a frame of the input's shape that may be the
// input itself, and returned.
HostFrame lut_apply_rows(const Lut3D& table, const HostFrame& input, HostFrame* into, bool tetrahedral);

}  // namespace talvane::film_simulation
