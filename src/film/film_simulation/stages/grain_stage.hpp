#pragma once
// Stage 7: film grain over the developed densities, blended in by `grain_mix`.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "film_simulation/film/grain_model.hpp"
#include "record/field.hpp"
#include "settings/forms.hpp"

namespace talvane::film_data {
struct Profile;
}

namespace talvane::film_simulation {
class Stage;
class StageCache;
struct DeviceGrainModel;
struct ReachContext;
}  // namespace talvane::film_simulation

namespace talvane::film_simulation::stages {

using film_simulation::Statistics;
using film_simulation::Texture;

struct GrainSettings {
  static constexpr std::string_view stage_name = "Stage 7: Grain";

  bool enable_grain = false;
  float grain_amount = 1.0f;
  float grain_blur = 5.34f;           // micrometres
  float grain_acutance_size = 4.2f;   // micrometres
  float grain_acutance = 1.5f;
  float grain_particle_size = 16.0f;  // micrometres
  Statistics grain_statistics = Statistics::Gaussian;
  Texture grain_texture = Texture::WholeField;
  float grain_luma = 0.0f;  // 0 independent layers, 1 one shared field
  float grain_mix = 1.0f;

  bool is_identity() const { return !enable_grain || grain_amount <= 0.0f || grain_mix <= 0.0f; }
  bool drop_spatial() { return std::exchange(enable_grain, false); }
  // 3 x (acutance radius when the acutance is on + grain blur + the fitted model's widest
  // particle radius) in pixels; 0 for an identity.
  float reach(const ReachContext& frame) const;

  static constexpr json::Form json_form = settings::lenient_form("GrainSettings");

  template <class V>
  void visit(V& v) {
    using record::field;
    v(field(enable_grain, "enable_grain"));
    v(field(grain_amount, "grain_amount"));
    v(field(grain_blur, "grain_blur"));
    v(field(grain_acutance_size, "grain_acutance_size"));
    v(field(grain_acutance, "grain_acutance"));
    v(field(grain_particle_size, "grain_particle_size"));
    v(field(grain_statistics, "grain_statistics"));
    v(field(grain_texture, "grain_texture"));
    v(field(grain_luma, "grain_luma"));
    v(field(grain_mix, "grain_mix"));
  }
};

// What the grain code is handed for a run at `um_per_pixel` micrometres a pixel; the seed
// is 0.
GrainParams grain_params(const GrainSettings& settings, const StockGrainParams& stock, float um_per_pixel);

// The device's form of the fitted model: each channel's density curve times the sign (-1
// for a positive stock) and its sub-layers' curves at the same points, the model's floors,
// ceilings and inverse particle counts, streams 0, 1, 2 from the seed, and each channel's
// particle spread in pixels (0.1 or less, or no particle size: none). None when the
// curves hold no samples or more sub-layers than three.
std::optional<DeviceGrainModel> grain_tables(const film_data::Profile& film, const GrainParams& params,
                                             const ParticleModel& model);

// SipHash-1-3 (zero keys) of the stock's twelve grain figures as 4-byte bit patterns.
std::uint64_t stock_grain_fingerprint(const StockGrainParams& stock);

// The key of the full-strength grain of the input named by `upstream`: the upstream key,
// the film's profile and stock fingerprints, then every setting the grain depends on
// (not grain_mix, not enable_grain) and the pixel pitch.
std::uint64_t grain_key(std::uint64_t upstream, const film_data::Profile& film, const GrainSettings& settings,
                        float um_per_pixel);

// The stage keeps a second cache of full-strength grain, sized and switched with its
// output cache, so that a change of grain_mix alone reuses the grain.
std::unique_ptr<Stage> make_grain_stage(std::shared_ptr<StageCache> output_cache, std::size_t capacity);

}  // namespace talvane::film_simulation::stages

namespace talvane::record {
template <>
struct EnumNames<film_simulation::stages::Statistics> {
  static constexpr std::array<std::string_view, 3> names{"Exact", "Fast", "Gaussian"};
};
template <>
struct EnumNames<film_simulation::stages::Texture> {
  static constexpr std::array<std::string_view, 2> names{"WholeField", "GrainOnly"};
};
}  // namespace talvane::record
