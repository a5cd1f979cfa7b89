#pragma once
// Stage 8: prints the developed negative through the enlarger's filtered light onto the
// paper, exactly or through a baked table (the default).
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "film_simulation/stages/shared_settings.hpp"
#include "record/field.hpp"
#include "settings/forms.hpp"
#include "util/lru_cache.hpp"

namespace talvane::film_simulation {
class Stage;
class StageCache;
struct Lut3D;
struct EnlargerConfig;
struct ReachContext;
struct RunContext;
}  // namespace talvane::film_simulation

namespace talvane::film_simulation::stages {

// What becomes of a developed negative: printed on paper, or scanned.
enum class NegativeOutput : std::uint8_t { Print, ScanInverted, ScanRaw };

// Mid-grey normalisation switches of the print exposure.
struct PrintExposureFactor {
  bool normalize = true;
  bool compensate = true;

  static constexpr json::Form json_form = settings::strict_form("PrintExposureFactor");

  template <class V>
  void visit(V& v) {
    using record::field;
    v(field(normalize, "normalize"));
    v(field(compensate, "compensate"));
  }
};

struct EnlargerSettings {
  static constexpr std::string_view stage_name = "Stage 8: Enlarger Projection";

  NegativeOutput route = NegativeOutput::Print;
  std::string enlarger_illuminant = "TH-KG3-L";
  float dichroic_y = 0.0f;  // CC, added to the neutral filters
  float dichroic_m = 0.0f;
  float dichroic_c = 0.0f;
  float print_exposure = 1.0f;
  float preflash_exposure = 0.0f;  // the preflash is on above 0
  float preflash_dichroic_y = 0.0f;
  float preflash_dichroic_m = 0.0f;
  DiffusionSettings diffusion;
  PrintExposureFactor print_exposure_factor;
  LutParams lut{true, LutResolution::Medium, LutInterpolation::Tetrahedral};

  // A negative that is scanned is not printed.
  bool is_identity() const { return route != NegativeOutput::Print; }
  // How far the print diffusion reaches (3 x its widest lobe of any weight), and the grid
  // its decimated blurs sit on; 0 and 1 without it.
  float reach(const ReachContext& frame) const;
  std::uint32_t decimation_grid(const ReachContext& frame) const;
  void set_fast(bool fast) { lut.enabled = fast; }
  // The print diffusion off; the projection itself is per pixel.
  bool drop_spatial() { return std::exchange(diffusion.enabled, false); }

  static constexpr json::Form json_form = settings::lenient_form("EnlargerSettings");

  template <class V>
  void visit(V& v) {
    using record::field;
    v(field(route, "route"));
    v(field(enlarger_illuminant, "enlarger_illuminant"));
    v(field(dichroic_y, "dichroic_y"));
    v(field(dichroic_m, "dichroic_m"));
    v(field(dichroic_c, "dichroic_c"));
    v(field(print_exposure, "print_exposure"));
    v(field(preflash_exposure, "preflash_exposure"));
    v(field(preflash_dichroic_y, "preflash_dichroic_y"));
    v(field(preflash_dichroic_m, "preflash_dichroic_m"));
    v(field(diffusion, "diffusion"));
    v(field(print_exposure_factor, "print_exposure_factor"));
    v(field(lut, "lut"));
  }
};

// The print a run makes under the settings: the run's neutral filter values added to the
// dichroic offsets (each sum clamped to [0, 200] CC), the preflash filters likewise.
EnlargerConfig enlarger_config(const EnlargerSettings& settings, const RunContext& run);

// `tables` is the process-wide cache of baked enlarger tables; the stage's own device
// table cache gets `capacity` and is reached by none of the cache operations.
std::unique_ptr<Stage> make_enlarger_stage(std::shared_ptr<StageCache> output_cache,
                                           std::shared_ptr<LruCache<std::uint64_t, Lut3D>> tables,
                                           std::size_t capacity);

}  // namespace talvane::film_simulation::stages

namespace talvane::record {
template <>
struct EnumNames<film_simulation::stages::NegativeOutput> {
  static constexpr std::array<std::string_view, 3> names{"Print", "ScanInverted", "ScanRaw"};
};
}  // namespace talvane::record
