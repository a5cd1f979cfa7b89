/*
 * Checks how the stock picker arranges its entries: grouping film and print stocks, choosing a
 * column count for a width, spreading groups over columns and shortening names that do not fit.
 * The grouped names are held against controls::stock_list, and the same groups then feed the
 * balancing cases, so a changed stock list can move the expected columns too. Text is measured by
 * a fixed amount per character, which keeps the name cases independent of a real font.
 */
#include "sidebar/complex/stock_columns.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "sidebar/controls/stock_list.hpp"
#include "support/char_widths.hpp"

namespace talvane::sidebar::complex {
namespace {

// Each column as its groups' captions.
std::vector<std::vector<std::string_view>> captions(const std::vector<StockColumn>& columns) {
  std::vector<std::vector<std::string_view>> out;
  for (const StockColumn& c : columns) {
    out.emplace_back();
    for (const StockGroup& g : c) out.back().push_back(g.caption);
  }
  return out;
}

TEST(StockPicker, TheGroupsFollowTheStockLists) {
  for (const bool print : {false, true}) {
    std::vector<std::string_view> names;
    for (const StockGroup& g : stock_groups(print)) {
      EXPECT_FALSE(g.items.empty()) << g.caption;
      names.insert(names.end(), g.items.begin(), g.items.end());
    }
    // The running index is the position in the stock list.
    const auto list = controls::stock_list(print);
    // Stops here on a length mismatch, because the loop below indexes names by positions of the
    // list.
    ASSERT_EQ(names.size(), list.size());
    for (std::size_t i = 0; i < list.size(); ++i) EXPECT_EQ(names[i], list[i].short_name) << i;
  }
  EXPECT_EQ(stock_groups(true).size(), 4u) << "no print stock is a slide film";
}

TEST(StockPicker, ColumnsForAWidth) {
  // The count stays within 2 to 4: 10000 gives no more than 452 does, and zero, a negative width
  // and NaN all come out as 2.
  const std::pair<float, std::size_t> cases[] = {{0.0f, 2},    {316.0f, 2}, {332.0f, 3}, {452.0f, 4},
                                                 {10000.0f, 4}, {-50.0f, 2}, {std::numeric_limits<float>::quiet_NaN(), 2}};
  for (const auto& [width, want] : cases) EXPECT_EQ(stock_picker_columns(width), want) << width;
}

TEST(StockPicker, BalancedColumns) {
  using C = std::vector<std::vector<std::string_view>>;
  // Films: unit heights 7, 3, 6, 4, 5; prints: 4, 3, 3, 2.
  EXPECT_EQ(captions(balance_columns(stock_groups(false), 2)),
            (C{{"Kodak Pro", "Kodak Consumer"}, {"Kodak Cine", "Fujifilm", "Slide Film"}}));
  // Cutting at 7, 3 + 6 and 4 + 5 makes the tallest column 9. A fourth column cannot lower that
  // (7, 3, 6, 4 + 5 still reaches 9), so a limit of 4 keeps these three.
  const C films3{{"Kodak Pro"}, {"Kodak Consumer", "Kodak Cine"}, {"Fujifilm", "Slide Film"}};
  EXPECT_EQ(captions(balance_columns(stock_groups(false), 3)), films3);
  EXPECT_EQ(captions(balance_columns(stock_groups(false), 4)), films3) << "fewer columns than allowed";
  EXPECT_EQ(captions(balance_columns(stock_groups(true), 2)),
            (C{{"Kodak Pro", "Kodak Consumer"}, {"Kodak Cine", "Fujifilm"}}));
  EXPECT_EQ(captions(balance_columns(stock_groups(true), 3)),
            (C{{"Kodak Pro"}, {"Kodak Consumer"}, {"Kodak Cine", "Fujifilm"}}));
  EXPECT_EQ(captions(balance_columns(stock_groups(true), 4)),
            (C{{"Kodak Pro"}, {"Kodak Consumer"}, {"Kodak Cine"}, {"Fujifilm"}}));

  EXPECT_TRUE(balance_columns({}, 3).empty());
  const StockGroup one{{"A", "B"}, "Only"};
  EXPECT_EQ(balance_columns({one}, 4), (std::vector<StockColumn>{{one}}));
  EXPECT_EQ(balance_columns(stock_groups(false), 0).size(), 1u) << "a limit of 0 is 1";
  // Groups are never split or reordered: the columns concatenate back to the input.
  for (std::size_t limit = 1; limit <= 5; ++limit) {
    std::vector<StockGroup> joined;
    for (const StockColumn& c : balance_columns(stock_groups(false), limit)) joined.insert(joined.end(), c.begin(), c.end());
    EXPECT_EQ(joined, stock_groups(false)) << limit;
  }
}

TEST(StockPicker, NamesCutInTheMiddle) {
  struct Case {
    std::string_view name;
    float room;
    std::string_view want;
  };
  // The ellipsis counts against the room: 60 holds six characters, so five survive and the odd one
  // goes to the front. When nothing fits beside it, the ellipsis is returned alone, even if it is
  // wider than the room. Ü and Ï count as one character each, although UTF-8 stores two bytes
  // apiece.
  const Case cases[] = {
      {"Portra 400", 100.0f, "Portra 400"},
      {"Portra 400", 90.0f, "Port… 400"},  // k = 8: four in front, four behind
      {"Portra 400", 60.0f, "Por…00"},
      {"Portra 400", 20.0f, "P…"},
      {"Portra 400", 10.0f, "…"},
      {"Portra 400", -8.0f, "…"},  // an item narrower than its paddings
      {"Ektachrome E100", 70.0f, "Ekt…100"},
      {"Vision3 500T ÜÏ", 50.0f, "Vi…ÜÏ"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(middle_ellipsis(c.name, [&](std::string_view s) { return testing::ten_per_char(s) <= c.room; }), c.want)
        << c.name << " " << c.room;
}

TEST(StockPicker, ItemRadius) { EXPECT_EQ(stock_item_radius(), 13.0f); }

}  // namespace
}  // namespace talvane::sidebar::complex
