#pragma once
// The scanner's gamut compression settings, handed to the kernels as one packed word.
#include <array>
#include <cstdint>
#include <string_view>

#include "record/field.hpp"
#include "settings/forms.hpp"

namespace talvane::gamut {

enum class GamutSpace : std::uint8_t { Oklab = 0, Cam16Ucs = 1 };

// The scanner's gamut settings.
struct GamutCompression {
  bool enabled = true;
  GamutSpace space = GamutSpace::Oklab;
  bool roll_off_highlights = false;

  // Bit 0 enabled, bits 8-15 the space, bits 16-23 the roll-off.
  std::uint32_t flags() const {
    return (enabled ? 1u : 0u) | (static_cast<std::uint32_t>(space) << 8) | ((roll_off_highlights ? 1u : 0u) << 16);
  }

  static constexpr json::Form json_form = settings::lenient_form("GamutCompression");

  template <class V>
  void visit(V& v) {
    v(record::field(enabled, "enabled"));
    v(record::field(space, "space"));
    v(record::field(roll_off_highlights, "roll_off_highlights"));
  }
  friend bool operator==(const GamutCompression&, const GamutCompression&) = default;
};

}  // namespace talvane::gamut

template <>
struct talvane::record::EnumNames<talvane::gamut::GamutSpace> {
  static constexpr std::array<std::string_view, 2> names = {"Oklab", "Cam16Ucs"};
};
