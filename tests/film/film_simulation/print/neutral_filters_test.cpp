/*
 * Checks how neutral filter values are looked up, edited in a JSON table on disk, and loaded from
 * such a table in place of the built-in one. Values are nested by paper, lamp and film, each film
 * holding three CC numbers. The table in use and its notice are shared state that outlives a test,
 * so tests that load a table also put the built-in one back or clear the notice. Editing tests
 * work on a temporary copy, and reread it to see what was really written.
 */
#include "film_simulation/print/neutral_filters.hpp"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "json/read.hpp"
#include "json/value.hpp"
#include "support/temp_dir.hpp"

namespace talvane::film_simulation {
namespace {

using Values = std::array<float, 3>;

TEST(NeutralFiltersTest, LookupReadsTheBuiltInTableSilently) {
  ::testing::internal::CaptureStderr();
  const Values v = lookup_neutral_filters("kodak_supra_endura", "TH-KG3-L", "kodak_gold_200");
  // A found entry must print nothing, since the warning is what marks a fallback to the default.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(v, (Values{104.984f, 89.2113f, 0.0f}));
  EXPECT_EQ(lookup_neutral_filters("kodak_2383", "TH-KG3-L", "kodak_vision3_50d"), (Values{61.9452f, 15.5442f, 0.0f}));
}

TEST(NeutralFiltersTest, MissingEntriesWarnAndGiveTheDefault) {
  struct Case {
    const char* paper;
    const char* illuminant;
    const char* film;
  };
  // Each case breaks one level of the nesting and keeps the other two valid: first the lamp, then
  // the paper, then the film.
  for (const Case& c : {Case{"kodak_supra_endura", "D50", "kodak_gold_200"},
                        Case{"no_such_paper", "TH-KG3-L", "kodak_gold_200"},
                        Case{"kodak_supra_endura", "TH-KG3-L", "fujifilm_velvia_100"}}) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(lookup_neutral_filters(c.paper, c.illuminant, c.film), DEFAULT_NEUTRAL_FILTERS);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              std::string("Warning: No neutral filter values found for paper=") + c.paper +
                  ", illuminant=" + c.illuminant + ", film=" + c.film +
                  "\nUsing default neutral filters: Y=30.1, M=30.1, C=0 CC\n");
  }
}

TEST(NeutralFiltersTest, WriterReproducesTheBuiltInTableByteForByte) {
  const std::string_view builtin = builtin_neutral_filter_table();
  // Pins the size of the built-in text, so a change to the table needs a new number here.
  EXPECT_EQ(builtin.size(), 11190u);
  auto table = json::parse(builtin);
  ASSERT_TRUE(table) << table.error();
  auto text = write_neutral_filter_table(*table);
  ASSERT_TRUE(text) << text.error();
  // With identical formatting, rewriting a table after one edit leaves the text of the other
  // entries alone.
  EXPECT_EQ(*text, builtin);
}

// Gives each test its own directory with a fresh copy of the built-in table, so edits don't carry
// over.
struct EditableTable : ::testing::Test {
  testing::TempDir dir;
  // Must stay below dir, as members are initialised in the order of declaration and this one is
  // built from it. The file name matters too: loading by folder finds the table under this name.
  std::filesystem::path path = dir / "enlarger_neutral_ymc_filters.json";
  void SetUp() override { testing::write_text(path, std::string(builtin_neutral_filter_table())); }
  json::Value read() const { return *json::parse(testing::read_text(path)); }
  // Follows the path without checks, so paper, lamp and film must exist and the entry must hold
  // three numbers. The doubles are narrowed to float to compare equal with Values.
  static Values entry(const json::Value& t, const char* paper, const char* illuminant, const char* film) {
    const json::Array& a = *t.if_object()->find(paper)->if_object()->find(illuminant)->if_object()->find(film)->if_array();
    return {static_cast<float>(a[0].if_number()->as_double()), static_cast<float>(a[1].if_number()->as_double()),
            static_cast<float>(a[2].if_number()->as_double())};
  }
};

