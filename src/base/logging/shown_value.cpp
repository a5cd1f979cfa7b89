/*
 * Cuts a value to its first kShownValue bytes and notes the length only past that limit: 200 bytes
 * show whole, 201 gain "… (201 bytes)".
 */
#include "logging/shown_value.hpp"

#include <fmt/format.h>

#include "logging/logging.hpp"

namespace talvane::logging {

std::string_view shown_start(std::string_view value) { return text_start(value, kShownValue); }

std::string cut_note(std::string_view value) {
  return value.size() > kShownValue ? fmt::format("\u2026 ({} bytes)", value.size()) : std::string();
}

std::string shown_value(std::string_view value) {
  std::string out(shown_start(value));
  out += cut_note(value);
  return out;
}

}  // namespace talvane::logging
