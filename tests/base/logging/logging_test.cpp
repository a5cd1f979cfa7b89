/*
 * Checks the path a log message takes: a filter is chosen from the command line or an environment
 * text, installed once for the process, and asked by each logger whether a level may pass. What
 * passes is laid out by a formatter that pads the level word and limits the length. The filter and
 * format tests use plain values and messages built by hand, while the last test changes the state
 * of the whole process.
 */
#include "logging/logging.hpp"

#include <gtest/gtest.h>
#include <spdlog/details/log_msg.h>

namespace talvane::logging {
namespace {

TEST(LogFilter, ParsesDirectivesAndRefusesJunk) {
  // A bare level sets the default, name=level sets one target, and a bare name such as noisy opens
  // that target down to Trace. A space after the comma is ignored.
  const auto f = parse_filter("info,talvane::gpu=warn, talvane::gpu::core=error,noisy");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->default_level, Level::Info);
  EXPECT_EQ(f->level_for("talvane"), Level::Info);
  EXPECT_EQ(f->level_for("talvane::gpu"), Level::Warn);
  // A target without its own directive takes the level of the longest listed path above it: driver
  // gets Warn from talvane::gpu, while core has its own Error.
  EXPECT_EQ(f->level_for("talvane::gpu::driver"), Level::Warn);
  EXPECT_EQ(f->level_for("talvane::gpu::core"), Level::Error);
  EXPECT_EQ(f->level_for("talvane::gpux"), Level::Info);  // a target covers only its own path
  EXPECT_EQ(f->level_for("noisy"), Level::Trace);

  // One bad directive refuses the whole text, as in "info,x=verbose", so a filter is never half
  // applied.
  for (const char* bad : {"", ",", "lo!ud", "a=loud", "=info", "a b=info", "info,x=verbose"})
    EXPECT_FALSE(parse_filter(bad)) << bad;
  // With no bare level in the text, targets it does not name fall back to Error.
  EXPECT_EQ(parse_filter("talvane=debug")->level_for("other"), Level::Error);
}

TEST(LogFilter, LevelWordRisesOnlyForWholeModeWords) {
  using V = std::vector<std::string>;
  EXPECT_EQ(level_word(V{"talvane"}), "info");
  EXPECT_EQ(level_word(V{"talvane", "--open", "--render"}), "debug");
  EXPECT_EQ(level_word(V{"talvane", "--raw-to-tiff"}), "debug");
  EXPECT_EQ(level_word(V{"talvane", "--calibrate-neutral-filters"}), "debug");
  // Arguments are compared whole, so words that merely begin like --render leave the level at
  // info.
  EXPECT_EQ(level_word(V{"talvane", "--render-x", "--rendering"}), "info");
}

TEST(LogFilter, BuiltFilterHoldsTheGpuTargetsAtWarnings) {
  const Filter built = choose_filter("info", nullptr);
  EXPECT_EQ(built.level_for("talvane::render_cli"), Level::Info);
  for (auto t : {kGpuCoreTarget, kGpuDriverTarget, kGpuShaderTarget}) EXPECT_EQ(built.level_for(t), Level::Warn);
  EXPECT_EQ(choose_filter("debug", nullptr).level_for("talvane"), Level::Debug);

  // A valid variable replaces it whole; an invalid one is ignored.
  const Filter from_env = choose_filter("debug", "talvane::gpu::core=info");
  // The GPU targets lose their built-in Warn here, and talvane drops to Error because the text
  // gives no default of its own.
  EXPECT_EQ(from_env.level_for(kGpuCoreTarget), Level::Info);
  EXPECT_EQ(from_env.level_for("talvane"), Level::Error);
  EXPECT_EQ(choose_filter("debug", "not a filter").level_for("talvane"), Level::Debug);
}

TEST(LogColour, OffOnlyForANonEmptyNoColor) {
  EXPECT_TRUE(colour_enabled(nullptr));
  // An empty variable counts the same as one that is not set.
  EXPECT_TRUE(colour_enabled(""));
  EXPECT_FALSE(colour_enabled("1"));
}

TEST(LogFormat, LevelWordPaddedThenMessageWithoutTimeOrTarget) {
  auto formatter = make_formatter();
  struct Case {
    spdlog::level::level_enum level;
    const char* line;
  };
  // Level words are aligned to the right in five columns, so INFO and WARN get a leading space.
  const Case cases[] = {{spdlog::level::info, " INFO hello\n"},  {spdlog::level::warn, " WARN hello\n"},
                        {spdlog::level::debug, "DEBUG hello\n"}, {spdlog::level::err, "ERROR hello\n"},
                        {spdlog::level::trace, "TRACE hello\n"}};
  for (const auto& c : cases) {
    // The message is built directly, without a logger, and carries a target name that must not
    // appear in the line.
    spdlog::details::log_msg msg("talvane::render_cli", c.level, "hello");
    spdlog::memory_buf_t out;
    formatter->format(msg, out);
    EXPECT_EQ(std::string(out.data(), out.size()), c.line);
  }
}

TEST(LogFormat, ALongMessageIsCutAtACharacterWithItsLength) {
  auto formatter = make_formatter();
  struct Case {
    std::string message;
    std::string line;
  };
  const std::string full(kLongestLine, 'a');
  // The limit counts bytes. In the last case a two-byte character starts at the last allowed byte,
  // so it is dropped whole and one byte less than the limit is shown, while the stated length
  // remains that of the full message.
  const std::vector<Case> cases{
      {full, " WARN " + full + "\n"},
      {full + "b", " WARN " + full + "\u2026 (" + std::to_string(kLongestLine + 1) + " bytes in all)\n"},
      {std::string(kLongestLine - 1, 'a') + "\xc3\xa9",
       " WARN " + std::string(kLongestLine - 1, 'a') + "\u2026 (" + std::to_string(kLongestLine + 1) +
           " bytes in all)\n"},
  };
  for (const Case& c : cases) {
    spdlog::details::log_msg msg("talvane::app", spdlog::level::warn, c.message);
    spdlog::memory_buf_t out;
    formatter->format(msg, out);
    EXPECT_EQ(std::string(out.data(), out.size()), c.line) << c.message.size();
  }
}

}  // namespace
}  // namespace talvane::logging

namespace talvane::logging {
namespace {

TEST(LogInstall, OnceOnlyAndLoggersFollowTheFilter) {
  auto early = logger("talvane::early");  // made before the install: silent until then
  EXPECT_FALSE(early->should_log(spdlog::level::err));
  // The first install takes effect for the whole process and a later one returns false, so another
  // test in this process could not count on installing its own filter.
  ASSERT_TRUE(install(choose_filter("info", nullptr), false));
  EXPECT_FALSE(install(choose_filter("info", nullptr), false));
  // The logger made before the install picks up the new filter without being fetched again.
  EXPECT_TRUE(early->should_log(spdlog::level::info));
  EXPECT_FALSE(early->should_log(spdlog::level::debug));
  auto gpu = logger(kGpuShaderTarget);
  EXPECT_FALSE(gpu->should_log(spdlog::level::info));
  EXPECT_TRUE(gpu->should_log(spdlog::level::warn));
  // Asking for a name again gives back the same logger, not a new one.
  EXPECT_EQ(logger("talvane::early"), early);
}

}  // namespace
}  // namespace talvane::logging
