#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "record/field.hpp"

namespace talvane::film_simulation {

// Texel precision of device images: f32 or f16.
enum class Precision : std::uint8_t { Full = 0, Half = 1 };

constexpr std::size_t texel_bytes(Precision p) { return p == Precision::Full ? 4 : 2; }

}  // namespace talvane::film_simulation

namespace talvane::record {

template <>
struct EnumNames<film_simulation::Precision> {
  static constexpr std::array<std::string_view, 2> names{"Full", "Half"};
};

}  // namespace talvane::record