TEST_F(EditableTable, StoreRoundsToFourDecimalsAndKeepsEveryOtherEntry) {
  const json::Value before = read();
  auto stored = store_neutral_filters("kodak_supra_endura", "TH-KG3-L", "kodak_gold_200", {50.12345f, 60.0f, 0.0f}, path);
  ASSERT_TRUE(stored) << stored.error();
  // The caller gets the value as passed, while the file holds the rounded 50.1235.
  EXPECT_EQ(*stored, (Values{50.12345f, 60.0f, 0.0f}));
  const std::string text = testing::read_text(path);
  // Whole numbers keep a decimal point, so 60 is written as 60.0, in the same layout as the
  // built-in text.
  EXPECT_NE(text.find("\"kodak_gold_200\": [\n        50.1235,\n        60.0,\n        0.0\n      ]"), std::string::npos);

  // A new paper and lamp are created; the rest is as it was, keys still in order.
  ASSERT_TRUE(store_neutral_filters("a_new_paper", "D50", "kodak_gold_200", {1.0f, 2.0f, 3.0f}, path));
  json::Value after = read();
  EXPECT_EQ(entry(after, "a_new_paper", "D50", "kodak_gold_200"), (Values{1.0f, 2.0f, 3.0f}));
  EXPECT_EQ(entry(after, "kodak_2383", "TH-KG3-L", "kodak_portra_400"),
            entry(before, "kodak_2383", "TH-KG3-L", "kodak_portra_400"));
  // The new paper sorts ahead of the kodak names, so it must come first rather than be appended.
  EXPECT_EQ(after.if_object()->begin()->first, "a_new_paper");
  // Only one paper is added, since the first store replaced an entry that was already there.
  EXPECT_EQ(after.if_object()->size(), before.if_object()->size() + 1);
}

TEST_F(EditableTable, SaveAddsAdjustmentsFromTheEntryOrTheDefaultAndClamps) {
  auto fresh = save_filter_adjustments("kodak_supra_endura", "D50", "kodak_gold_200", {5.0f, -5.0f, 0.0f}, path);
  ASSERT_TRUE(fresh) << fresh.error();
  // D50 has no entry for this pair, so the adjustments start from the default: 30.1 + 5 = 35.1 and
  // 30.1 - 5 = 25.1.
  EXPECT_EQ(*fresh, (Values{35.1f, 25.1f, 0.0f}));
  EXPECT_EQ(entry(read(), "kodak_supra_endura", "D50", "kodak_gold_200"), (Values{35.1f, 25.1f, 0.0f}));

  auto high = save_filter_adjustments("kodak_supra_endura", "TH-KG3-L", "kodak_gold_200", {180.0f, -100.0f, 0.0f}, path);
  ASSERT_TRUE(high) << high.error();
  // Here the entry exists: 104.984 + 180 = 284.984 is cut to 200, and 89.2113 - 100 = -10.7887 is
  // raised to 0.
  EXPECT_EQ(*high, (Values{200.0f, 0.0f, 0.0f}));
}

TEST_F(EditableTable, FailuresLeaveTheFileAsItWas) {
  const std::filesystem::path missing = dir / "missing.json";
  auto stored = store_neutral_filters("p", "i", "f", {1.0f, 2.0f, 3.0f}, missing);
  ASSERT_FALSE(stored);
  EXPECT_EQ(stored.error().rfind("Failed to read filter database: ", 0), 0u) << stored.error();
  auto saved = save_filter_adjustments("p", "i", "f", {1.0f, 2.0f, 3.0f}, missing);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().rfind("Failed to read filter database: ", 0), 0u);
  // A failed store or save must not create the file it could not read.
  EXPECT_FALSE(std::filesystem::exists(missing));

  // The closing brace is left out, so this fails in parsing, not in reading.
  testing::write_text(path, "{\"kodak_2383\": [1, 2]");
  auto broken = store_neutral_filters("kodak_2383", "TH-KG3-L", "f", {1.0f, 2.0f, 3.0f}, path);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().rfind("Failed to parse filter database: ", 0), 0u) << broken.error();

  // This one parses, but the paper holds an array where an object of lamps belongs. The store must
  // refuse it and not overwrite the array.
  const std::string not_an_object = "{\"kodak_2383\": [1, 2]}";
  testing::write_text(path, not_an_object);
  EXPECT_FALSE(store_neutral_filters("kodak_2383", "TH-KG3-L", "f", {1.0f, 2.0f, 3.0f}, path));
  EXPECT_EQ(testing::read_text(path), not_an_object);
}

