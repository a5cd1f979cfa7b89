/*
 * Checks the parsing of --set and --sweep from command line text to controls and numbers, with
 * each refusal compared to its exact message. --set works in two steps: collect_set_assignments
 * splits the arguments into key and value pairs without looking the keys up, then
 * collect_control_ids resolves the keys. parse_sweep does both at once, so an unknown control is
 * refused during parsing. sweep_value then turns a step number into a value between the two ends.
 */
#include "sidebar/panel/set_assignments.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "render_cli/render_options.hpp"

namespace talvane::main {
namespace {

// Puts a program name in front, so the test items start at the second place as in a real argument
// list.
Args args_of(std::vector<std::string> items) {
  items.insert(items.begin(), "talvane");
  return Args(std::move(items));
}

TEST(SetAssignments, CollectsEveryPairInOrder) {
  // Four --set options yield three pairs, because the last has no argument after it and is passed
  // over. The repeated grain_amount is kept twice, in order, and not merged.
  const auto got = collect_set_assignments(
      args_of({"--render", "a", "b", "--set", "grain_amount=0.5", "--set", "grain_amount=1e-3", "--set", "=2", "--set"}));
  ASSERT_TRUE(got) << got.error();
  ASSERT_EQ(got->size(), 3u);
  EXPECT_EQ((*got)[0].key, "grain_amount");
  EXPECT_EQ((*got)[0].value, 0.5f);
  EXPECT_EQ((*got)[1].value, 0.001f);
  EXPECT_EQ((*got)[2].key, "");  // passes collection, names no control later
}

TEST(SetAssignments, MalformedPairsAreRefused) {
  // The split is at the first equals sign, so a=1=2 has the value 1=2. Spaces are not trimmed,
  // which is why the message for "a= 1" has two spaces. The argument after --set is taken as its
  // value even when it looks like an option, as --render does. 1e308 would fit a double but not
  // the float that holds a setting.
  const std::array<std::pair<std::vector<std::string>, std::string_view>, 8> cases{{
      {{"--set", "grain_amount"}, "--set: expected id=value, got grain_amount"},
      {{"--set", "a=1=2"}, "--set a: 1=2 is not a number"},
      {{"--set", "a= 1"}, "--set a:  1 is not a number"},
      {{"--set", "--render"}, "--set: expected id=value, got --render"},
      {{"--set", "iso_border=inf"}, "--set iso_border: inf is not a finite number"},
      {{"--set", "iso_border=nan"}, "--set iso_border: nan is not a finite number"},
      // A finite numeral past what a setting can hold.
      {{"--set", "iso_border=1e308"}, "--set iso_border: 1e308 is out of range (beyond ±3.4e38)"},
      {{"--set", "iso_border=-4e38"}, "--set iso_border: -4e38 is out of range (beyond ±3.4e38)"},
  }};
  for (const auto& [items, message] : cases) {
    const auto got = collect_set_assignments(args_of(items));
    ASSERT_FALSE(got) << message;
    EXPECT_EQ(got.error(), message);
  }
}

// A long key or value is cut in the message as stored values are: its first 200 bytes and
// its length.
TEST(SetAssignments, LongKeysAndValuesAreCutInTheirMessages) {
  // A run of nines is a valid numeral however long, so it must be reported as out of range, while
  // the letters are not a number.
  const std::string nines(120'000, '9'), letters(120'000, 'x'), key(120'000, 'k');
  const std::string cut_nines = std::string(200, '9') + "\u2026 (120000 bytes)";
  const std::string cut_letters = std::string(200, 'x') + "\u2026 (120000 bytes)";
  const std::string cut_key = std::string(200, 'k') + "\u2026 (120000 bytes)";
  const std::array<std::pair<std::string, std::string>, 4> cases{{
      {"grain_amount=" + nines, "--set grain_amount: " + cut_nines + " is out of range (beyond \u00b13.4e38)"},
      {"grain_amount=" + letters, "--set grain_amount: " + cut_letters + " is not a number"},
      {key + "=x", "--set " + cut_key + ": x is not a number"},
      {key, "--set: expected id=value, got " + cut_key},
  }};
  for (const auto& [text, message] : cases) {
    const auto got = collect_set_assignments(args_of({"--set", text}));
    // Prints just the start of the expected message, which keeps a failure readable.
    ASSERT_FALSE(got) << message.substr(0, 40);
    EXPECT_EQ(got.error(), message);
  }
  // Calls the second step directly, since an unknown key is cut there by the same rule.
  const std::vector<SetAssignment> unknown{{key, 1.0f}};
  const auto ids = sidebar::panel::collect_control_ids(unknown);
  ASSERT_FALSE(ids);
  EXPECT_EQ(ids.error(), "--set: no control named " + cut_key);
}

TEST(SetAssignments, KeysResolveToControls) {
  const std::vector<SetAssignment> ok{{"grain_amount", 0.5f}, {"film_stock", 3.0f}};
  const auto ids = sidebar::panel::collect_control_ids(ok);
  ASSERT_TRUE(ids);
  EXPECT_EQ((*ids)[0].id.key(), "grain_amount");
  EXPECT_EQ((*ids)[1].id.key(), "film_stock");
  // Matching is exact, including case, and the empty key that passes collection is refused at this
  // step.
  for (std::string_view key : {"nope", "reset_all", "", "Grain_amount"}) {
    const std::vector<SetAssignment> bad{{std::string(key), 1.0f}};
    const auto got = sidebar::panel::collect_control_ids(bad);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), fmt::format("--set: no control named {}", key));
  }
}

TEST(SweepOption, ParsesAndRefuses) {
  const auto ok = render_cli::parse_sweep("print_exposure=-1..1");
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->control, "print_exposure");
  EXPECT_EQ(ok->from, -1.0f);
  EXPECT_EQ(ok->to, 1.0f);
  // The shape is checked first, then the control and the two ends. A single number without the two
  // dots is refused as a range, not read as a sweep of one value.
  const std::array<std::pair<std::string_view, std::string_view>, 6> cases{{
      {"print_exposure", "--sweep: expected id=from..to, got print_exposure"},
      {"print_exposure=1", "--sweep print_exposure: expected from..to, got 1"},
      {"nope=0..1", "--sweep: no control named nope"},
      {"print_exposure=x..1", "--sweep print_exposure: x is not a number"},
      {"print_exposure=0..inf", "--sweep print_exposure: inf is not a finite number"},
      {"print_exposure=0..1e39", "--sweep print_exposure: 1e39 is out of range (beyond ±3.4e38)"},
  }};
  for (const auto& [text, message] : cases) {
    const auto got = render_cli::parse_sweep(text);
    ASSERT_FALSE(got) << text;
    EXPECT_EQ(got.error(), message);
  }
  // A long key or endpoint is cut in the message as --set cuts it.
  const std::string nines(120'000, '9'), key(120'000, 'k');
  // Both the key and the endpoint are 120000 bytes long, so one suffix serves every case.
  const std::string cut = "\u2026 (120000 bytes)";
  const std::array<std::pair<std::string, std::string>, 3> long_cases{{
      {"print_exposure=0.." + nines,
       "--sweep print_exposure: " + std::string(200, '9') + cut + " is out of range (beyond \u00b13.4e38)"},
      {"print_exposure=" + nines, "--sweep print_exposure: expected from..to, got " + std::string(200, '9') + cut},
      {key + "=0..1", "--sweep: no control named " + std::string(200, 'k') + cut},
  }};
  for (const auto& [text, message] : long_cases) {
    const auto got = render_cli::parse_sweep(text);
    ASSERT_FALSE(got) << message.substr(0, 40);
    EXPECT_EQ(got.error(), message);
  }
  // The sweep runs downwards, so the first end need not be the smaller one.
  const render_cli::Sweep s{"print_exposure", 2.0f, -2.0f, false};
  EXPECT_EQ(render_cli::sweep_value(s, 0, 5), 2.0f);
  // Five values have four gaps: step 2 is halfway from 2 to -2, 2 + (-4) * 2 / 4 = 0, and step 4
  // reaches the far end exactly.
  EXPECT_EQ(render_cli::sweep_value(s, 2, 5), 0.0f);
  EXPECT_EQ(render_cli::sweep_value(s, 4, 5), -2.0f);
  // With a single value there is no gap to divide by, and the start of the range is expected.
  EXPECT_EQ(render_cli::sweep_value(s, 0, 1), 2.0f);
}

}  // namespace
}  // namespace talvane::main
