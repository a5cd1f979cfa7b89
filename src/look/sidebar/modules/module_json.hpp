#pragma once
// A module's settings as JSON: its record written as a value, and a patch merged into that
// value and read back, so that a patch carrying only some members changes only those.
// Keys that belong to another module are left out of both directions.
#include <initializer_list>
#include <string_view>

#include "json/read.hpp"
#include "json/value.hpp"
#include "json/write.hpp"
#include "util/result.hpp"

namespace talvane::sidebar::modules {

// Objects merge key by key, recursively; anything else in the patch replaces the base
// (arrays whole, null included).
json::Value merge_json(json::Value base, const json::Value& patch);

// Removes the keys from `value` when it is an object.
void remove_keys(json::Value& value, std::initializer_list<std::string_view> keys);

template <class R>
json::Value record_to_json(const R& record, std::initializer_list<std::string_view> excluded = {}) {
  json::Value v = json::to_value(record);
  remove_keys(v, excluded);
  return v;
}

// Writes `record`, merges the patch (without the excluded keys) into it and reads the
// record back; `record` changes only when the read succeeds.
template <class R>
Status record_apply_json(R& record, const json::Value& patch, std::initializer_list<std::string_view> excluded = {}) {
  json::Value p = patch;
  remove_keys(p, excluded);
  auto read = json::from_value<R>(merge_json(json::to_value(record), p));
  if (!read) return fail(read.error());
  record = std::move(*read);
  return {};
}

}  // namespace talvane::sidebar::modules
