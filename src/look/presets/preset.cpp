/*
 * Turns presets into JSON text and back, and derives the file stems they are stored under. Writing
 * builds the whole text in memory before handing it to the atomic file writer; reading takes a
 * size-bounded file, parses it and then strips members that name no module. Colours get their own
 * reader and writer because they are a choice between two forms. Stems come from a slug of the
 * name, numbered until one is free.
 */
#include "presets/preset.hpp"

#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "json/read.hpp"
#include "json/tokens.hpp"
#include "json/write.hpp"
#include "util/atomic_file.hpp"
#include "util/regular_file.hpp"

namespace talvane::presets {

namespace fs = std::filesystem;

namespace {

// The message builder works from a cursor over tokens, so the value is turned into tokens first.
std::string invalid_type_of(const json::Value& value, std::string_view expected) {
  const json::Tokens tokens = json::Tokens::of_value(value);
  const json::Cursor c(tokens);
  return json::detail::invalid_type(c, c.peek(), expected);
}

void write_colour(json::Sink& s, const PresetColour& colour) {
  s.begin_object();
  // The variant has two alternatives, so whatever is not a Palette is a Custom and the std::get
  // below cannot throw. A third alternative would need its own branch.
  if (const auto* p = std::get_if<PresetColour::Palette>(&colour.value)) {
    s.key("palette");
    s.unsigned_integer(p->index);
  } else {
    s.key("custom");
    json::write_value(s, std::get<PresetColour::Custom>(colour.value));
  }
  s.end_object();
}

// The whole of a regular file of at most MAX_PRESET_FILE_BYTES.
Result<std::string> read_bounded(const fs::path& path) { return read_regular_file(path, MAX_PRESET_FILE_BYTES); }

// Compares ranges directly, so the result does not depend on the locale, and bytes of multi-byte
// UTF-8 characters are not alphanumeric.
bool is_ascii_alphanumeric(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

}  // namespace

std::optional<std::uint8_t> PresetColour::palette_index() const {
  if (const auto* p = std::get_if<Palette>(&value)) return p->index;
  return std::nullopt;
}

Result<PresetColour> PresetColour::from_json_source(json::Value&& value) {
  constexpr std::string_view variants = "`palette` or `custom`";
  // A bare string names a variant but carries no value, so even a known name is refused, with a
  // different message.
  if (const std::string* s = value.if_string()) {
    if (*s == "palette" || *s == "custom") return fail("invalid type: unit variant, expected newtype variant");
    return fail(fmt::format("unknown variant `{}`, expected {}", *s, variants));
  }
  const json::Object* o = value.if_object();
  if (!o) return fail(invalid_type_of(value, "string or map"));
  // Also guards the dereference of begin() below, which an empty object would make invalid.
  if (o->size() != 1) return fail("invalid value: map, expected map with a single key");
  const auto& [key, inner] = *o->begin();
  if (key == "palette") {
    Result<std::uint8_t> index = json::from_value<std::uint8_t>(inner);
    if (!index) return fail(index.error());
    return palette(*index);
  }
  if (key == "custom") {
    Result<Custom> rgb = json::from_value<Custom>(inner);
    if (!rgb) return fail(rgb.error());
    return PresetColour{*rgb};
  }
  return fail(fmt::format("unknown variant `{}`, expected {}", key, variants));
}

Result<std::string> preset_to_text(const Preset& preset) {
  json::TextSink sink(json::Layout::pretty);
  sink.begin_object();
  auto writer = [&sink](const auto& f) {
    using T = std::remove_cvref_t<decltype(f.value)>;
    sink.key(f.name);
    if constexpr (std::is_same_v<T, PresetColour>)
      write_colour(sink, f.value);
    else if constexpr (std::is_same_v<T, Look>)
      write_look(sink, f.value);
    else
      json::write_value(sink, f.value, Preset::json_form.enum_case);
  };
  record::visit_fields(preset, writer);
  sink.end_object();
  return sink.take();
}

// A preset carries the modules of this program alone: members named by no module are
// dropped here, where a picture's stored look keeps them.
Result<Preset> preset_from_text(std::string_view text) {
  Result<Preset> read = json::from_text<Preset>(text);
  if (read) read->modules.unknown = json::Object();
  return read;
}

Result<Preset> Preset::read(const fs::path& path) {
  Result<std::string> text = read_bounded(path);
  if (!text) return fail(text.error());
  return preset_from_text(*text);
}

Status Preset::write(const fs::path& path, const Preset& preset, AtLink link) {
  Result<std::string> text = preset_to_text(preset);
  // A preset that cannot be turned into text returns here, before the file at the path is touched.
  if (!text) return fail(text.error());
  return write_file_atomically(path, *text, NewFile::Private, link);
}

std::string preset_slug(std::string_view name) {
  std::string slug;
  bool separated = false;
  for (char c : name) {
    if (!is_ascii_alphanumeric(c)) {
      separated = true;
      continue;
    }
    // The dash waits for the next kept character, so none leads or trails: " Warm & Soft!" gives
    // "warm-soft".
    if (separated && !slug.empty()) slug += '-';
    separated = false;
    slug += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return slug.empty() ? std::string("preset") : slug;
}

std::string unique_preset_stem(std::span<const PresetEntry> entries, std::string_view name,
                               std::optional<std::string_view> renaming,
                               const std::function<bool(std::string_view)>& also_taken) {
  const std::string base = preset_slug(name);
  auto taken = [&](const std::string& candidate) {
    // The preset being renamed does not block itself, so a new name with the same slug keeps its
    // stem.
    if (renaming && candidate == *renaming) return false;
    for (const PresetEntry& e : entries)
      if (e.stem == candidate) return true;
    return also_taken && also_taken(candidate);
  };
  if (!taken(base)) return base;
  // With "warm" and "warm-2" taken, the result is "warm-3".
  for (std::uint64_t n = 2;; ++n) {
    std::string candidate = fmt::format("{}-{}", base, n);
    if (!taken(candidate)) return candidate;
  }
}

}  // namespace talvane::presets
