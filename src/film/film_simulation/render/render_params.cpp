/*
 * Builds the default render state from a throwaway pipeline, and feeds the render parameters to
 * the two settings hashes through one shared writer.
 */
#include "film_simulation/render/render_params.hpp"

#include "film_simulation/pipeline/pipeline.hpp"

namespace talvane::settings {

RenderDefaults default_render_params() {
  film_simulation::Pipeline pipeline = film_simulation::create_pipeline(1);
  RenderDefaults defaults;
  defaults.settings = std::move(pipeline.settings);
  return defaults;
}

void write_render_params(film_simulation::FingerprintWriter& w, const RenderParams& p, bool idle_denoise_blank) {
  w.write(p.input);
  // With denoise off, only a false flag goes in here; the other branch writes the whole record
  // even when it is off, and both hashes below take that branch.
  if (idle_denoise_blank) {
    w.write_bool(p.denoise.enabled);
    if (p.denoise.enabled) w.write(p.denoise);
  } else {
    w.write(p.denoise);
  }
  // The flag goes in first, so no crop and a crop of the full picture are written differently.
  w.write_bool(p.crop.has_value());
  if (p.crop) w.write(*p.crop);
  w.write(p.white_balance);
  w.write_str(p.film_stock);
  w.write_str(p.paper_stock);
  w.write_bool(p.performance.enable_cache);
  w.write_bool(p.performance.enable_buffer_pooling);
}

std::uint64_t settings_hash(const RenderParams& params, const film_simulation::SettingsList& list) {
  return film_simulation::settings_hash([&](film_simulation::FingerprintWriter& w) { write_render_params(w, params); },
                                        list);
}

std::uint64_t settings_hash_without_bands(const RenderParams& params, const film_simulation::SettingsList& list) {
  return film_simulation::settings_hash_without_bands(
      [&](film_simulation::FingerprintWriter& w) { write_render_params(w, params); }, list);
}

}  // namespace talvane::settings
