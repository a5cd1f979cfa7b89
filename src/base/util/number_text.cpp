/*
 * Parses whole numbers and floats with std::from_chars, which ignores the locale, and accepts a
 * text only when it is consumed to its end. The leading sign is stripped by hand, because
 * from_chars takes no "+".
 */
#include "util/number_text.hpp"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <system_error>

namespace talvane {

std::optional<unsigned long long> parse_unsigned(std::string_view text, unsigned long long max) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  unsigned long long v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || v > max) return std::nullopt;
  return v;
}

std::optional<float> parse_float(std::string_view text) {
  bool negative = false;
  if (text.starts_with('+') || text.starts_with('-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // from_chars would accept a minus itself, so without this test "+-5" and "--5" would parse.
  if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
  float v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::general);
  // An out-of-range result still sets end past the numeral, so this also rejects "1e99x" before
  // the range is looked at.
  if (end != text.data() + text.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    // Out of float range reads as the nearest value, as decimal parsing does: too
    // large is infinity, too small is zero.
    const double d = std::strtod(std::string(text).c_str(), nullptr);
    v = static_cast<float>(d);
  } else if (ec != std::errc()) {
    return std::nullopt;
  }
  return negative ? -v : v;
}

std::optional<std::string> non_finite_reason(std::string_view text, float value) {
  if (std::isfinite(value)) return std::nullopt;
  std::string_view digits = text;
  if (digits.starts_with('+') || digits.starts_with('-')) digits.remove_prefix(1);
  // The first character after the sign tells the cases apart: "-1e39" is a numeral out of range,
  // "-inf" is not.
  const bool numeral = !digits.empty() && (std::isdigit(static_cast<unsigned char>(digits.front())) || digits.front() == '.');
  return std::string(text) + (numeral ? " is out of range (beyond ±3.4e38)" : " is not a finite number");
}

}  // namespace talvane
