#pragma once
// Baking a pointwise stage into a Lut3D: every lattice point of the table becomes one
// pixel of a square reference image (N is a perfect square, so N³ pixels fill a side of
// N·√N exactly), the stage's own host computation runs over that image in one batch, and
// each result pixel is copied into its table entry. The table therefore holds exactly
// what the stage gives at the lattice points.
//
// Lattice point (i0, i1, i2) (the axis indices of input channels 0, 1, 2) is reference
// pixel N²·i0 + N·i1 + i2 and table entry i0 + N·i1 + N²·i2.
//
// Every bake logs debug lines of the target "talvane::film_simulation::lut" under a fixed
// prefix ("[Stage2 LUT]", "[Stage5 LUT]", "[Stage7 LUT]").
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "film_simulation/tables/lut3d.hpp"
#include "image_processing/host_frame.hpp"
#include "util/lru_cache.hpp"
#include "util/result.hpp"

namespace talvane::film_simulation {

class BufferPool;

// The upper end of the density tables (enlarger and scanner).
inline constexpr float LUT_MAX_DENSITY = 4.0f;

// N values from 0 to `max`, the same for the three input channels: the PQ axis is
// max · E(i / (N − 1)) with E the normalised ST 2084 EOTF, so that the table's input warp
// maps value i back onto node i; the linear axis is i / (N − 1) · max.
std::vector<float> lut_axis_pq(std::uint64_t nodes, float max);
std::vector<float> lut_axis_linear(std::uint64_t nodes, float max);

// The side of the reference image: the integer part of the single-precision √(N³).
std::size_t reference_side(std::uint64_t nodes);

// The buffer pool for side x side reference frames: one per side for the process, made on
// first use and shared by the bakes of every thread (the pool locks itself), so that a
// re-bake finds the spectral buffers of the last one.
std::shared_ptr<BufferPool> reference_pool(std::size_t side);

// The lattice index triple of each reference pixel, in pixel order.
using LatticeRecord = std::vector<std::array<std::uint32_t, 3>>;

// The reference image filled in one sequential loop over (i0, i1, i2), with its record.
HostFrame fill_reference_sequential(std::span<const float> axis, LatticeRecord& record);
// The same image, its rows filled on the thread pool.
HostFrame fill_reference_parallel(std::span<const float> axis);

// Every result pixel into its table entry: by walking the record, or entry by entry on
// the thread pool.
void extract_sequential(const HostFrame& result, const LatticeRecord& record, Lut3D& table);
void extract_parallel(const HostFrame& result, Lut3D& table);

// What a baker says about itself in its log lines, and how it lays out its work.
struct BakePlan {
  std::string_view prefix;       // "[Stage5 LUT]"
  std::string_view bound_name;   // "max_density" or "max_value"
  std::string_view image_name;   // "reference density image" or "reference image"
  std::string_view computation;  // "enlarger projection"
  std::uint64_t nodes = 0;       // N
  float max_input = LUT_MAX_DENSITY;
  bool linear_axis = false;  // a uniform grid (the linear scanner table)
  // Fill and extract on the thread pool, and log the grid, batch and extraction times
  // (the spectral baker); otherwise sequentially with the record.
  bool parallel = false;
};

// The stage computation over the reference image: a frame of the same shape, or an error.
using BakeComputation = std::function<Result<HostFrame>(const HostFrame& reference)>;

// The common steps of every baker: logs, axis, table, reference image, the computation,
// extraction and the sample values. The computation's error is returned unchanged.
Result<Lut3D> bake_lut(const BakePlan& plan, const BakeComputation& compute);

// A table kept between runs in the table store under its kind ("print-table") and a key
// that names every input of its bake but the program itself, which the store tells apart
// on its own: the table of `plan` read from there, or else the one `bake` makes, which is
// then kept there with `keep` (a table the store does not take is only logged). The
// bake's error is returned unchanged.
Result<Lut3D> stored_or_baked(std::string_view kind, std::uint64_t key, const BakePlan& plan,
                              const std::function<Result<Lut3D>()>& bake, bool keep = true);

// A baked table with the key it is cached under.
struct KeyedTable {
  std::uint64_t key = 0;
  std::shared_ptr<const Lut3D> table;
};

}  // namespace talvane::film_simulation
