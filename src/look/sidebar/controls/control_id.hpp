#pragma once
// Control identities and their stable keys: a control is its owning module (its
// `ModuleKind`, 0-23) and its index within the module; persisted lists and the command
// line name it by its snake_case key ("grain_amount").
#include <array>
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

// The 24 modules that own controls, numbered as a control identity's module byte. The
// order is that of ModuleId except that negative conversion comes before paper
// development; "modules", "debug" and "about" own no control and have no kind.
enum class ModuleKind : std::uint8_t {
  Input,
  Crop,
  Denoise,
  CaptureSharpen,
  Export,
  LutExport,
  Exposure,
  WhiteBalance,
  Hdr,
  FilmStock,
  Spectral,
  Optical,
  FilmDensity,
  Grain,
  Enlarger,
  Selective,
  Colorize,
  PaperStock,
  NegativeConversion,
  PaperDevelopment,
  Scanner,
  Sharpen,
  Interface,
  Performance,
};

inline constexpr std::size_t CONTROL_MODULE_COUNT = 24;

// The one table of the numbering: the module of each kind, in kind order. Both
// conversions read it.
inline constexpr std::array<ModuleId, CONTROL_MODULE_COUNT> KIND_MODULES{
    ModuleId::input,        ModuleId::crop,         ModuleId::denoise,   ModuleId::capture_sharpen,
    ModuleId::export_,      ModuleId::lut_export,   ModuleId::exposure,  ModuleId::white_balance,
    ModuleId::hdr,          ModuleId::film_stock,   ModuleId::spectral,  ModuleId::optical,
    ModuleId::film_density, ModuleId::grain,        ModuleId::enlarger,  ModuleId::selective,
    ModuleId::colorize,     ModuleId::paper_stock,  ModuleId::negative_conversion,
    ModuleId::paper_development, ModuleId::scanner, ModuleId::sharpen,   ModuleId::interface,
    ModuleId::performance,
};

constexpr ModuleId kind_to_id(ModuleKind kind) { return KIND_MODULES.at(static_cast<std::size_t>(kind)); }

// The kind of a module that owns controls (ModuleId 0 to 23).
constexpr ModuleKind id_to_kind(ModuleId id) {
  for (std::size_t k = 0; k < KIND_MODULES.size(); ++k)
    if (KIND_MODULES[k] == id) return static_cast<ModuleKind>(k);
  // "modules", "debug" and "about": no kind; reaching this while compiling stops the build.
  throw "a module without controls has no kind";
}

consteval bool kinds_cover_the_control_modules() {
  for (std::size_t m = 0; m < CONTROL_MODULE_COUNT; ++m)
    if (static_cast<std::size_t>(kind_to_id(id_to_kind(static_cast<ModuleId>(m)))) != m) return false;
  return true;
}
static_assert(kinds_cover_the_control_modules(), "every module that owns controls has exactly one kind");

// How many controls the module owns.
std::size_t control_count(ModuleId module);

struct ControlId {
  // In the module byte: no control; in the title-bar pin list, the reset-all entry.
  static constexpr std::uint8_t NO_MODULE = 255;

  std::uint8_t module = NO_MODULE;
  std::uint8_t index = 0;

  static constexpr ControlId of(ModuleKind kind, std::uint8_t index) {
    return ControlId{static_cast<std::uint8_t>(kind), index};
  }
  static constexpr ControlId of(ModuleId module, std::uint8_t index) { return of(id_to_kind(module), index); }
  // The owning module; the identity must name a control.
  constexpr ModuleKind kind() const { return static_cast<ModuleKind>(module); }
  constexpr ModuleId module_id() const { return kind_to_id(kind()); }
  static constexpr ControlId reset_all() { return ControlId{NO_MODULE, 0}; }
  constexpr bool is_reset_all() const { return module == NO_MODULE; }

  // The control's key; the identity must name a control.
  std::string_view key() const;

  // FilmStock, Selective and Colorize own one control each, whatever the index byte.
  constexpr ControlId canonical() const {
    const bool single = module == static_cast<std::uint8_t>(ModuleKind::FilmStock) ||
                        module == static_cast<std::uint8_t>(ModuleKind::Selective) ||
                        module == static_cast<std::uint8_t>(ModuleKind::Colorize);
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
