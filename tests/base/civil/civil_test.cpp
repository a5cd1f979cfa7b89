/*
 * Checks the conversion of Unix seconds to UTC calendar fields, and the month names, which count
 * from 1.
 */
#include "civil/civil.hpp"

#include <gtest/gtest.h>

namespace talvane::civil {
namespace {

TEST(Civil, FromUnixBreaksSecondsIntoUtcDays) {
  struct Case {
    std::int64_t seconds;
    Civil expected;
  };
  // Seconds before 1970 round down to the earlier day: -1 is day -1 with 86399 seconds left, so
  // 23:59:59. In 1720112344 the day leaves 61144 seconds, which is 16:59:04.
  const Case cases[] = {
      {0, {1970, 1, 1, 0, 0, 0}},
      {-1, {1969, 12, 31, 23, 59, 59}},
      {-86400, {1969, 12, 31, 0, 0, 0}},
      {951782400, {2000, 2, 29, 0, 0, 0}},         // a leap day of a year divisible by 400
      {1720051200, {2024, 7, 4, 0, 0, 0}},
      {1720112344, {2024, 7, 4, 16, 59, 4}},
      {-2203891200, {1900, 3, 1, 0, 0, 0}},        // 1900 has no 29 February
      {-2203891201, {1900, 2, 28, 23, 59, 59}},
      {-62135596800, {1, 1, 1, 0, 0, 0}},
      {253402300799, {9999, 12, 31, 23, 59, 59}},
  };
  for (const Case& c : cases) EXPECT_EQ(from_unix(c.seconds), c.expected) << c.seconds;
}

TEST(Civil, MonthNames) {
  EXPECT_EQ(month_name(1), "January");
  EXPECT_EQ(month_name(12), "December");
  EXPECT_EQ(month_abbreviation(7), "Jul");
  EXPECT_EQ(month_abbreviation(9), "Sep");
}

}  // namespace
}  // namespace talvane::civil
