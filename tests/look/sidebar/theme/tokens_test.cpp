/*
 * Pins down the design token tables and the operations on them. fields() gives rows in declaration
 * order that refer to the token set itself, so a write through a row changes the set; grouping,
 * docs and the change report all rely on that order and on unique names. Scaling, comparison and
 * number formatting are checked with exact floats, because the change report prints values meant
 * to be read back. The last test covers how the editor's starting state is derived from a scale
 * and a flag.
 */
#include "sidebar/theme/tokens.hpp"

#include "sidebar/theme/token_editor_state.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <utility>

#include <fmt/format.h>

namespace talvane::sidebar::theme {
namespace {

std::vector<TokenRow> metric_rows() {
  // Static because the returned rows refer into it and would dangle with a local. The copy is
  // shared by all callers, so they must not write through the rows.
  static Metrics design = Tokens::DESIGN.metric;
  return design.fields();
}
std::vector<TokenRow> font_rows() {
  // Kept alive for the same reason as the metrics above.
  static Fonts design = Tokens::DESIGN.font;
  return design.fields();
}

// The runs of consecutive tokens of one group, as the token editor heads them.
std::vector<std::pair<std::string, int>> group_runs(const std::vector<TokenRow>& rows) {
  // A row is compared with the last run only, so a group that returns after another one opens a
  // second entry instead of adding to the first.
  std::vector<std::pair<std::string, int>> runs;
  for (const TokenRow& row : rows) {
    const std::string group(token_group(row.name));
    if (runs.empty() || runs.back().first != group) runs.emplace_back(group, 0);
    ++runs.back().second;
  }
  return runs;
}

// Counts are asserted first, as front() and back() need a non-empty table. Unique names matter
// because the change report identifies a token by name alone.
TEST(Tokens, RowsFollowTheDeclarationOrderAndWriteTheirOwnToken) {
  Tokens tokens = Tokens::DESIGN;
  const auto metrics = tokens.metric.fields();
  const auto fonts = tokens.font.fields();
  ASSERT_EQ(metrics.size(), kMetricCount);
  ASSERT_EQ(fonts.size(), kFontCount);
  EXPECT_EQ(metrics.front().name, "row_h");
  EXPECT_EQ(metrics.back().name, "track_strip_w");
  EXPECT_EQ(fonts.front().name, "label");
  EXPECT_EQ(fonts.back().name, "line_height");

  std::set<std::string_view> names;
  for (const auto& row : metrics) names.insert(row.name);
  EXPECT_EQ(names.size(), kMetricCount) << "metric names are unique";
  names.clear();
  for (const auto& row : fonts) names.insert(row.name);
  EXPECT_EQ(names.size(), kFontCount) << "font names are unique";

  // Each row refers to its own field: writing one row changes that token alone.
  for (std::size_t i = 0; i < metrics.size(); i += 37) {
    Tokens copy = Tokens::DESIGN;
    // The vector of rows is a temporary, but value refers into copy, so the addition outlasts it.
    // A step of 37 samples eleven rows, from 0 to 370.
    copy.metric.fields()[i].value += 1.0f;
    const auto lines = copy.metric.changed_lines();
    ASSERT_EQ(lines.size(), 1u) << metrics[i].name;
    EXPECT_TRUE(lines[0].starts_with(fmt::format("    {} = ", metrics[i].name))) << lines[0];
    EXPECT_TRUE(copy.font.changed_lines().empty());
  }
  // The vector is const, yet this writes to the token set: constness of a row does not extend to
  // the field it refers to.
  metrics[0].value = 40.0f;
  EXPECT_EQ(tokens.metric.row_h, 40.0f);
}

// Reads the shared live tokens, so it holds as long as no earlier test in the same process has
// changed them. A member pointer selects the field to read.
TEST(Tokens, LiveTokensStartAtTheDesign) {
  EXPECT_TRUE(TOKENS.read() == Tokens::DESIGN);
  EXPECT_EQ(metric(&Metrics::row_h), 32.0f);
  EXPECT_EQ(font(&Fonts::line_height), 1.25f);
  EXPECT_FALSE(Tokens::DESIGN.tab_icon_ink);
}

// Zero and fractional metrics are listed in full, in declaration order, so a new one has to be
// added here deliberately. The zeros also decide the counts in the scaling tests, as they do not
// move.
TEST(Tokens, DesignValues) {
  std::vector<std::string_view> zeros, fractional;
  float largest = 0.0f;
  for (const auto& row : metric_rows()) {
    EXPECT_GE(row.value, 0.0f) << row.name;
    if (row.value == 0.0f) zeros.push_back(row.name);
    if (row.value != std::trunc(row.value)) fractional.push_back(row.name);
    largest = std::max(largest, row.value);
  }
  EXPECT_EQ(zeros, (std::vector<std::string_view>{"group_gap", "chip_grid_gap", "complex_pick_gap",
                                                  "sheet_filter_pad", "rows_pill_below"}));
  EXPECT_EQ(fractional, (std::vector<std::string_view>{"triple_share", "complex_strip_edge_w", "menu_top",
                                                       "menu_cap_tracking", "basic_cap_tracking", "slider_cell_px"}));
  // No metric exceeds the widest sidebar, so a larger value would fail here even if it were
  // intended.
  EXPECT_EQ(largest, Tokens::DESIGN.metric.max_sidebar_w);
  EXPECT_EQ(Tokens::DESIGN.metric.max_sidebar_w, 640.0f);
  EXPECT_EQ(Tokens::DESIGN.font.sheet_group_count, 11.5f);
  EXPECT_EQ(Tokens::DESIGN.font.menu_label, 13.5f);
}

TEST(Tokens, Docs) {
  const auto metrics = metric_rows();
  // Checked in both directions: a token listed here must have no doc, and one not listed must have
  // one. Adding or removing a doc therefore means editing this set.
  const std::set<std::string_view> undocumented = {
      "min_left_w",   "max_sidebar_w",   "head_group_r",      "head_cell_r",      "switch_h",
      "switch_knob",  "switch_list_h",   "switch_list_knob",  "switch_named_knob", "chip_cell_r",
      "chip_grid_pad", "chip_grid_gap",  "stock_pad",         "tab_strip_r",      "tab_strip_pad",
      "tab_gap",      "tab_w",           "tab_r_inner",       "shadow_blur",      "sheet_menu_row_pad",
      "left_badge_pad", "left_badge_gap", "left_badge_r",     "left_badge_clear", "left_reading_gap",
      "left_reading_caption_mid", "left_pair_icon", "left_pair_dy"};
  ASSERT_EQ(undocumented.size(), 28u);
  int readers = 0;
  for (const auto& row : metrics) {
    EXPECT_EQ(row.doc.empty(), undocumented.contains(row.name)) << row.name;
    // These docs name the places that use a token and must be a single line, so exactly one line
    // feed is expected.
    if (row.doc.starts_with(" Read by `")) {
      ++readers;
      EXPECT_EQ(std::count(row.doc.begin(), row.doc.end(), '\n'), 1) << row.name;
    }
    // Every doc line starts with the space after the comment marker and ends in a line feed.
    if (!row.doc.empty()) {
      EXPECT_EQ(row.doc.back(), '\n') << row.name;
      EXPECT_TRUE(row.doc.front() == ' ') << row.name;
    }
  }
  EXPECT_EQ(readers, 162);

  // Metrics are searched before fonts. The returned view outlives the temporary font rows, so doc
  // text must not belong to a row. The fallback text keeps a misspelt name apart from a token with
  // an empty doc.
  auto doc_of = [&](std::string_view name) {
    for (const auto& row : metrics)
      if (row.name == name) return row.doc;
    for (const auto& row : font_rows())
      if (row.name == name) return row.doc;
    return std::string_view("(no such token)");
  };
  EXPECT_EQ(doc_of("row_h"), " Every body row.\n");
  // A run's first token speaks for the run.
  EXPECT_EQ(doc_of("switch_w"), " A switch: track, knob, and the knob's inset in the track.\n");
  EXPECT_EQ(doc_of("switch_h"), "");
  EXPECT_EQ(doc_of("switch_knob"), "");
  EXPECT_EQ(doc_of("sheet_folder_gap"), " Read by `contact_sheet::plan`.\n");
  // Here three readers are named and the others are given as a number.
  EXPECT_EQ(doc_of("sheet_chip_gap"),
            " Read by `contact_sheet::width`, `contact_sheet::filter_row`, `contact_sheet::plain_head`, and 3 "
            "more.\n");
  EXPECT_EQ(doc_of("sheet_pad_y"),
            " Read by `contact_sheet::row_r_foot`, `contact_sheet::height`, `contact_sheet::show`.\n");
  EXPECT_EQ(doc_of("label"), " A row label.\n");
  EXPECT_EQ(doc_of("on_colour"),
            " Both the label and the value drop to this on a colour-carrying track, because there\n"
            " the ink follows the track and has less room to be read in.\n");
  EXPECT_EQ(doc_of("sheet_stars_glyph"),
            " Read by `contact_sheet::stars_on_picture`, `contact_sheet::glyph`.\n");
  for (const auto& row : font_rows()) EXPECT_FALSE(row.doc.empty()) << row.name;
}

// Moving a declaration between groups changes these runs even when the totals stay the same,
// because each run is counted separately.
TEST(Tokens, GroupsRunInDeclarationOrder) {
  const std::vector<std::pair<std::string, int>> metric_runs = {
      {"the panel itself", 36}, {"tab", 10},     {"triple", 1},  {"the panel itself", 2}, {"complex", 28},
      {"sheet", 104},           {"ctl", 5},      {"dialog", 10}, {"left", 36},            {"menu", 18},
      {"favs", 18},             {"basic", 9},    {"enlarger", 3}, {"scanner", 1},         {"panel", 1},
      {"presets", 60},          {"rows", 10},    {"bar", 14},    {"modhead", 10},         {"pill", 7},
      {"pin", 5},               {"seg", 2},      {"slider", 7},  {"toggle", 3},           {"track", 1}};
  EXPECT_EQ(group_runs(metric_rows()), metric_runs);
  const std::vector<std::pair<std::string, int>> font_runs = {
      {"the panel itself", 10}, {"tab", 1},   {"left", 3},   {"sheet", 13},   {"menu", 2},
      {"basic", 1},             {"favs", 6},  {"dialog", 1}, {"presets", 8},  {"the panel itself", 1}};
  EXPECT_EQ(group_runs(font_rows()), font_runs);

  // The group comes from the name's prefix, matched as a whole: row_h does not fall under rows,
  // although the two begin alike. A name without a known prefix goes to the panel itself.
  EXPECT_EQ(token_group("row_h"), "the panel itself");
  EXPECT_EQ(token_group("label"), "the panel itself");
  EXPECT_EQ(token_group("rows_commit_gap"), "rows");
  EXPECT_EQ(token_group("sheet_hint"), "sheet");
}

// Metrics and font sizes are multiplied, while line_height, being a ratio, and the icon flag are
// carried over unchanged. A scale of 1 must give back exactly the design.
TEST(Tokens, Scaling) {
  EXPECT_TRUE(Tokens::scaled(Tokens::DESIGN, 1.0f) == Tokens::DESIGN);

  Tokens inked = Tokens::DESIGN;
  // Set away from its default, so that a scaled set built afresh from the design would be noticed.
  inked.tab_icon_ink = true;
  const Tokens twice = Tokens::scaled(inked, 2.0f);
  EXPECT_EQ(twice.metric.row_h, 64.0f);
  EXPECT_EQ(twice.metric.card_width, 696.0f);
  EXPECT_EQ(twice.metric.enlarger_yellow, 190.0f);
  EXPECT_EQ(twice.metric.menu_cap_tracking, 0.2f);
  EXPECT_EQ(twice.font.label, 26.0f);
  EXPECT_EQ(twice.font.line_height, 1.25f);
  EXPECT_TRUE(twice.tab_icon_ink);
  // All but the five zero metrics move; every font but the line height.
  EXPECT_EQ(twice.metric.changed_lines().size(), 396u);
  // The 46 fonts less line_height.
  EXPECT_EQ(twice.font.changed_lines().size(), 45u);

  const Tokens tuned = Tokens::scaled(Tokens::DESIGN, 1.25f);
  EXPECT_EQ(tuned.metric.row_h, 40.0f);
  // Results are not rounded to whole units: 13 times 1.25 stays 16.25.
  EXPECT_EQ(tuned.font.label, 16.25f);
  EXPECT_EQ(Tokens::scaled(Tokens::DESIGN, 1.2f).metric.row_h, 32.0f * 1.2f);
}

// A line appears when the value is unequal to the design as a float. So -0.0 in group_gap, whose
// design is 0.0, reports nothing, while NaN is unequal to anything and is reported.
TEST(Tokens, ChangedLines) {
  EXPECT_TRUE(Tokens::DESIGN.metric.changed_lines().empty());
  EXPECT_TRUE(Tokens::DESIGN.font.changed_lines().empty());

  // A case sets one token through a member pointer, and the pointer for the other table is null.
  struct Case {
    float Metrics::*metric;
    float Fonts::*font;
    float value;
    std::vector<std::string> lines;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {&Metrics::row_h, nullptr, 40.0f, {"    row_h = 40.0; // was 32.0"}},
      {&Metrics::row_h, nullptr, 32.5f, {"    row_h = 32.5; // was 32.0"}},
      {&Metrics::menu_top, nullptr, 33.0f, {"    menu_top = 33.0; // was 32.5"}},
      {&Metrics::row_h, nullptr, nan, {"    row_h = NaN; // was 32.0"}},
      {&Metrics::row_h, nullptr, -0.0f, {"    row_h = -0.0; // was 32.0"}},
      {&Metrics::group_gap, nullptr, -0.0f, {}},
      {nullptr, &Fonts::label, 16.25f, {"    label = 16.25; // was 13.0"}},
      {nullptr, &Fonts::line_height, 1.5f, {"    line_height = 1.5; // was 1.25"}},
  };
  for (const auto& c : cases) {
    Tokens t = Tokens::DESIGN;
    if (c.metric) t.metric.*c.metric = c.value;
    if (c.font) t.font.*c.font = c.value;
    // Both tables are joined before comparing, so a stray change in the other table fails the case
    // too.
    auto lines = t.metric.changed_lines();
    const auto fonts = t.font.changed_lines();
    lines.insert(lines.end(), fonts.begin(), fonts.end());
    EXPECT_EQ(lines, c.lines) << c.value;
  }

  // The name is matched together with its indent and the equals sign, so a longer name with the
  // same beginning is not taken. An absent token gives an empty string.
  auto line_of = [](const std::vector<std::string>& lines, std::string_view name) {
    for (const auto& l : lines)
      if (l.starts_with(fmt::format("    {} = ", name))) return l;
    return std::string();
  };
  // Values are printed with the fewest digits that read back to the same float. 348 times 1.1f is
  // not exactly 382.8, so the digits of 382.80002 are needed.
  const auto by_1_1 = Tokens::scaled(Tokens::DESIGN, 1.1f).metric.changed_lines();
  EXPECT_EQ(line_of(by_1_1, "card_width"), "    card_width = 382.80002; // was 348.0");
  EXPECT_EQ(line_of(by_1_1, "menu_top"), "    menu_top = 35.75; // was 32.5");
  const auto by_1_2 = Tokens::scaled(Tokens::DESIGN, 1.2f).metric.changed_lines();
  EXPECT_EQ(line_of(by_1_2, "menu_cap_tracking"), "    menu_cap_tracking = 0.120000005; // was 0.1");
}

// Whole numbers keep a .0, and large and small values alike are written out without an exponent:
// 1e10 becomes 10000000000.0. The sign of a negative zero is kept.
TEST(Tokens, NumberText) {
  const std::pair<float, const char*> cases[] = {
      {32.0f, "32.0"},         {-0.0f, "-0.0"},     {1e10f, "10000000000.0"},
      {32.5f, "32.5"},         {0.1f, "0.1"},       {0.04f, "0.04"},
      {1e-7f, "0.0000001"},    {std::numeric_limits<float>::infinity(), "inf"},
      {-std::numeric_limits<float>::infinity(), "-inf"}, {std::numeric_limits<float>::quiet_NaN(), "NaN"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(token_number_text(value), text);
}

// Comparison follows the floats and not their bits: the two zeros are equal, and a set holding a
// NaN differs even from itself. The flag takes part in it as well.
TEST(Tokens, EqualityIsFloatEquality) {
  Tokens a = Tokens::DESIGN;
  a.metric.row_h = -0.0f;
  Tokens b = a;
  b.metric.row_h = 0.0f;
  EXPECT_TRUE(a == b);
  a.metric.row_h = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FALSE(a == a);
  b = Tokens::DESIGN;
  b.tab_icon_ink = true;
  EXPECT_FALSE(b == Tokens::DESIGN);
}

// The editor opens when a scale is given or the flag is set, and stays closed with neither. A
// given scale is already applied to the working tokens, so row_h starts at 32 times 1.5, which is
// 48; without one the scale is 1 and the design is used as it is.
TEST(Tokens, EditorStartState) {
  const auto scaled = token_editor_start(1.5f, false);
  EXPECT_TRUE(scaled.open);
  EXPECT_EQ(scaled.scale, 1.5f);
  EXPECT_EQ(scaled.working.metric.row_h, 48.0f);
  EXPECT_EQ(scaled.working.font.line_height, 1.25f);
  EXPECT_TRUE(scaled.filter.empty());

  const auto tuned = token_editor_start(std::nullopt, true);
  EXPECT_TRUE(tuned.open);
  EXPECT_EQ(tuned.scale, 1.0f);
  EXPECT_TRUE(tuned.working == Tokens::DESIGN);
  EXPECT_FALSE(token_editor_start(std::nullopt, false).open);
}

}  // namespace
}  // namespace talvane::sidebar::theme
