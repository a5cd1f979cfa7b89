#pragma once
// Numbers read from command-line and user text.
#include <optional>
#include <string_view>

namespace talvane {

// An unsigned whole number in decimal with one optional leading "+", at most `max`;
// none on anything else, overflow included.
std::optional<unsigned long long> parse_unsigned(std::string_view text, unsigned long long max);

// A 32-bit float in decimal notation with one optional leading sign ("inf" and "nan"
// included); none when the text is not such a number.
std::optional<float> parse_float(std::string_view text);

// Why a number that `parse_float` read cannot be a setting: "{text} is not a finite
// number" for a text naming infinity or NaN, "{text} is out of range (beyond ±3.4e38)"
// for a finite numeral past a float's range; none for a finite float.
std::optional<std::string> non_finite_reason(std::string_view text, float value);

}  // namespace talvane
