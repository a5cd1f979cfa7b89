/*
 * Writes finite floats as JSON number text. Both overloads of append_number share one routine,
 * which takes the shortest scientific digits from std::to_chars, separates digits from exponent
 * and lays them out again. The overloads differ only in where plain decimals give way to an
 * exponent.
 */
#include "json/number_text.hpp"

#include <charconv>
#include <cmath>
#include <string_view>
#include <system_error>

#include "util/assert.hpp"

namespace talvane::json {
namespace {

// Lays out the shortest digits that std::to_chars finds: plain decimals while the
// decimal point lies within `max_point` digits of the start (or a few zeros before it),
// otherwise d.ddde±x with a bare exponent.
template <class F>
void append_shortest(std::string& out, F value, int max_point, int min_point) {
  TALVANE_ASSERT(std::isfinite(value), "only finite numbers have a JSON number text");
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  TALVANE_ASSERT(result.ec == std::errc(), "a float's scientific text fits 64 bytes");
  std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
  if (text.front() == '-') {
    out.push_back('-');
    text.remove_prefix(1);
  }
  const std::size_t e = text.find('e');
  std::string digits;
  for (char c : text.substr(0, e))
    if (c != '.') digits.push_back(c);
  std::string_view exponent_text = text.substr(e + 1);
  // std::from_chars takes a minus sign but refuses a plus.
  if (exponent_text.front() == '+') exponent_text.remove_prefix(1);
  int exponent = 0;
  std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);

  const int length = static_cast<int>(digits.size());
  const int point = exponent + 1;  // digits before the decimal point
  // For 1500 the digits are "15", point is 4 and shift is 2, giving "1500.0"; for 12.5 they are
  // "125", 2 and -1, which leads to the next branch. Zero has the single digit "0" and comes out
  // as "0.0".
  const int shift = point - length;  // value = digits * 10^shift
  if (shift >= 0 && point <= max_point) {
    out += digits;
    out.append(static_cast<std::size_t>(shift), '0');
    out += ".0";
  } else if (point > 0 && point <= max_point) {
    out.append(digits, 0, static_cast<std::size_t>(point));
    out.push_back('.');
    out.append(digits, static_cast<std::size_t>(point));
  } else if (point > min_point && point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else {
    out.push_back(digits.front());
    if (length > 1) {
      out.push_back('.');
      out.append(digits, 1);
    }
    out.push_back('e');
    out += std::to_string(point - 1);
  }
}

}  // namespace

// Plain decimals run from 1e-6 up to below 1e13; 1e-7 and 1e13 themselves take an exponent.
void append_number(std::string& out, float value) { append_shortest(out, value, 13, -6); }

// Here the plain range runs from 1e-5 up to below 1e16.
void append_number(std::string& out, double value) { append_shortest(out, value, 16, -5); }

std::string number_text(float value) {
  std::string out;
  append_number(out, value);
  return out;
}

std::string number_text(double value) {
  std::string out;
  append_number(out, value);
  return out;
}

}  // namespace talvane::json
