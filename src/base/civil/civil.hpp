#pragma once
// The proleptic Gregorian calendar in UTC: Unix seconds broken down into a calendar day
// and a time of day. No time zone is ever applied.
#include <array>
#include <cstdint>
#include <string_view>

namespace talvane::civil {

struct Civil {
  std::int32_t year = 1970;
  std::uint8_t month = 1;  // 1 ... 12
  std::uint8_t day = 1;    // 1 ... 31
  std::uint8_t hour = 0;
  std::uint8_t minute = 0;
  std::uint8_t second = 0;

  friend bool operator==(const Civil&, const Civil&) = default;
};

// Also for negative seconds: -1 is 1969-12-31 23:59:59.
Civil from_unix(std::int64_t seconds);

// "January" ... "December" and "Jan" ... "Dec", by month 1 ... 12.
std::string_view month_name(std::uint8_t month);
std::string_view month_abbreviation(std::uint8_t month);

}  // namespace talvane::civil
