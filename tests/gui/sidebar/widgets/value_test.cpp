#include "sidebar/widgets/value.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace talvane::sidebar::widgets::value {
namespace {

TEST(ValueFormat, Text) {
  struct Case {
    ValueFormat format;
    float value;
    const char* text;
  };
  const ValueFormat signed2{"", 2, 1.0f, false, true};
  const ValueFormat percent{"", 0, 1.0f, true, false};
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {signed2, -0.5f, "-0.50"},
      {signed2, 0.5f, "+0.50"},
      {signed2, 0.0f, "0.00"},
      {{" EV", 1, 2.0f, false, true}, 0.5f, "+1.0 EV"},
      {{" EV", 1, 2.0f, false, true}, 0.0f, "0.0 EV"},
      {{"K", 0, 1.0f, false, false}, 6100.0f, "6100K"},
      // Correctly rounded from the float's exact value, ties to even.
      {{"", 2, 1.0f, false, false}, 0.125f, "0.12"},
      {{"", 2, 1.0f, false, false}, 0.375f, "0.38"},
      {{"", 1, 1.0f, false, false}, 0.45f, "0.4"},  // 0.45f is a little below 0.45
      {{"", 1, 1.0f, false, false}, 0.15f, "0.2"},  // and 0.15f a little above 0.15
      {percent, 0.42f, "42%"},
      {percent, 1.0f, "100%"},
      {percent, 0.004f, "0%"},
      {percent, -0.004f, "0%"},  // rounds to a negative zero, which reads as zero
      {percent, -0.006f, "-1%"},
      {percent, 0.005f, "1%"},
      {signed2, nan, "NaN"},
      {signed2, std::numeric_limits<float>::infinity(), "+inf"},
      {percent, nan, "NaN%"},
      {{"", 0, 1.0f, false, false}, 3.4e38f, "339999995214436424907732413799364296704"},
  };
  for (const Case& c : cases) EXPECT_EQ(format(c.format, c.value), c.text) << c.value;
  EXPECT_EQ(format({"", 65535, 1.0f, false, false}, 1.0f).size(), 2u + 65535u);
}

}  // namespace
}  // namespace talvane::sidebar::widgets::value
