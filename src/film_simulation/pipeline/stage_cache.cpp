/*
 * Adds up the bytes of the images held in a stage cache, and hands out one process-wide set of
 * four host table caches.
 */
#include "film_simulation/pipeline/stage_cache.hpp"

namespace talvane::film_simulation {

std::uint64_t StageCache::bytes() const {
  std::uint64_t total = 0;
  for_each([&](std::uint64_t, const StageImage& image) { total += image.bytes(); });
  return total;
}

const TableCaches& table_caches() {
  // Built on the first call, which the language makes thread-safe; later callers get the same four
  // caches.
  static const TableCaches caches{std::make_shared<LutCache>(1), std::make_shared<LutCache>(1),
                                  std::make_shared<LutCache>(1), std::make_shared<LutCache>(1)};
  return caches;
}

}  // namespace talvane::film_simulation
