/*
 * Builds the fixed chain of stages with their caches, and copies, restores and hashes their
 * settings lists. create_pipeline makes the stages and hands them to the constructor, which reads
 * a settings record and an output cache from each, so the three lists share one index. A
 * SettingsSnapshot clones such a list record by record and later writes clones back by position.
 * Both hash functions go through hash_look, which feeds the render parameters and then the record
 * fingerprints into one hasher.
 */
#include "film_simulation/pipeline/pipeline.hpp"

#include <fmt/format.h>

#include "film_simulation/core/stage_cache.hpp"
#include "film_simulation/stages/colorize_stage.hpp"
#include "film_simulation/stages/density_stage.hpp"
#include "film_simulation/stages/enlarger_stage.hpp"
#include "film_simulation/stages/exposure_stage.hpp"
#include "film_simulation/stages/grain_stage.hpp"
#include "film_simulation/stages/hdr_stage.hpp"
#include "film_simulation/stages/optical_stage.hpp"
#include "film_simulation/stages/paper_stage.hpp"
#include "film_simulation/stages/scanner_stage.hpp"
#include "film_simulation/stages/selective_stage.hpp"
#include "film_simulation/stages/sharpen_stage.hpp"
#include "film_simulation/stages/spectral_stage.hpp"
#include "util/assert.hpp"

namespace talvane::film_simulation {

Pipeline::Pipeline(std::vector<std::unique_ptr<Stage>> built) : stages(std::move(built)) {
  for (const auto& s : stages) settings.push_back(s->default_settings());
  // Shared with the stage, not copied: an entry a stage puts into its cache is visible through
  // this list at the same index.
  for (const auto& s : stages) output_caches.push_back(s->output_cache());
}

void Pipeline::clear_caches() {
  {
    // The lock covers the resident pair alone and is released before the stages empty their
    // caches.
    std::lock_guard lock(resident.mutex);
    resident.input.reset();
    resident.device_copy.reset();
  }
  for (auto& s : stages) s->clear_caches();
}

Pipeline create_pipeline(std::size_t asked) {
  const std::size_t capacity = cache_capacity(asked);
  const TableCaches& tables = table_caches();
  for (const auto& t : {tables.spectral, tables.enlarger, tables.scanner, tables.linear_scan}) t->set_capacity(capacity);

  // Each call makes a new cache, so no two stages share one for their outputs.
  const auto cache = [&] { return std::make_shared<StageCache>(capacity); };
  std::vector<std::unique_ptr<Stage>> stages;
  stages.push_back(stages::make_exposure_stage(std::make_shared<StageCache>(0)));
  stages.push_back(stages::make_selective_stage(cache()));
  stages.push_back(stages::make_colorize_stage(cache()));
  stages.push_back(stages::make_hdr_stage(cache()));
  stages.push_back(stages::make_spectral_stage(cache(), tables.spectral, capacity));
  stages.push_back(stages::make_optical_stage(cache()));
  stages.push_back(stages::make_density_stage(cache()));
  stages.push_back(stages::make_grain_stage(cache(), capacity));
  stages.push_back(stages::make_enlarger_stage(cache(), tables.enlarger, capacity));
  stages.push_back(stages::make_paper_stage(cache()));
  stages.push_back(stages::make_scanner_stage(cache(), tables.scanner, tables.linear_scan, capacity));
  stages.push_back(stages::make_sharpen_stage(cache()));
  return Pipeline(std::move(stages));
}

SettingsSnapshot SettingsSnapshot::take(const SettingsList& list) {
  SettingsSnapshot s;
  for (const auto& r : list) s.records_.push_back(r->clone_box());
  return s;
}

void SettingsSnapshot::restore_into(SettingsList& list) const {
  // Records are matched by index alone, so a differing length means the list belongs to another
  // stage order and the process stops before any record is replaced.
  if (records_.size() != list.size())
    fatal(fmt::format("fatal internal error: expected that a snapshot restores into the pipeline it was taken from "
                      "(left: {}, right: {})",
                      records_.size(), list.size()));
  for (std::size_t i = 0; i < records_.size(); ++i) list[i] = records_[i]->clone_box();
}

namespace {

std::uint64_t hash_look(const RenderParamsWriter& params, const SettingsList& list, bool with_bands) {
  SipHasher13 h;
  FingerprintWriter w(h);
  params(w);
  for (const auto& r : list) {
    const auto any = r->as_any();
    // A skipped record adds nothing to the hash, not even a placeholder, so edits to these two
    // kinds of settings leave the result unchanged.
    if (!with_bands && (any.is<stages::SelectiveSettings>() || any.is<stages::ColorizeSettings>())) continue;
    w.write_u64(r->fingerprint());
  }
  return h.finish();
}

}  // namespace

std::uint64_t settings_hash(const RenderParamsWriter& params, const SettingsList& list) {
  return hash_look(params, list, true);
}

std::uint64_t settings_hash_without_bands(const RenderParamsWriter& params, const SettingsList& list) {
  return hash_look(params, list, false);
}

}  // namespace talvane::film_simulation
