#pragma once
// A sidebar module's identity, 0-26. Files and lists (looks, presets, the sidebar's
// per-module entries) name a module by its snake_case key, never by its number.
#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "record/field.hpp"

namespace talvane::settings {

enum class ModuleId : std::uint8_t {
  input,
  crop,
  denoise,
  capture_sharpen,
  export_,
  lut_export,
  exposure,
  white_balance,
  hdr,
  film_stock,
  spectral,
  optical,
  film_density,
  grain,
  enlarger,
  selective,
  colorize,
  paper_stock,
  paper_development,
  negative_conversion,
  scanner,
  sharpen,
  interface,
  performance,
  modules,
  debug,
  about,
};

inline constexpr std::size_t MODULE_COUNT = 27;

// The module's key ("export" for ModuleId::export_).
std::string_view module_key(ModuleId id);
// The module whose key is exactly `key` (case-sensitive), or none.
std::optional<ModuleId> module_from_key(std::string_view key);
// Adds the module of every text that is exactly one of the 27 module keys; other texts
// are skipped.
void parse_module_keys(std::span<const std::string> keys, std::set<ModuleId>& out);

}  // namespace talvane::settings

namespace talvane::record {
template <>
struct EnumNames<settings::ModuleId> {
  static constexpr std::array<std::string_view, settings::MODULE_COUNT> names{
      "input",     "crop",         "denoise",           "capture_sharpen",     "export",   "lut_export",
      "exposure",  "white_balance", "hdr",              "film_stock",          "spectral", "optical",
      "film_density", "grain",     "enlarger",          "selective",           "colorize", "paper_stock",
      "paper_development", "negative_conversion", "scanner", "sharpen", "interface", "performance",
      "modules",   "debug",        "about"};
};
}  // namespace talvane::record
