/*
 * Bakes a three-channel pointwise computation into a Lut3D by running it once over an image whose
 * pixels are the table's lattice points. stored_or_baked asks the table store first and calls the
 * given bake function only when that yields nothing. bake_lut does the work: it builds the axis,
 * fills the reference image, runs the computation and copies the result into the table. The image
 * varies channel 2 fastest and the table channel 0, so fill and extraction must agree on both
 * orders. The logger and the map of buffer pools are the state that outlives a call.
 */
#include "film_simulation/tables/lut_bake.hpp"

#include <chrono>
#include <cmath>
#include <map>
#include <mutex>

#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "film_data/profile.hpp"
#include "util/table_store.hpp"
#include "film_simulation/core/buffer_pool.hpp"
#include "film_simulation/core/fingerprint.hpp"
#include "logging/logging.hpp"
#include "spectral/quorvel2025.hpp"
#include "util/assert.hpp"
#include "util/table_store.hpp"

namespace talvane::film_simulation {

namespace {

// Looked up on the first call and kept for the life of the process. Initialisation of a
// function-local static is thread-safe, so concurrent bakes can all start here.
const std::shared_ptr<spdlog::logger>& lut_logger() {
  static const auto logger = logging::logger("talvane::film_simulation::lut");
  return logger;
}

using Clock = std::chrono::steady_clock;

double elapsed_ms(Clock::time_point since) {
  return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

// The normalised ST 2084 EOTF of a code value in [0, 1], with the exponents
// 1 / 78.84375 and 1 / 0.1593017578125 as stored.
float pq_eotf(float t) {
  // At t = 1, v is 1 and the quotient is 0.1640625 / 0.1640625 = 1. At t = 0, v is 0, the
  // numerator is clamped and the result is 0. The clamp also keeps a negative base out of the
  // outer pow, which would return NaN for a fractional exponent.
  const float v = std::pow(t, 0.012683313f);
  return std::pow(std::max(v - 0.8359375f, 0.0f) / (18.8515625f - 18.6875f * v), 6.277395f);
}

void write_pixel(HostFrame& image, std::size_t pixel, std::span<const float> axis, std::size_t i0, std::size_t i1,
                 std::size_t i2) {
  float* p = image.values().data() + 3 * pixel;
  p[0] = axis[i0];
  p[1] = axis[i1];
  p[2] = axis[i2];
}

void copy_entry(const HostFrame& result, std::size_t pixel, Lut3D& table, std::size_t entry) {
  const float* src = result.values().data() + 3 * pixel;
  float* dst = table.data.data() + 3 * entry;
  dst[0] = src[0];
  dst[1] = src[1];
  dst[2] = src[2];
}

HostFrame blank_reference(std::size_t nodes) {
  const std::size_t side = reference_side(nodes);
  // This holds only when the node count is a perfect square: 16 nodes give 64 · 64 = 4096 = 16³,
  // but 17 give a truncated side of 70 and 4900 pixels for 4913 points. The sequential fill writes
  // n³ pixels whatever the side, so a smaller image would be overrun.
  TALVANE_ASSERT(side * side == nodes * nodes * nodes, "three channels per pixel");
  return HostFrame::zeros(side, side);
}

// The plan's table (its lattice and axis) holding `data` as its triples.
Lut3D plan_table(const BakePlan& plan, std::vector<float> data) {
  const float m = plan.max_input;
  Lut3D table = Lut3D::new_pq(plan.nodes, {0.0f, 0.0f, 0.0f}, {m, m, m}, std::move(data));
  // The flag must describe the axis that bake_lut samples. Both read plan.linear_axis, so a lookup
  // places its nodes where the computation was evaluated.
  table.uniform_grid = plan.linear_axis;
  return table;
}

}  // namespace

// Needs at least two nodes, since with one the position i / last is 0 / 0. The first entry is
// exactly 0, and the last is max to within rounding.
std::vector<float> lut_axis_pq(std::uint64_t nodes, float max) {
  std::vector<float> axis(nodes);
  const float last = static_cast<float>(nodes - 1);
  // Scaling by 100 and back can round differently from a plain product with max, so simplifying
  // the expression may change the last bits of the axis and of the tables baked from it.
  for (std::size_t i = 0; i < nodes; ++i) axis[i] = (pq_eotf(static_cast<float>(i) / last) * 100.0f) * max / 100.0f;
  return axis;
}

std::vector<float> lut_axis_linear(std::uint64_t nodes, float max) {
  std::vector<float> axis(nodes);
  const float last = static_cast<float>(nodes - 1);
  for (std::size_t i = 0; i < nodes; ++i) axis[i] = static_cast<float>(i) / last * max;
  return axis;
}

std::size_t reference_side(std::uint64_t nodes) {
  return static_cast<std::size_t>(std::sqrt(static_cast<float>(nodes * nodes * nodes)));
}

std::shared_ptr<BufferPool> reference_pool(std::size_t side) {
  static std::mutex mutex;
  static std::map<std::size_t, std::shared_ptr<BufferPool>> pools;
  // The lock covers lookup, creation and fit together, so no other thread can receive a pool that
  // has not been sized yet. The map keeps its own reference, so a pool outlives the bakes that use
  // it.
  std::lock_guard lock(mutex);
  auto& pool = pools[side];
  if (!pool) {
    pool = std::make_shared<BufferPool>();
    pool->fit(side, side, true);
  }
  return pool;
}

HostFrame fill_reference_sequential(std::span<const float> axis, LatticeRecord& record) {
  const std::size_t n = axis.size();
  HostFrame image = blank_reference(n);
  // The record is an output and may arrive with old entries. Extraction asserts that it holds
  // exactly n³ of them.
  record.clear();
  record.reserve(n * n * n);
  std::size_t pixel = 0;
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j)
      for (std::size_t k = 0; k < n; ++k) {
        write_pixel(image, pixel++, axis, i, j, k);
        record.push_back({static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(j),
                          static_cast<std::uint32_t>(k)});
      }
  return image;
}

HostFrame fill_reference_parallel(std::span<const float> axis) {
  const std::size_t n = axis.size();
  HostFrame image = blank_reference(n);
  const std::size_t side = image.width();
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, side), [&](const tbb::blocked_range<std::size_t>& rows) {
    for (std::size_t y = rows.begin(); y != rows.end(); ++y)
      for (std::size_t x = 0; x < side; ++x) {
        const std::size_t p = y * side + x;
        // The indices are recovered from the pixel number alone, so rows can be filled in any
        // order and no two tasks write the same pixel. With n = 16 and side 64, row 4 and column
        // 44 are pixel 300, which is lattice point (1, 2, 12).
        write_pixel(image, p, axis, p / (n * n), (p / n) % n, p % n);
      }
  });
  return image;
}

