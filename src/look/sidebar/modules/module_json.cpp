/*
 * Recursive JSON merging and key removal, the two steps between writing a settings record out as a
 * value and reading it back.
 */
#include "sidebar/modules/module_json.hpp"

#include <string>
#include <utility>

namespace talvane::sidebar::modules {

json::Value merge_json(json::Value base, const json::Value& patch) {
  json::Object* b = base.if_object();
  const json::Object* p = patch.if_object();
  if (!b || !p) return patch;
  for (const auto& [key, value] : *p) {
    json::Value entry;
    // Moved out because the merge consumes its base; `insert_or_assign` then overwrites the
    // emptied entry.
    if (json::Value* old = b->find(key)) entry = std::move(*old);
    b->insert_or_assign(std::string(key), merge_json(std::move(entry), value));
  }
  return base;
}

void remove_keys(json::Value& value, std::initializer_list<std::string_view> keys) {
  if (json::Object* o = value.if_object())
    for (std::string_view k : keys) o->erase(k);
}

}  // namespace talvane::sidebar::modules
