/*
 * Turns a control's number into display text: `slider_format` derives the format from a slider's
 * description and `format` applies it. Digits come from `std::to_chars`, so the decimal point does
 * not depend on the locale.
 */
#include "sidebar/widgets/value.hpp"

#include <charconv>
#include <cmath>

#include <fmt/format.h>

namespace talvane::sidebar::widgets::value {

namespace {

// Expects a value that is not finite; a finite one would come out as an infinity.
std::string special(float v) {
  if (std::isnan(v)) return "NaN";
  return v > 0 ? "inf" : "-inf";
}

}  // namespace

std::string format(const ValueFormat& f, float value) {
  if (f.percent) {
    // Adding zero turns a negative zero (from -0.004) into zero.
    const float percent = std::round(value * 100.0f) + 0.0f;
    if (!std::isfinite(percent)) return special(percent) + "%";
    char buffer[64];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, percent, std::chars_format::fixed).ptr;
    return std::string(buffer, end) + "%";
  }
  // Scaled before the finite test, so an overflow reads as infinity. With scale 2, one decimal,
  // plus and unit " x", 0.5 gives "+1.0 x".
  const float v = value * f.scale;
  std::string number;
  if (!std::isfinite(v)) {
    number = special(v);
  } else {
    // The integer part of a float has at most 39 digits.
    number.resize(std::size_t{f.decimals} + 48);
    const auto end =
        std::to_chars(number.data(), number.data() + number.size(), v, std::chars_format::fixed, f.decimals).ptr;
    number.resize(static_cast<std::size_t>(end - number.data()));
  }
  return fmt::format("{}{}{}", f.plus && v > 0.0f ? "+" : "", number, f.unit);
}

ValueFormat slider_format(const controls::SliderSpec& spec) {
  if (spec.percent) return ValueFormat{"", 0, 1.0f, true, false};
  return ValueFormat{std::string(spec.unit), static_cast<std::uint16_t>(spec.decimals), spec.factor, false,
                     spec.signed_readout};
}

}  // namespace talvane::sidebar::widgets::value
