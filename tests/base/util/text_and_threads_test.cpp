/*
 * Checks small helpers for thread names, number parsing and starting threads. The parsers return
 * an optional, so the tables pair each text with a value or with a refusal. The thread failures
 * run in death-test child processes, because they use up the room for threads and end the process;
 * the parent sees just the exit status and the standard error text.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <thread>

#include "support/thread_room.hpp"
#include "util/close_signals.hpp"
#include "util/number_text.hpp"
#include "util/thread_name.hpp"
#include "util/thread_start.hpp"

namespace talvane {
namespace {

TEST(ThreadName, LongNamesAreCutAtACharacterBoundary) {
  // Linux keeps at most 15 bytes of a thread name, plus the terminating null.
  EXPECT_EQ(clip_thread_name("pipeline-worker"), "pipeline-worker");  // exactly 15
  EXPECT_EQ(clip_thread_name("catalogue-writer"), "catalogue-write");
  // The é takes two bytes, the 15th and 16th. Cutting at 15 would leave half a character, so the
  // result is 14 bytes long.
  EXPECT_EQ(clip_thread_name("abcdefghijklmn\xc3\xa9"), "abcdefghijklmn");  // é would straddle byte 15
  // The name is set in a thread of its own, which leaves the test runner's name alone, and is read
  // back from the system to show that the long name was clipped before it was set.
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
  // The limit is inclusive: 4294967295 is accepted and the next number refused.
  for (const auto& c : cases) EXPECT_EQ(parse_unsigned(c.text, UINT32_MAX), c.value) << c.text;
  EXPECT_EQ(parse_unsigned("18446744073709551615", UINT64_MAX), UINT64_MAX);
  // One more than 64 bits hold must be refused, not wrapped round to 0.
  EXPECT_EQ(parse_unsigned("18446744073709551616", UINT64_MAX), std::nullopt);
}

TEST(NumberText, FloatsReadDecimalSyntax) {
  EXPECT_EQ(parse_float("1.5"), 1.5f);
  EXPECT_EQ(parse_float("+2"), 2.0f);
  EXPECT_EQ(parse_float("-0.25"), -0.25f);
  EXPECT_EQ(parse_float("1e3"), 1000.0f);
  EXPECT_EQ(parse_float(".5"), 0.5f);
  // Too large a number is accepted as infinity, and "nan" is accepted too, so a caller that needs
  // a finite value must check for it.
  EXPECT_EQ(parse_float("1e60"), std::numeric_limits<float>::infinity());
  EXPECT_TRUE(std::isnan(*parse_float("nan")));
  for (const char* bad : {"", "+", "1.5x", "--1", "+-1", "0x10", " 1"}) EXPECT_EQ(parse_float(bad), std::nullopt) << bad;
}

TEST(ThreadStart, AThreadTheSystemWillNotStart) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // One the program needs ends it with status 1, saying what the thread was for and why,
  // after the work registered for a forced end.
  EXPECT_EXIT(
      {
        const BeforeForcedExit keep([] { std::fputs("kept\n", stderr); });
        testing::leave_no_room_for_threads();
        (void)start_thread("a thread for the test", [] {});
      },
      ::testing::ExitedWithCode(1), "^a thread for the test: Resource temporarily unavailable\nkept\n$");
  // One the program can do without: the caller is told why.
  EXPECT_EXIT(
      {
        testing::leave_no_room_for_threads();
        Result<std::thread> started = try_start_thread("the test's thread", [] {});
        std::fputs(started ? "started" : started.error().c_str(), stderr);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "^cannot start the test's thread: Resource temporarily unavailable$");
  // Without their watcher, close signals do what they did before: the first ends the process.
  EXPECT_EXIT(
      {
        testing::leave_no_room_for_threads();
        const CloseSignals signals([] {});
        ::raise(SIGTERM);
        std::_Exit(0);
      },
      ::testing::KilledBySignal(SIGTERM), "");
}

}  // namespace
}  // namespace talvane
