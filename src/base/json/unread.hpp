#pragma once
// A member of an object that a tolerant reader passed over (json/read.hpp,
// read_members).
#include <optional>
#include <string>

#include "json/value.hpp"

namespace talvane::json {

// Its key, the reader's text and its value as the text holds it (none when the value
// does not read as JSON either, as a string that is not UTF-8 does not).
struct UnreadMember {
  std::string key;
  std::string why;
  std::optional<Value> stored;
};

}  // namespace talvane::json