void extract_sequential(const HostFrame& result, const LatticeRecord& record, Lut3D& table) {
  const std::size_t n = table.resolution;
  TALVANE_ASSERT(result.pixel_count() == record.size() && record.size() == n * n * n,
                 "a bake's result holds one pixel per lattice point");
  for (std::size_t p = 0; p < record.size(); ++p) {
    const auto& [i0, i1, i2] = record[p];
    // Channel 0 varies fastest in the table. For n = 16 the point (1, 2, 12) recorded at pixel 300
    // goes to entry 1 + 32 + 3072 = 3105.
    copy_entry(result, p, table, i0 + n * i1 + n * n * i2);
  }
}

void extract_parallel(const HostFrame& result, Lut3D& table) {
  const std::size_t n = table.resolution;
  TALVANE_ASSERT(result.pixel_count() == n * n * n, "a bake's result holds one pixel per lattice point");
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n * n * n), [&](const tbb::blocked_range<std::size_t>& r) {
    for (std::size_t entry = r.begin(); entry != r.end(); ++entry) {
      // The inverse of the table's layout: entry 3105 with n = 16 splits into (1, 2, 12), and the
      // next line reads it from pixel 256 + 32 + 12 = 300. Each task writes only its own entries,
      // so no locking is needed.
      const std::size_t i0 = entry % n, i1 = (entry / n) % n, i2 = entry / (n * n);
      copy_entry(result, n * n * i0 + n * i1 + i2, table, entry);
    }
  });
}