TEST(NeutralFiltersTest, EntriesWriteNonFiniteValuesAsNull) {
  const json::Value v = serialize_neutral_entry({1.5, std::nan(""), 0.0});
  const json::Array& a = *v.if_array();
  EXPECT_EQ(a[0].if_number()->as_double(), 1.5);
  // JSON has no NaN, so null stands in its place and the entry keeps its three positions.
  EXPECT_TRUE(a[1].is_null());
}

// A saved table read entry by entry: each entry that holds anything but three numbers
// within 0 to 200 CC (what the filter save writes), and each paper or lamp that holds no
// object, is named with why and left out, so that its pairs print with the built-in
// filters; every other pair prints with the saved values.
TEST_F(EditableTable, ASavedTableIsUsedEntryByEntry) {
  json::Value table = read();
  json::Object& papers = *table.if_object();
  json::Object& supra = *papers.find("kodak_supra_endura")->if_object()->find("TH-KG3-L")->if_object();
  // The one valid entry, with a whole number among the decimals to show that both kinds are read.
  const json::Array saved{json::Value(12.5), json::Value(7), json::Value(0.0)};
  supra.insert_or_assign("kodak_portra_400", saved);
  supra.insert_or_assign("kodak_gold_200", json::Array{json::Value(-500), json::Value(-500), json::Value(-500)});
  supra.insert_or_assign("kodak_portra_160", json::Array{json::Value(1e30), json::Value(0), json::Value(0)});
  // Just past the upper limit of 200, where the entries above lie far outside the range.
  supra.insert_or_assign("kodak_portra_800", json::Array{json::Value(200.5), json::Value(0), json::Value(0)});
  supra.insert_or_assign("kodak_ektar_100", json::Array{json::Value("a"), json::Value("b"), json::Value("c")});
  supra.insert_or_assign("kodak_ultramax_400", json::Array{json::Value(1), json::Value(2)});
  supra.insert_or_assign("kodak_vision3_50d", json::Value(nullptr));
  // The next two break the nesting higher up: a paper that is text, and a lamp that is a number.
  papers.insert_or_assign("kodak_2383", json::Value("no lamps"));
  papers.insert_or_assign("kodak_2393", json::Object::from_members({{"TH-KG3-L", json::Value(3)}}));
  testing::write_text(path, *write_neutral_filter_table(table));

  // Switches to the built-in table before looking up, so it must not be called once the saved
  // table is loaded, or it would replace it.
  const auto builtin = [](const char* paper, const char* film) {
    use_builtin_neutral_filters();
    return lookup_neutral_filters(paper, "TH-KG3-L", film);
  };
  const Values gold = builtin("kodak_supra_endura", "kodak_gold_200");
  const Values ektar = builtin("kodak_supra_endura", "kodak_ektar_100");
  const Values vision = builtin("kodak_2383", "kodak_vision3_50d");
  const Values portra = builtin("kodak_2393", "kodak_portra_400");

  const auto unread = use_neutral_filter_table(path);
  // Bad entries don't make the load fail; they come back as a list of messages in a successful
  // result.
  ASSERT_TRUE(unread) << unread.error();
  // Messages come in key order, not in the order of the inserts above, and each names the path
  // down to the level that failed. An entry gives one message even when all three values are out
  // of range, as with -500.
  EXPECT_EQ(*unread, (std::vector<std::string>{
                         "kodak_2383: not an object",
                         "kodak_2393/TH-KG3-L: not an object",
                         "kodak_supra_endura/TH-KG3-L/kodak_ektar_100: not three numbers",
                         "kodak_supra_endura/TH-KG3-L/kodak_gold_200: -500 CC is outside 0 to 200",
                         "kodak_supra_endura/TH-KG3-L/kodak_portra_160: 1e+30 CC is outside 0 to 200",
                         "kodak_supra_endura/TH-KG3-L/kodak_portra_800: 200.5 CC is outside 0 to 200",
                         "kodak_supra_endura/TH-KG3-L/kodak_ultramax_400: not three numbers",
                         "kodak_supra_endura/TH-KG3-L/kodak_vision3_50d: not three numbers",
                     }));
  EXPECT_EQ(lookup_neutral_filters("kodak_supra_endura", "TH-KG3-L", "kodak_portra_400"), (Values{12.5f, 7.0f, 0.0f}));
  // A rejected pair gets its own built-in values, not the general default of 30.1, 30.1 and 0.
  EXPECT_EQ(lookup_neutral_filters("kodak_supra_endura", "TH-KG3-L", "kodak_gold_200"), gold);
  EXPECT_EQ(lookup_neutral_filters("kodak_supra_endura", "TH-KG3-L", "kodak_ektar_100"), ektar);
  EXPECT_EQ(lookup_neutral_filters("kodak_2383", "TH-KG3-L", "kodak_vision3_50d"), vision);
  EXPECT_EQ(lookup_neutral_filters("kodak_2393", "TH-KG3-L", "kodak_portra_400"), portra);
  // The loaded table would otherwise stay in use for later tests in the same process.
  use_builtin_neutral_filters();
}

