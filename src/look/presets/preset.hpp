#pragma once
// A preset: a named look with a colour tag, a creation time and the way it is applied,
// kept as one pretty-printed JSON document per file ("{stem}.json" in the presets
// folder). Written with the members name, colour, created, mode, modules in that order,
// modules in ModuleId order; read from an object (members in any order; name and modules
// required) or from an array of up to five elements in field order.
//
// Reading is bounded, since it runs between frames: only a regular file is read, of at
// most MAX_PRESET_FILE_BYTES, and the JSON reader refuses nesting deeper than 128 levels.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "presets/look.hpp"
#include "record/field.hpp"
#include "settings/forms.hpp"
#include "util/atomic_file.hpp"
#include "util/result.hpp"
#include "util/white_space.hpp"

namespace talvane::presets {

// A preset with all 19 modules and long band lists is a few tens of kilobytes.
inline constexpr std::size_t MAX_PRESET_FILE_BYTES = std::size_t{1} << 20;

// An index into the presets panel's swatch palette, or red, green, blue.
struct PresetColour {
  struct Palette {
    std::uint8_t index = 0;
    friend bool operator==(const Palette&, const Palette&) = default;
  };
  using Custom = std::array<std::uint8_t, 3>;

  std::variant<Palette, Custom> value = Palette{};

  static PresetColour palette(std::uint8_t index) { return PresetColour{Palette{index}}; }
  static PresetColour custom(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return PresetColour{Custom{r, g, b}}; }
  // The palette index, none for a custom colour.
  std::optional<std::uint8_t> palette_index() const;

  // An object with one member: "palette" (0-255) or "custom" (three numbers 0-255).
  using json_source = json::Value;
  static Result<PresetColour> from_json_source(json::Value&& value);

  friend bool operator==(const PresetColour&, const PresetColour&) = default;
};

// layered: only the carried modules change; whole_look: the others are reset first.
enum class Mode : std::uint8_t { layered, whole_look };

struct Preset {
  std::string name;
  PresetColour colour;
  std::uint64_t created = 0;  // milliseconds since the Unix epoch; 0: not stamped yet
  Mode mode = Mode::layered;
  Look modules;

  template <class V>
  void visit(V& v) {
    using record::field;
    v(field(name, "name"));
    v(field(colour, "colour").or_default());
    v(field(created, "created").or_default());
    v(field(mode, "mode").or_default());
    v(field(modules, "modules"));
  }
  // A mode given as something other than a string or map is no "variant identifier".
  static constexpr json::Form json_form = [] {
    json::Form form = settings::strict_form("Preset");
    form.variant = "variant identifier";
    return form;
  }();

  // The OS's text when the file cannot be read (without the path), else the reader's.
  static Result<Preset> read(const std::filesystem::path& path);
  // Replaces the file atomically; the OS's text (without the path) on failure. A file of
  // the presets folder replaces a link at its name; an export writes through one.
  static Status write(const std::filesystem::path& path, const Preset& preset, AtLink link = AtLink::Follow);

  friend bool operator==(const Preset&, const Preset&) = default;
};

// The file's text: pretty-printed, no final newline. Fails only on text that is not
// valid UTF-8 (it would not read back).
Result<std::string> preset_to_text(const Preset& preset);
Result<Preset> preset_from_text(std::string_view text);

// ASCII letters (lower-cased) and digits kept, every run of other characters one "-"
// between kept ones; "preset" when nothing is kept.
std::string preset_slug(std::string_view name);

using talvane::trim_white_space;

// A stem with its preset, as the store holds it.
struct PresetEntry {
  std::string stem;
  Preset preset;
};

// The name's slug, or "{slug}-{n}" for the first n from 2 that is free. A stem is taken
// when an entry other than `renaming` holds it, or when `also_taken` says so.
std::string unique_preset_stem(std::span<const PresetEntry> entries, std::string_view name,
                               std::optional<std::string_view> renaming = std::nullopt,
                               const std::function<bool(std::string_view)>& also_taken = nullptr);

}  // namespace talvane::presets

namespace talvane::record {
template <>
struct EnumNames<presets::Mode> {
  static constexpr std::array<std::string_view, 2> names{"layered", "whole_look"};
};
}  // namespace talvane::record
