/*
 * Works out which active effects of a look a baked LUT leaves out, and which selective and
 * colorize bands are in force. Each check looks up a stage's settings in the list and treats a
 * stage that is absent as inactive. The effects travel as numbers that index kEffectNames, so the
 * numbers given here and the order of that array must change together.
 */
#include "main/lut_checks.hpp"

#include <cmath>

#include "film_simulation/pipeline/pipeline.hpp"
#include "film_simulation/stages/density_stage.hpp"
#include "film_simulation/stages/enlarger_stage.hpp"
#include "film_simulation/stages/exposure_stage.hpp"
#include "film_simulation/stages/grain_stage.hpp"
#include "film_simulation/stages/hdr_stage.hpp"
#include "film_simulation/stages/optical_stage.hpp"
#include "film_simulation/stages/sharpen_stage.hpp"
#include "spectral/white_balance.hpp"

namespace talvane::main {

namespace st = film_simulation::stages;
using film_simulation::find_settings;

std::vector<std::uint8_t> effects_not_in_lut(const settings::RenderParams& params,
                                             const film_simulation::SettingsList& settings) {
  std::vector<std::uint8_t> out;
  auto add_if = [&](bool active, std::uint8_t number) {
    if (active) out.push_back(number);
  };
  const auto* exposure = find_settings<st::ExposureSettings>(settings);
  // A fixed exposure offset counts as much as automatic exposure; only an offset of exactly zero
  // with the automatic off is inactive.
  add_if(exposure && (exposure->enable_auto || exposure->input_ev != 0.0f), 0);

  const auto& wb = params.white_balance;
  const auto g = spectral::gains_from_temperature_tint(wb.temperature_k, wb.tint);
  const float m[3] = {wb.red, wb.green, wb.blue};
  bool wb_active = false;
  // The temperature and tint gain and the manual multiplier are judged by their product: 1.25 *
  // 0.8 = 1 is neutral, while 1.002 in a single channel is enough to report white balance.
  for (int c = 0; c < 3; ++c) wb_active = wb_active || std::abs(g[c] * m[c] - 1.0f) > 0.001f;
  add_if(wb_active, 1);

  const auto* hdr = find_settings<st::HdrSettings>(settings);
  add_if(hdr && hdr->enabled, 2);
  const auto* optical = find_settings<st::OpticalSettings>(settings);
  // One of the four parts is enough, and the effect is still listed once.
  add_if(optical && (optical->enable_lens_blur || optical->enable_halation || optical->halation.boost_ev > 0.0f ||
                     optical->diffusion.enabled),
         3);
  const auto* density = find_settings<st::DensitySettings>(settings);
  // DIR without a diffusion distance is not reported; only its spatial spread counts as left out.
  add_if(density && density->enable_dir && density->dir_diffusion_um > 0.0f, 4);
  const auto* grain = find_settings<st::GrainSettings>(settings);
  add_if(grain && grain->enable_grain, 5);
  const auto* enlarger = find_settings<st::EnlargerSettings>(settings);
  add_if(enlarger && enlarger->diffusion.enabled, 6);
  const auto* sharpen = find_settings<st::SharpenSettings>(settings);
  add_if(sharpen && sharpen->enabled, 7);
  return out;
}

// {0, 5} gives "Exposure, Grain". No effects give an empty text, which run_export_lut takes as
// nothing to report; a number past the array makes at() throw.
std::string effect_names(std::span<const std::uint8_t> effects) {
  std::string names;
  for (const std::uint8_t e : effects) names += (names.empty() ? "" : ", ") + std::string(kEffectNames.at(e));
  return names;
}

namespace {

// Serves both band types, which only need `enabled` and a `qualifier` with an opacity. Band order
// is kept.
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

// An enabled stage is not enough: with every band off or at zero opacity its list is empty and it
// does not count.
bool lut_carries_selective(const film_simulation::SettingsList& settings) {
  const auto* selective = find_settings<st::SelectiveSettings>(settings);
  const auto* colorize = find_settings<st::ColorizeSettings>(settings);
  return (selective && selective->enabled && !selective_qualifiers(selective->bands).empty()) ||
         (colorize && colorize->enabled && !colorize_qualifiers(colorize->bands).empty());
}

}  // namespace talvane::main
