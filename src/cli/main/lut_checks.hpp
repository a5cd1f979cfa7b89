#pragma once
// Which effects of a look a baked LUT leaves out.
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "film_simulation/pipeline/stage_trait.hpp"
#include "settings/render_params.hpp"

namespace talvane::main {

inline constexpr std::array<std::string_view, 8> kEffectNames{
    "Exposure", "White Balance", "HDR", "Optical", "DIR diffusion", "Grain", "Print diffusion", "Sharpen"};

// The active effects that a table cannot carry, as effect numbers, ascending.
std::vector<std::uint8_t> effects_not_in_lut(const settings::RenderParams& params,
                                             const film_simulation::SettingsList& settings);

}  // namespace talvane::main
