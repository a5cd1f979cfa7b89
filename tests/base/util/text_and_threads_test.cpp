#include <gtest/gtest.h>
#include <pthread.h>

#include <cmath>
#include <limits>
#include <thread>

#include "util/number_text.hpp"
#include "util/thread_name.hpp"

namespace talvane {
namespace {

TEST(ThreadName, LongNamesAreCutAtACharacterBoundary) {
  EXPECT_EQ(clip_thread_name("pipeline-worker"), "pipeline-worker");  // exactly 15
  EXPECT_EQ(clip_thread_name("catalogue-writer"), "catalogue-write");
  EXPECT_EQ(clip_thread_name("abcdefghijklmn\xc3\xa9"), "abcdefghijklmn");  // é would straddle byte 15
  std::thread t([] {
    set_current_thread_name("contact-sheet-scan");
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    EXPECT_STREQ(name, "contact-sheet-s");
  });
  t.join();
}

TEST(NumberText, UnsignedAllowsOneLeadingPlusAndNothingElse) {
  struct Case {
    const char* text;
    std::optional<unsigned long long> value;
  };
  const Case cases[] = {{"0", 0},       {"+12", 12},        {"", std::nullopt}, {"+", std::nullopt},
                        {"-1", std::nullopt}, {"++1", std::nullopt}, {"1x", std::nullopt}, {" 1", std::nullopt},
                        {"4294967295", 4294967295ull}, {"4294967296", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(parse_unsigned(c.text, UINT32_MAX), c.value) << c.text;
  EXPECT_EQ(parse_unsigned("18446744073709551615", UINT64_MAX), UINT64_MAX);
  EXPECT_EQ(parse_unsigned("18446744073709551616", UINT64_MAX), std::nullopt);
}

TEST(NumberText, FloatsReadDecimalSyntax) {
  EXPECT_EQ(parse_float("1.5"), 1.5f);
  EXPECT_EQ(parse_float("+2"), 2.0f);
  EXPECT_EQ(parse_float("-0.25"), -0.25f);
  EXPECT_EQ(parse_float("1e3"), 1000.0f);
  EXPECT_EQ(parse_float(".5"), 0.5f);
  EXPECT_EQ(parse_float("1e60"), std::numeric_limits<float>::infinity());
  EXPECT_TRUE(std::isnan(*parse_float("nan")));
  for (const char* bad : {"", "+", "1.5x", "--1", "+-1", "0x10", " 1"}) EXPECT_EQ(parse_float(bad), std::nullopt) << bad;
}

}  // namespace
}  // namespace talvane