// What the window is told of the saved table: nothing when it reads whole, the pairs
// that did not read (the first three named), or that the whole table did not read and
// the built-in one prints.
TEST_F(EditableTable, TheWindowIsToldWhatOfTheSavedTableDidNotRead) {
  const std::filesystem::path folder = dir.path();
  // This call takes the folder, not the file, and an untouched copy of the built-in table reads
  // without a notice.
  ASSERT_TRUE(use_saved_neutral_filters(folder));
  EXPECT_EQ(neutral_filter_notice(), "");

  json::Value table = read();
  json::Object& films = *table.if_object()->find("kodak_supra_endura")->if_object()->find("TH-KG3-L")->if_object();
  // Four bad entries are one more than the notice names, which brings out its closing count.
  for (const char* film : {"kodak_gold_200", "kodak_portra_160", "kodak_portra_400", "kodak_portra_800"})
    films.insert_or_assign(film, json::Array{json::Value(-1), json::Value(0), json::Value(0)});
  testing::write_text(path, *write_neutral_filter_table(table));
  ASSERT_TRUE(use_saved_neutral_filters(folder));
  EXPECT_EQ(neutral_filter_notice(),
            "4 of the saved neutral filters did not read and print with the built-in filters: "
            "kodak_supra_endura/TH-KG3-L/kodak_gold_200: -1 CC is outside 0 to 200; "
            "kodak_supra_endura/TH-KG3-L/kodak_portra_160: -1 CC is outside 0 to 200; "
            "kodak_supra_endura/TH-KG3-L/kodak_portra_400: -1 CC is outside 0 to 200; and 1 more.");

  // Two ways to lose the whole table: valid JSON whose root is an array, and text that breaks off.
  for (const std::string text : {"[1, 2, 3]", "{\"kodak_2383\": "}) {
    testing::write_text(path, text);
    EXPECT_FALSE(use_saved_neutral_filters(folder));
    // After the failure lookups give the built-in values, though a partly read table was in use
    // before.
    EXPECT_EQ(lookup_neutral_filters("kodak_2383", "TH-KG3-L", "kodak_vision3_50d"), (Values{61.9452f, 15.5442f, 0.0f}));
    // Only the shared start and end are compared, as the error in between differs with the cause.
    EXPECT_TRUE(neutral_filter_notice().starts_with("The saved neutral filters did not read (Failed to "))
        << neutral_filter_notice();
    EXPECT_TRUE(neutral_filter_notice().ends_with("); every pair prints with the built-in filters."));
  }
  // Having no folder counts as success, and it clears the notice left by the failed loads.
  ASSERT_TRUE(use_saved_neutral_filters(std::nullopt));
  EXPECT_EQ(neutral_filter_notice(), "");
}

}  // namespace
}  // namespace talvane::film_simulation
