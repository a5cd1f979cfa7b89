#pragma once
// Which effects of a look a baked LUT leaves out.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "film_simulation/grading/qualifier.hpp"
#include "film_simulation/core/stage_trait.hpp"
#include "film_simulation/render/render_params.hpp"
#include "film_simulation/stages/colorize_stage.hpp"
#include "film_simulation/stages/selective_stage.hpp"

namespace talvane::main {

inline constexpr std::array<std::string_view, 8> kEffectNames{
    "Exposure", "White Balance", "HDR", "Optical", "DIR diffusion", "Grain", "Print diffusion", "Sharpen"};

// The active effects that a table cannot carry, as effect numbers, ascending.
std::vector<std::uint8_t> effects_not_in_lut(const settings::RenderParams& params,
                                             const film_simulation::SettingsList& settings);

// The effects' names in the list's order, joined by ", ".
std::string effect_names(std::span<const std::uint8_t> effects);

// The qualifiers, in band order, of the bands that are on with an opacity above 0.
std::vector<film_simulation::Qualifier> selective_qualifiers(
    const std::vector<film_simulation::stages::SelectiveBand>& bands);
std::vector<film_simulation::Qualifier> colorize_qualifiers(
    const std::vector<film_simulation::stages::ColorizeBand>& bands);

// Whether a baked table carries Selective or Colorize bands: a stage on with a band that
// takes part.
bool lut_carries_selective(const film_simulation::SettingsList& settings);

}  // namespace talvane::main
