/*
 * Works out which effects of a look a baked table loses and whether it carries colour bands.
 * effects_not_in_lut gathers effect numbers from the render parameters and the stage settings, and
 * effect_names turns them into text by indexing kEffectNames, so the numbers used here and the
 * order of that array must stay in step. The band functions share one filter, and
 * lut_carries_selective asks whether that filter leaves anything.
 */
#include "lut_bake/lut_checks.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "film_simulation/pipeline/pipeline.hpp"
#include "film_simulation/stages/density_stage.hpp"
#include "film_simulation/stages/enlarger_stage.hpp"
#include "film_simulation/stages/exposure_stage.hpp"
#include "film_simulation/stages/grain_stage.hpp"
#include "film_simulation/stages/hdr_stage.hpp"
#include "film_simulation/stages/optical_stage.hpp"
#include "film_simulation/stages/sharpen_stage.hpp"
#include "spectral/white_balance.hpp"
#include "util/assert.hpp"

namespace talvane::main {

namespace st = film_simulation::stages;
using film_simulation::find_settings;

namespace {

constexpr std::uint8_t kOpticalEffect = 3;

// The stages with spatial effects, by their effect numbers.
constexpr std::pair<std::string_view, std::uint8_t> kSpatialEffects[] = {
    {st::HdrSettings::stage_name, 2},      {st::OpticalSettings::stage_name, kOpticalEffect},
    {st::DensitySettings::stage_name, 4},  {st::GrainSettings::stage_name, 5},
    {st::EnlargerSettings::stage_name, 6}, {st::SharpenSettings::stage_name, 7}};

// A stage whose drop_spatial answers true needs a row in kSpatialEffects; without one this ends in
// fatal instead of leaving the effect out of the list.
std::uint8_t spatial_effect(std::string_view stage) {
  for (const auto& [name, number] : kSpatialEffects)
    if (name == stage) return number;
  fatal(fmt::format("{} has spatial effects and no effect name", stage));
}

}  // namespace

std::vector<std::uint8_t> effects_not_in_lut(const settings::RenderParams& params,
                                             const film_simulation::SettingsList& settings) {
  std::vector<std::uint8_t> out;
  auto add_if = [&](bool active, std::uint8_t number) {
    if (active) out.push_back(number);
  };
  const auto* exposure = find_settings<st::ExposureSettings>(settings);
  add_if(exposure && (exposure->enable_auto || exposure->input_ev != 0.0f), 0);

  // The temperature and tint gains are multiplied by the channel factors before the test, so
  // settings that cancel count as off: a gain of 0.5 with a factor of 2 gives 1. One channel more
  // than 0.001 away from 1 is enough to list the effect.
  const auto& wb = params.white_balance;
  const auto g = spectral::gains_from_temperature_tint(wb.temperature_k, wb.tint);
  const float m[3] = {wb.red, wb.green, wb.blue};
  bool wb_active = false;
  for (int c = 0; c < 3; ++c) wb_active = wb_active || std::abs(g[c] * m[c] - 1.0f) > 0.001f;
  add_if(wb_active, 1);

  // The stages whose spatial effects are on.
  for (const auto& s : settings)
    if (s->clone_box()->drop_spatial()) add_if(true, spatial_effect(s->stage_name()));
  // The halation boost is tested apart from drop_spatial, so Optical can enter the list twice;
  // sorting puts equal numbers side by side, which std::unique needs to remove the repeat.
  const auto* optical = find_settings<st::OpticalSettings>(settings);
  add_if(optical && optical->halation.boost_ev > 0.0f, kOpticalEffect);
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::string effect_names(std::span<const std::uint8_t> effects) {
  std::string names;
  // Numbers 0 and 5 give "Exposure, Grain"; at() throws for a number of 8 or more.
  for (const std::uint8_t e : effects) names += (names.empty() ? "" : ", ") + std::string(kEffectNames.at(e));
  return names;
}

namespace {

template <class Band>
std::vector<film_simulation::Qualifier> qualifiers_of(const std::vector<Band>& bands) {
  std::vector<film_simulation::Qualifier> out;
  for (const Band& band : bands)
    if (band.enabled && band.qualifier.opacity > 0.0f) out.push_back(band.qualifier);
  return out;
}

}  // namespace

std::vector<film_simulation::Qualifier> selective_qualifiers(const std::vector<st::SelectiveBand>& bands) {
  return qualifiers_of(bands);
}

std::vector<film_simulation::Qualifier> colorize_qualifiers(const std::vector<st::ColorizeBand>& bands) {
  return qualifiers_of(bands);
}

// The stage's own switch counts as well: enabled bands in a stage that is off do not make the
// answer true.
bool lut_carries_selective(const film_simulation::SettingsList& settings) {
  const auto* selective = find_settings<st::SelectiveSettings>(settings);
  const auto* colorize = find_settings<st::ColorizeSettings>(settings);
  return (selective && selective->enabled && !selective_qualifiers(selective->bands).empty()) ||
         (colorize && colorize->enabled && !colorize_qualifiers(colorize->bands).empty());
}

}  // namespace talvane::main
