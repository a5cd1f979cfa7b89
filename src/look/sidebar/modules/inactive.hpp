#pragma once
// Module-level queries the panels share: why a module has no effect with the present
// settings, and a slider's default from a module's control descriptions.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "sidebar/controls/control_id.hpp"
#include "sidebar/ctl.hpp"
#include "sidebar/modules/module.hpp"

namespace talvane::sidebar::modules {

// "Not used for slide film" for Enlarger, Paper Stock, Paper Development and Negative
// Conversion while the film stock is a slide film; "Not used when scanning the
// negative" for the first three while the enlarger's route is not Print; none otherwise.
std::optional<std::string_view> inactive_reason(ModuleId id, ModuleContext& ctx);

// The default of the first slider description of the control (module, index); FilmStock,
// Selective and Colorize match on the module alone.
std::optional<float> spec_slider_default(std::span<const controls::ControlSpec> specs, controls::ModuleId module,
                                         std::uint8_t index);

}  // namespace talvane::sidebar::modules
