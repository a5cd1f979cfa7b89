/*
 * Holds the grain settings, the test for when they change nothing, and the names their two enums
 * go by. Visitors walk the settings through `visit`, while the factory wraps them in a stage that
 * works with the caller's output cache.
 */
#pragma once
// Stage 7: film grain over the developed densities, blended in by `grain_mix`.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "record/field.hpp"
#include "settings/forms.hpp"

namespace talvane::film_simulation {
class Stage;
class StageCache;
}  // namespace talvane::film_simulation

namespace talvane::film_simulation::stages {

// The order must match the EnumNames list at the end of the file.
enum class Statistics : std::uint8_t { Exact, Fast, Gaussian };
enum class Texture : std::uint8_t { WholeField, GrainOnly };

// The defaults are an identity, because the grain is off until enable_grain is set.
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

  // Any one condition is enough. A NaN amount or mix compares false with 0, so it does not make an
  // enabled stage an identity.
  bool is_identity() const { return !enable_grain || grain_amount <= 0.0f || grain_mix <= 0.0f; }

  static constexpr json::Form json_form = settings::lenient_form("GrainSettings");

  // Pairs each member with its name, in declaration order. A setting added to the struct but not
  // listed here stays unseen by every visitor.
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

// The stage keeps a second cache of full-strength grain, sized and switched with its
// output cache.
std::unique_ptr<Stage> make_grain_stage(std::shared_ptr<StageCache> output_cache, std::size_t capacity);

}  // namespace talvane::film_simulation::stages

namespace talvane::record {
// Names stand in enumerator order, so Exact (0) is the first entry and Gaussian (2) the last;
// insert a new enumerator at the same place in both.
template <>
struct EnumNames<film_simulation::stages::Statistics> {
  static constexpr std::array<std::string_view, 3> names{"Exact", "Fast", "Gaussian"};
};
template <>
struct EnumNames<film_simulation::stages::Texture> {
  static constexpr std::array<std::string_view, 2> names{"WholeField", "GrainOnly"};
};
}  // namespace talvane::record
