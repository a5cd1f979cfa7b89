#pragma once
#include <cstdint>
#include <string_view>

#include "util/result.hpp"

namespace talvane::film_simulation {

// The enlarger's colour-head filters: the measured head curves the application renders
// with, or ideal analytic filters.
enum class DichroicSet : std::uint8_t { Durst = 0, Analytic = 1 };

// "durst" / "durst_digital_light" or "analytic" / "custom", case-sensitive.
Result<DichroicSet> parse_dichroic_set(std::string_view text);

}  // namespace talvane::film_simulation
