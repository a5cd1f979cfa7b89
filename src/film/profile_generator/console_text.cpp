/*
 * Formats numbers as text by letting to_chars or fmt produce the digits and then tidying the
 * result, with non-finite values diverted to fixed words first.
 */
#include "profile_generator/console_text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

#include <fmt/format.h>

namespace talvane::profile_generator {
namespace {

// "1.5e+20" or "1.5e-05" as "1.5e20" and "1.5e-5".
std::string bare_exponent(const std::string& text) {
  // The text must contain an 'e', which both callers ensure by asking for scientific form.
  const std::size_t e = text.find('e');
  std::string exponent = text.substr(e + 1);
  const bool negative = exponent.front() == '-';
  exponent.erase(0, exponent.find_first_not_of("+-"));
  // Stops one short of the end so that a zero exponent keeps a digit: "1.00e+00" becomes "1.00e0".
  exponent.erase(0, std::min(exponent.find_first_not_of('0'), exponent.size() - 1));
  return text.substr(0, e) + "e" + (negative ? "-" : "") + exponent;
}

std::string special(double value) {
  if (std::isnan(value)) return "NaN";
  return value > 0 ? "inf" : "-inf";
}

// Stays generic so that a float is shortened at its own precision: 0.1f gives "0.1", whereas
// widened to double it would print as 0.10000000149011612.
template <class F>
std::string shortest_of(F value) {
  if (!std::isfinite(value)) return special(value);
  char buffer[64];
  const F magnitude = std::abs(value);
  // Zero is tested apart because it lies below 1e-4 but should read "0.0", not "0e0".
  if (magnitude == F(0) || (magnitude >= F(1e-4) && magnitude < F(1e16))) {
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    std::string text(buffer, r.ptr);
    if (text.find('.') == std::string::npos) text += ".0";
    return text;
  }
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  return bare_exponent(std::string(buffer, r.ptr));
}

}  // namespace

std::string fixed(double value, int decimals) {
  if (!std::isfinite(value)) return special(value);
  return fmt::format("{:.{}f}", value, decimals);
}

std::string shortest(double value) { return shortest_of(value); }
std::string shortest(float value) { return shortest_of(value); }

std::string scientific(double value, int decimals) {
  if (!std::isfinite(value)) return special(value);
  return bare_exponent(fmt::format("{:.{}e}", value, decimals));
}

}  // namespace talvane::profile_generator
