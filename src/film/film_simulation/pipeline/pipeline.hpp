#pragma once
// A pipeline: the twelve stages in their fixed order, the resident input (the last input
// of a run and its device copy), one settings record per stage, and the stages' output
// caches. Used by one thread at a time.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "film_simulation/core/fingerprint.hpp"
#include "film_simulation/core/frame.hpp"
#include "film_simulation/core/stage_trait.hpp"

namespace talvane::film_simulation {

class StageCache;

struct ResidentInput {
  std::mutex mutex;
  ImagePtr input;        // the last input of a run (the same handle, not a copy)
  ImagePtr device_copy;  // its device copy
};

struct Pipeline {
  // Builds the settings list (each stage's defaults, new records) and the list of output
  // caches from the stages.
  explicit Pipeline(std::vector<std::unique_ptr<Stage>> stages);

  std::vector<std::unique_ptr<Stage>> stages;
  ResidentInput resident;
  SettingsList settings;
  std::vector<std::shared_ptr<StageCache>> output_caches;

  // Drops the resident input and its device copy, then empties every stage's caches.
  void clear_caches();

  // The stage whose settings record has type R, or null.
  template <class R>
  Stage* stage_with() const {
    for (const auto& s : stages)
      if (s->settings().is<R>()) return s.get();
    return nullptr;
  }
};

// The record of type R in a settings list, or null.
template <class R>
R* find_settings(SettingsList& list) {
  for (auto& s : list)
    if (R* r = s->as_any_mut().template get<R>()) return r;
  return nullptr;
}
template <class R>
const R* find_settings(const SettingsList& list) {
  for (const auto& s : list)
    if (const R* r = s->as_any().template get<R>()) return r;
  return nullptr;
}

// The most results a stage's caches keep, whatever the settings ask for: the top of the
// Cache control. Every entry is a frame held in memory, so a stored count beyond what the
// control offers would let the caches grow with every edit.
inline constexpr std::size_t MAX_CACHE_ENTRIES = 8;
// The capacity the caches take for a count the settings ask for.
constexpr std::size_t cache_capacity(std::uint64_t asked) {
  return asked < MAX_CACHE_ENTRIES ? static_cast<std::size_t>(asked) : MAX_CACHE_ENTRIES;
}

// The twelve stages with their default settings: every output cache holds
// `cache_capacity(cache_entries_per_stage)` entries (0 counts as 1) except the exposure
// stage's, which holds one. Sets the capacity of the process-wide table caches too, so the most recently
// built pipeline decides theirs.
Pipeline create_pipeline(std::size_t cache_entries_per_stage);

// A copy of a settings list, owned, that travels with a render request.
class SettingsSnapshot {
 public:
  static SettingsSnapshot take(const SettingsList& list);

  // Replaces every record of `list` by a copy of the snapshot's; the list must have the
  // snapshot's length.
  void restore_into(SettingsList& list) const;

  const SettingsList& records() const { return records_; }

 private:
  SettingsList records_;
};

// Writes the render parameters that enter the settings hash (the owner of those records
// knows their fields and order).
using RenderParamsWriter = std::function<void(FingerprintWriter&)>;

// H(render parameters, then every record's fingerprint in pipeline order).
std::uint64_t settings_hash(const RenderParamsWriter& params, const SettingsList& list);
// The same without the selective and colorize records.
std::uint64_t settings_hash_without_bands(const RenderParamsWriter& params, const SettingsList& list);

}  // namespace talvane::film_simulation
