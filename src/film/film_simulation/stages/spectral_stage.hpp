#pragma once
// Stage 2: exposes the film, turning linear ProPhoto RGB into the relative exposures of
// the film's three layers, exactly or through a baked table (the default). Never an
// identity stage.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "film_simulation/scan/calibrations.hpp"
#include "film_simulation/stages/shared_settings.hpp"
#include "record/field.hpp"
#include "settings/forms.hpp"
#include "util/lru_cache.hpp"
#include "util/result.hpp"

namespace talvane::film_data {
struct Profile;
}
namespace talvane::spectral {
struct SpectralRequest;
}

namespace talvane::film_simulation {
class Stage;
class StageCache;
struct KeyedTable;
struct Lut3D;
}  // namespace talvane::film_simulation

namespace talvane::film_simulation::stages {

using film_simulation::InputCompression;

struct SpectralSettings {
  static constexpr std::string_view stage_name = "Stage 2: Spectral Upsampling";
  // The stage's working space; its name takes part in the cache key.
  static constexpr std::string_view cache_key_space = "ProPhoto RGB";

  InputCompression input_compression = InputCompression::TowardLocus;
  bool adaptation_surface = true;
  bool scene_light = false;  // expose under the shot's own light
  LutParams lut{true, LutResolution::Large, LutInterpolation::Tetrahedral};

  // Fast mode is the baked table, at 64 nodes when switched on; switching it off leaves
  // the resolution.
  void set_fast(bool fast) {
    lut.enabled = fast;
    if (fast) lut.resolution = LutResolution::Large;
  }

  static constexpr json::Form json_form = settings::lenient_form("SpectralSettings");

  template <class V>
  void visit(V& v) {
    using record::field;
    v(field(input_compression, "input_compression"));
    v(field(adaptation_surface, "adaptation_surface"));
    v(field(scene_light, "scene_light"));
    v(field(lut, "lut"));
  }
};

// What the stage hands to spectral exposure and to its table bake: the film's
// sensitivities and wavelengths, "ProPhoto RGB", the scene light when the run names one
// (else the film's reference light), the film's adaptation window whenever it has one, its
// surface only with `adaptation_surface` on, and the input compression.
spectral::SpectralRequest spectral_request(const film_data::Profile& film, const SpectralSettings& settings,
                                           const std::optional<std::string>& scene_light);

// `tables` is the process-wide cache of baked spectral tables; the stage's own device
// table cache gets `capacity`.
std::unique_ptr<Stage> make_spectral_stage(std::shared_ptr<StageCache> output_cache,
                                           std::shared_ptr<LruCache<std::uint64_t, Lut3D>> tables,
                                           std::size_t capacity);

}  // namespace talvane::film_simulation::stages

namespace talvane::film_simulation {

// The key of a spectral table: the film's stock id, the request's working space and
// illuminant, the lowest bit of each of the three switches, the table switch and
// interpolation taken as on and tetrahedral, the resolution; and the sensitivities,
// wavelengths, window and surface the request carries, so that two profiles under one
// stock id never share a table.
std::uint64_t spectral_lut_key(const film_data::Profile& film, const stages::SpectralSettings& settings,
                               const spectral::SpectralRequest& request);

// The film's spectral exposure of the lattice of linear "ProPhoto RGB" inputs from 0 to
// 1000 at the resolution of `settings.lut`, from `cache` when it holds the key, else baked
// and put there. The request's illuminant is the light the film is exposed under; its
// parse error is returned and nothing is cached.
Result<KeyedTable> bake_spectral_lut(LruCache<std::uint64_t, Lut3D>& cache, const film_data::Profile& film,
                                     const stages::SpectralSettings& settings,
                                     const spectral::SpectralRequest& request);

}  // namespace talvane::film_simulation

namespace talvane::record {
template <>
struct EnumNames<film_simulation::stages::InputCompression> {
  static constexpr std::array<std::string_view, 2> names{"Off", "TowardLocus"};
};
}  // namespace talvane::record
