/*
 * Translates between module identifiers and keys through the EnumNames table, where a name's
 * position is the enumerator's value; the set absorbs repeated keys.
 */
#include "settings/module_id.hpp"

namespace talvane::settings {

std::string_view module_key(ModuleId id) { return record::enum_name(id); }

std::optional<ModuleId> module_from_key(std::string_view key) { return record::enum_from_name<ModuleId>(key); }

void parse_module_keys(std::span<const std::string> keys, std::set<ModuleId>& out) {
  for (const std::string& key : keys)
    if (const auto id = module_from_key(key)) out.insert(*id);
}

}  // namespace talvane::settings
