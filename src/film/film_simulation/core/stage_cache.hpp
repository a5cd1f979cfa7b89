#pragma once
// The result caches of the stages. All share LruCache's design (a mutex around a
// least-recently-used map from a 64-bit key to a shared value, with an enabled flag; a
// capacity of 0 counts as 1); the output cache of a stage also counts its bytes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "film_simulation/core/frame.hpp"
#include "film_simulation/core/step.hpp"
#include "util/lru_cache.hpp"
#include "util/result.hpp"

namespace talvane::film_simulation {

struct Lut3D;  // a baked 3-D colour table

class CacheBudget;

class StageCache : public LruCache<std::uint64_t, StageImage> {
 public:
  using LruCache::LruCache;

  // As LruCache::put; then the budget this cache shares, if any, is kept.
  Value put(std::uint64_t key, Value value);

  // The bytes of every image held (StageImage::bytes), whether enabled or not.
  std::uint64_t bytes() const;

  void set_budget(std::shared_ptr<CacheBudget> budget) { budget_ = std::move(budget); }

 private:
  std::shared_ptr<CacheBudget> budget_;
};

// A byte budget over the output caches of one pipeline, on top of their entry counts:
// whenever a store leaves them holding more, older results go, the oldest of the cache
// that holds most first, until they fit or each cache holds only its latest result (the
// one the next run reads).
class CacheBudget {
 public:
  explicit CacheBudget(std::uint64_t bytes) : bytes_(bytes) {}

  // Every cache shares this budget from now on.
  static void share(const std::shared_ptr<CacheBudget>& budget, std::span<const std::shared_ptr<StageCache>> caches);

  void keep();
  std::uint64_t bytes() const { return bytes_; }

 private:
  std::uint64_t bytes_;
  std::mutex mutex_;  // one keeper at a time; taken before any cache's own lock
  std::vector<std::weak_ptr<StageCache>> caches_;
};

using ScanHistogram = std::array<std::uint32_t, 256>;

using LutCache = LruCache<std::uint64_t, Lut3D>;
using GpuLutCache = LruCache<std::uint64_t, DeviceLut>;
using ScanCache = LruCache<std::uint64_t, ScanHistogram>;
using ScanLutCache = LruCache<std::uint64_t, std::array<ScanHistogram, 4>>;

class GpuContext;

// The upload of a table found in `uploads` under `key`, or made from `table()` (which
// gives none when there is no table to be had) and stored there.
Result<std::shared_ptr<const DeviceLut>> uploaded_table(GpuLutCache& uploads, std::uint64_t key,
                                                        const std::function<std::shared_ptr<const Lut3D>()>& table,
                                                        GpuContext& gpu);
// The table stage's step of a fused chain: the upload of `table` found in `uploads` under
// `key`, or made and stored there.
Result<Step> table_step(GpuLutCache& uploads, std::uint64_t key, const Lut3D& table, GpuContext& gpu,
                        LutInterpolation interpolation);
// A table stage's own device path: the input through the table of its step (read as
// the step says) as a device image, or none (the host path runs) without a step or when
// the device refuses the pass.
Result<std::optional<ImagePtr>> table_on_device(const std::optional<Step>& step, const ImagePtr& input, GpuContext& gpu,
                                                Precision precision);

// The four table caches that every pipeline of the process shares, created on first use.
struct TableCaches {
  std::shared_ptr<LutCache> spectral;     // spectral stage tables
  std::shared_ptr<LutCache> enlarger;     // enlarger stage tables
  std::shared_ptr<LutCache> scanner;      // scanner stage tables
  std::shared_ptr<LutCache> linear_scan;  // the scan analysis's linear-scan tables
};
const TableCaches& table_caches();

}  // namespace talvane::film_simulation
