/*
 * Resolves control identities to registry entries and back, and builds text from them. Printing
 * and key lookup go through entry, which turns the identity's kind byte into a ModuleId before
 * indexing the registry, because the two numberings differ. control_from_key makes the reverse
 * trip by scanning every module.
 */
#include "sidebar/controls/control_id.hpp"

#include <array>
#include <span>

#include "sidebar/controls/control_keys.hpp"
#include "util/assert.hpp"

namespace talvane::sidebar::controls {

namespace {

using keys::REGISTRY;

const ControlName& entry(const ControlId& id) {
  // Must come before module_id(), which indexes the kind table; the reset-all identity, with
  // module byte 255, does not pass.
  TALVANE_ASSERT(id.module < CONTROL_MODULE_COUNT, "a control identity names a module that owns controls");
  const std::span<const ControlName> controls = REGISTRY[static_cast<std::size_t>(id.module_id())].controls;
  // Modules with a single control ignore the index byte, so it is folded to 0 before the range
  // check.
  const ControlId c = id.canonical();
  TALVANE_ASSERT(c.index < controls.size(), "a control identity's index lies within its module");
  return controls[c.index];
}

}  // namespace

std::size_t control_count(ModuleId module) {
  const auto m = static_cast<std::size_t>(module);
  // Modules past the end of the registry own no controls and count as 0.
  return m < REGISTRY.size() ? REGISTRY[m].controls.size() : 0;
}

std::string_view ControlId::key() const { return entry(*this).key; }

std::optional<ControlId> control_from_key(std::string_view key) {
  for (std::size_t m = 0; m < REGISTRY.size(); ++m)
    for (std::size_t i = 0; i < REGISTRY[m].controls.size(); ++i)
      if (REGISTRY[m].controls[i].key == key)
        return ControlId::of(REGISTRY[m].module, static_cast<std::uint8_t>(i));
  return std::nullopt;
}

// Looks up both keys, so neither identity may be the reset-all entry.
bool key_less(const ControlId& a, const ControlId& b) { return a.key() < b.key(); }

std::string debug_text(const ControlId& id) {
  const ControlName& name = entry(id);
  std::string out(REGISTRY[static_cast<std::size_t>(id.module_id())].printed);
  out += '(';
  out += name.printed;
  out += ')';
  return out;
}

std::string debug_text(std::span<const ControlId> ids) {
  std::string out = "[";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) out += ", ";
    out += debug_text(ids[i]);
  }
  out += ']';
  return out;
}

bool control_listed(const ControlId& id, std::span<const ControlId> list) {
  for (const ControlId& c : list)
    if (c == id) return true;
  return false;
}

std::string numbered_label(std::string_view word, std::size_t index) {
  std::string out(word);
  // Only ASCII a to z is changed, independent of the locale; an empty word gives just a space and
  // the number.
  if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
  out += ' ';
  out += std::to_string(index + 1);
  return out;
}

}  // namespace talvane::sidebar::controls
