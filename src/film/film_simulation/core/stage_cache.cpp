/*
 * Keeps the stages' stored images within a byte limit that several caches share, and runs 3-D
 * tables on the device. Each put into a cache with a budget makes that budget re-add the bytes of
 * all its caches and evict until they fit. On the table side, a step is built around an upload
 * reused by key, then applied to an image, with an empty result sending the caller to its host
 * path.
 */
#include "film_simulation/core/stage_cache.hpp"

#include "film_simulation/core/device.hpp"

namespace talvane::film_simulation {

// Returns only what the insertion itself displaced; images the budget evicts afterwards are not
// handed back.
StageCache::Value StageCache::put(std::uint64_t key, Value value) {
  Value dropped = LruCache::put(key, std::move(value));
  if (budget_) budget_->keep();
  return dropped;
}

void CacheBudget::share(const std::shared_ptr<CacheBudget>& budget,
                        std::span<const std::shared_ptr<StageCache>> caches) {
  std::lock_guard lock(budget->mutex_);
  for (const auto& cache : caches) {
    budget->caches_.push_back(cache);
    cache->set_budget(budget);
  }
}

// Each pass drops one entry from the fullest cache holding at least two, so a cache's last image
// stays even if the total remains over the limit. With a limit of 100, one 60-byte image in A and
// two of 25 in B make 110: A is passed over, B drops one, and 85 fits.
void CacheBudget::keep() {
  std::lock_guard lock(mutex_);
  for (;;) {
    std::uint64_t total = 0, largest = 0;
    std::shared_ptr<StageCache> fullest;
    for (const auto& weak : caches_) {
      const auto cache = weak.lock();
      if (!cache) continue;
      const std::uint64_t held = cache->bytes();
      total += held;
      if (cache->size() > 1 && held > largest) {
        largest = held;
        fullest = cache;
      }
    }
    if (total <= bytes_ || !fullest) return;
    fullest->take_oldest(1);
  }
}

// Summed afresh each time because a deferred image grows once its result is made.
std::uint64_t StageCache::bytes() const {
  std::uint64_t total = 0;
  for_each([&](std::uint64_t, const StageImage& image) { total += image.bytes(); });
  return total;
}

// `table` is called only on a miss, and failures are not stored, so the next call tries again.
Result<std::shared_ptr<const DeviceLut>> uploaded_table(GpuLutCache& uploads, std::uint64_t key,
                                                        const std::function<std::shared_ptr<const Lut3D>()>& table,
                                                        GpuContext& gpu) {
  if (auto hit = uploads.get(key)) return std::move(*hit);
  const std::shared_ptr<const Lut3D> host = table();
  if (!host) return fail("no table to upload");
  auto made = gpu.upload_lut3d(*host);
  if (!made) return fail(made.error());
  uploads.put(key, *made);
  return std::move(*made);
}

Result<Step> table_step(GpuLutCache& uploads, std::uint64_t key, const Lut3D& table, GpuContext& gpu,
                        LutInterpolation interpolation) {
  // The pointer has no owner and frees nothing; `table` need only outlive this call, since the
  // step keeps the upload.
  auto uploaded = uploaded_table(
      uploads, key, [&] { return std::shared_ptr<const Lut3D>(std::shared_ptr<const Lut3D>(), &table); }, gpu);
  if (!uploaded) return fail(uploaded.error());
  return Step{TableStep{std::move(*uploaded), key, interpolation}};
}

Result<std::optional<ImagePtr>> table_on_device(const std::optional<Step>& step, const ImagePtr& input, GpuContext& gpu,
                                                Precision precision) {
  if (!step) return std::optional<ImagePtr>{};
  auto image = to_device(input, gpu, precision);
  // Unlike a refused pass, a failed conversion is an error, so the host path is not tried.
  if (!image) return fail(image.error());
  const auto& table = std::get<TableStep>(step->op);
  // A pass the device refuses (a trilinear read it cannot filter) leaves the table to the
  // host, as a refused fused chain does.
  auto out = gpu.apply_lut3d(**image, *table.table, table.interpolation == LutInterpolation::Tetrahedral);
  if (!out) return std::optional<ImagePtr>{};
  return std::optional(StageImage::device(std::move(*out)));
}

const TableCaches& table_caches() {
  static const TableCaches caches{std::make_shared<LutCache>(1), std::make_shared<LutCache>(1),
                                  std::make_shared<LutCache>(1), std::make_shared<LutCache>(1)};
  return caches;
}

}  // namespace talvane::film_simulation
