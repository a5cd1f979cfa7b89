#pragma once
// Control identities and their stable keys: a control is its owning module
// (`ModuleId`, 0-23) and its index within the module; persisted lists and the command
// line name it by its snake_case key ("grain_amount").
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "settings/module_id.hpp"

namespace talvane::sidebar::controls {

using settings::ModuleId;

// The modules that own controls are the first 24 ModuleIds ("input" to "performance");
// "modules", "debug" and "about" own none.
inline constexpr std::size_t CONTROL_MODULE_COUNT = 24;

// How many controls the module owns.
std::size_t control_count(ModuleId kind);

struct ControlId {
  // In the module byte: no control; in the title-bar pin list, the reset-all entry.
  static constexpr std::uint8_t NO_MODULE = 255;

  std::uint8_t module = NO_MODULE;
  std::uint8_t index = 0;

  static constexpr ControlId of(ModuleId module, std::uint8_t index) {
    return ControlId{static_cast<std::uint8_t>(module), index};
  }
  // The owning module; the identity must name a control.
  constexpr ModuleId module_id() const { return static_cast<ModuleId>(module); }
  static constexpr ControlId reset_all() { return ControlId{NO_MODULE, 0}; }
  constexpr bool is_reset_all() const { return module == NO_MODULE; }

  // The control's key; the identity must name a control.
  std::string_view key() const;

  // FilmStock, Selective and Colorize own one control each, whatever the index byte.
  constexpr ControlId canonical() const {
    const bool single = module == static_cast<std::uint8_t>(ModuleId::film_stock) ||
                        module == static_cast<std::uint8_t>(ModuleId::selective) ||
                        module == static_cast<std::uint8_t>(ModuleId::colorize);
    return ControlId{module, single ? std::uint8_t{0} : index};
  }
  friend constexpr bool operator==(const ControlId& a, const ControlId& b) {
    const ControlId x = a.canonical(), y = b.canonical();
    return x.module == y.module && x.index == y.index;
  }
  friend constexpr std::strong_ordering operator<=>(const ControlId& a, const ControlId& b) {
    const ControlId x = a.canonical(), y = b.canonical();
    if (x.module != y.module) return x.module <=> y.module;
    return x.index <=> y.index;
  }
};

// The control whose key is exactly `key` (nothing trimmed or case-folded), or none;
// "reset_all" names no control.
std::optional<ControlId> control_from_key(std::string_view key);

// The diagnostic form: the module's and the control's printed names, "Grain(Amount)"; a list
// prints as "[Grain(Amount), Optical(LensBlur)]".
std::string debug_text(const ControlId& id);
std::string debug_text(std::span<const ControlId> ids);

// Whether the list holds an identity equal to `id`.
bool control_listed(const ControlId& id, std::span<const ControlId> list);

// "band", 0 -> "Band 1": the word with its first letter upper-cased and the index plus one.
std::string numbered_label(std::string_view word, std::size_t index);

// True when the first identity's key sorts before the second's, byte by byte.
bool key_less(const ControlId& a, const ControlId& b);

}  // namespace talvane::sidebar::controls