Result<Lut3D> stored_or_baked(std::string_view kind, std::uint64_t key, const BakePlan& plan,
                              const std::function<Result<Lut3D>()>& bake, bool keep) {
  const std::uint64_t n = plan.nodes;
  if (auto stored = load_table(kind, key, 3 * n * n * n)) {
    lut_logger()->debug("{} {}³ LUT read from the table store", plan.prefix, n);
    // Only the values come from the store. Range, node count and grid kind are taken from the
    // plan, so the key has to change whenever one of those does.
    return plan_table(plan, std::move(stored->values));
  }
  auto baked = bake();
  // Clearing keep stops the write but not the read above, so a table stored earlier under the same
  // key is still returned.
  if (!baked || !keep) return baked;
  if (auto stored = store_table(kind, key, 0, baked->data); !stored)
    lut_logger()->debug("{} the table is not kept: {}", plan.prefix, stored.error());
  return baked;
}

Result<Lut3D> bake_lut(const BakePlan& plan, const BakeComputation& compute) {
  const auto& log = lut_logger();
  const std::uint64_t n = plan.nodes;
  log->debug("{} Generating {}³ LUT ({}={:.1f})...", plan.prefix, n, plan.bound_name, plan.max_input);
  const auto start = Clock::now();

  const std::vector<float> axis = plan.linear_axis ? lut_axis_linear(n, plan.max_input)
                                                   : lut_axis_pq(n, plan.max_input);
  Lut3D table = plan_table(plan, std::vector<float>(3 * n * n * n, 0.0f));

  const std::size_t side = reference_side(n);
  log->debug("{} Creating {}: {}×{} ({} pixels)...", plan.prefix, plan.image_name, side, side, side * side);
  const auto grid_start = Clock::now();
  // Stays empty for a parallel plan, because extract_parallel works out the positions by itself.
  LatticeRecord record;
  const HostFrame reference = plan.parallel ? fill_reference_parallel(axis) : fill_reference_sequential(axis, record);
  const double grid_ms = elapsed_ms(grid_start);

  log->debug("{} Processing all grid points in one batch ({})...", plan.prefix, plan.computation);
  const auto batch_start = Clock::now();
  auto result = compute(reference);
  if (!result) return fail(result.error());
  // Extraction addresses the result by pixel number, so a frame with another width would put
  // values in the wrong entries even if its pixel count matched.
  TALVANE_ASSERT(result->width() == side && result->height() == side, "a bake's computation keeps the frame shape");
  const double batch_ms = elapsed_ms(batch_start);

  log->debug("{} Extracting LUT values from batch result...", plan.prefix);
  const auto extract_start = Clock::now();
  if (plan.parallel)
    extract_parallel(*result, table);
  else
    extract_sequential(*result, record, table);
  const double extract_ms = elapsed_ms(extract_start);

  const double total_ms = elapsed_ms(start);
  if (plan.parallel)
    log->debug("{} Generated in {:.1f} ms ({} points): grid {:.1f}, batch {:.1f}, extract {:.1f}", plan.prefix,
               total_ms, n * n * n, grid_ms, batch_ms, extract_ms);
  else
    log->debug("{} Generated in {:.1f} ms ({} points)", plan.prefix, total_ms, n * n * n);

  // The distance between neighbouring grey entries (i, i, i). For n = 16 it is 273, so mid is
  // entry 8 · 273 = 2184 and white is 15 · 273 = 4095, the last one.
  const std::uint64_t diagonal = n * n + n + 1;
  const float *black = table.data.data(), *mid = table.data.data() + 3 * ((n / 2) * diagonal),
                     *white = table.data.data() + 3 * ((n - 1) * diagonal);
  log->debug("{} Sample values: black=[{:.4f}, {:.4f}, {:.4f}], mid=[{:.4f}, {:.4f}, {:.4f}], white=[{:.4f}, {:.4f}, {:.4f}]",
             plan.prefix, black[0], black[1], black[2], mid[0], mid[1], mid[2], white[0], white[1], white[2]);
  return table;
}

}  // namespace talvane::film_simulation
