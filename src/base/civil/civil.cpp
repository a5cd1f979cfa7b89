/*
 * Converts Unix seconds to a calendar date by counting days from 1 March of year 0 in eras of 400
 * years, and names months from a fixed table. Starting years in March puts the leap day last, so
 * month lengths follow one formula.
 */
#include "civil/civil.hpp"

#include "util/assert.hpp"

namespace talvane::civil {

namespace {

// Rounds down where plain division rounds towards zero: second -1 falls on day -1 with 86399
// seconds gone, hence 23:59:59.
constexpr std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

constexpr std::array<std::string_view, 12> MONTHS{"January", "February", "March",     "April",   "May",      "June",
                                                  "July",    "August",   "September", "October", "November", "December"};

}  // namespace

Civil from_unix(std::int64_t seconds) {
  const std::int64_t days = floor_div(seconds, 86400);
  const std::int64_t secs = seconds - 86400 * days;
  const std::int64_t z = days + 719468;
  const std::int64_t era = floor_div(z, 146097);
  const std::int64_t doe = z - 146097 * era;
  // Takes out the leap days before dividing by 365. The last term matters on the era's final day:
  // 146096 - 100 + 4 - 1 gives year 399, not 400.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March as 0, and 153 is the length of March to July. Day 306 gives month 10,
  // which is 1 January.
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  TALVANE_ASSERT(month >= 1 && month <= 12, "a month between one and twelve");
  const std::int64_t year = yoe + 400 * era + (month <= 2 ? 1 : 0);
  return Civil{static_cast<std::int32_t>(year),
               static_cast<std::uint8_t>(month),
               static_cast<std::uint8_t>(day),
               static_cast<std::uint8_t>(secs / 3600),
               static_cast<std::uint8_t>(secs % 3600 / 60),
               static_cast<std::uint8_t>(secs % 60)};
}

std::string_view month_name(std::uint8_t month) {
  TALVANE_ASSERT(month >= 1 && month <= 12, "a month between one and twelve");
  return MONTHS[month - 1];
}

std::string_view month_abbreviation(std::uint8_t month) { return month_name(month).substr(0, 3); }

}  // namespace talvane::civil
