// Release versions: the strict form and precedence, build metadata left out of it.
#include "updater/version.hpp"

#include <gtest/gtest.h>

#include <string>

namespace talvane::updater {
namespace {

// One string covers the whole grammar: three numbers, a pre-release after the first hyphen and
// build metadata after the plus.
TEST(Version, ReadsTheStrictForm) {
  const Result<Version> v = parse_version("1.20.3-rc.1.x-y+build.007");
  ASSERT_TRUE(v) << v.error();
  EXPECT_EQ(v->major, 1u);
  EXPECT_EQ(v->minor, 20u);
  EXPECT_EQ(v->patch, 3u);
  // The pre-release is split at its dots only, so the hyphen inside x-y stays part of that
  // identifier.
  EXPECT_EQ(v->pre_release, (std::vector<std::string>{"rc", "1", "x-y"}));
  // Build metadata stays one unsplit string and may carry leading zeros, unlike the numeric
  // pre-release identifier in 0.8.0-01, refused below.
  EXPECT_EQ(v->build, "build.007");
  // This is 2^64 - 1, the largest major number accepted; the next test refuses the value one
  // higher.
  EXPECT_TRUE(parse_version("18446744073709551615.0.0"));
}

TEST(Version, RefusesLooseForms) {
  for (const char* text : {"", "v0.8.0", "0.8", "0.08.0", " 0.8.0", "0.8.0 ", "0.8.0-", "0.8.0-rc..1", "0.8.0-01",
                           "0.8.0+", "0.8.0+a..b", "0.8.0-rc+b+c", "1.2.3.4", "18446744073709551616.0.0", "0.8.x"}) {
    const Result<Version> v = parse_version(text);
    EXPECT_FALSE(v) << '"' << text << "\" read as a version";
    // EXPECT_FALSE does not end the test, so this guard keeps error() from being called on a
    // successful result.
    if (!v) {
      EXPECT_FALSE(v.error().empty());
    }
  }
  EXPECT_NE(parse_version("0.08.0").error().find("leading zero"), std::string::npos);
}

TEST(Version, ANewerReleaseTakesPrecedenceOverTheRunningOne) {
  struct Case {
    const char* manifest;
    bool newer;
  };
  // Against the running 0.7.5.
  const Case cases[] = {
      {"0.7.4", false},       {"0.7.5", false},     {"0.7.5-rc.1", false}, {"0.7.5-beta", false},
      {"0.7.5+build.1", false},  // a rebuild of the running version is not newer
      {"0.7.6", true},        {"0.8.0-rc.1", true}, {"1.0.0", true},       {"0.7.10", true},
      {"0.7.6+any", true},
  };
  const Version running = *parse_version("0.7.5");
  for (const Case& c : cases) {
    const Result<Version> v = parse_version(c.manifest);
    ASSERT_TRUE(v) << c.manifest;
    // Numbers compare by value: 0.7.10 is newer than 0.7.5 because 10 > 5, though as text "10"
    // sorts before "5".
    EXPECT_EQ(is_newer(*v, running), c.newer) << c.manifest;
  }
}

TEST(Version, PreReleasesFollowTheStandardOrder) {
  // Ascending, from the standard's own example and numeric identifiers past 9.
  const char* ascending[] = {"1.0.0-alpha",      "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                             "1.0.0-beta.2",     "1.0.0-beta.11", "1.0.0-rc.1",       "1.0.0",
                             "2.0.0",            "2.1.0",         "2.1.1"};
  // Stopping at i + 1 compares neighbours only: 11 strings give 10 pairs.
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    const Version a = *parse_version(ascending[i]);
    const Version b = *parse_version(ascending[i + 1]);
    EXPECT_TRUE(compare_precedence(a, b) < 0) << ascending[i] << " < " << ascending[i + 1];
    // The swapped call checks that the sign flips with the argument order.
    EXPECT_TRUE(compare_precedence(b, a) > 0) << ascending[i + 1] << " > " << ascending[i];
  }
  EXPECT_TRUE(compare_precedence(*parse_version("1.0.0-1"), *parse_version("1.0.0-a")) < 0);
  // Differing build metadata must compare as exactly equal.
  EXPECT_TRUE(compare_precedence(*parse_version("1.0.0+a"), *parse_version("1.0.0+b")) == 0);
}

}  // namespace
}  // namespace talvane::updater
