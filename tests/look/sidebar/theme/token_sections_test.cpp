/*
 * Checks how the token editor's lists are built and worded. Live rows are paired with design rows,
 * filtered by name, and cut into runs of one group, whose headers count the values that differ
 * from the design. The rows refer to the fields of the token set they came from, so both sets must
 * outlive the groups. The remaining tests cover the text around those lists: filter input, doc
 * comments, group descriptions with their source paths, and the summary of changed tokens.
 */
#include "sidebar/theme/token_sections.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace talvane::sidebar::theme {
namespace {

using Headers = std::vector<std::pair<std::string, std::size_t>>;

Headers headers_of(Tokens& working, bool metric, std::string_view filter) {
  // A local copy, because the design rows refer into it; it has to live until the labels and sizes
  // are copied out below.
  Tokens design = Tokens::DESIGN;
  const auto groups = metric ? token_groups(working.metric.fields(), design.metric.fields(), filter)
                             : token_groups(working.font.fields(), design.font.fields(), filter);
  Headers out;
  for (const auto& g : groups) out.emplace_back(std::string(g.label), g.items.size());
  return out;
}

// Groups are consecutive runs, not totals per label, so `the panel itself` appears twice in both
// lists. The sizes add up to 401 metrics and 46 fonts.
TEST(TokenSections, GroupsAtTheDesign) {
  Tokens t = Tokens::DESIGN;
  const Headers metric = {{"the panel itself", 36}, {"tab", 10}, {"triple", 1}, {"the panel itself", 2},
                          {"complex", 28},          {"sheet", 104}, {"ctl", 5},  {"dialog", 10},
                          {"left", 36},             {"menu", 18},  {"favs", 18}, {"basic", 9},
                          {"enlarger", 3},          {"scanner", 1}, {"panel", 1}, {"presets", 60},
                          {"rows", 10},             {"bar", 14},   {"modhead", 10}, {"pill", 7},
                          {"pin", 5},               {"seg", 2},    {"slider", 7}, {"toggle", 3},
                          {"track", 1}};
  EXPECT_EQ(headers_of(t, true, ""), metric);
  const Headers font = {{"the panel itself", 10}, {"tab", 1},   {"left", 3},    {"sheet", 13}, {"menu", 2},
                        {"basic", 1},             {"favs", 6}, {"dialog", 1}, {"presets", 8}, {"the panel itself", 1}};
  EXPECT_EQ(headers_of(t, false, ""), font);
  Tokens design = Tokens::DESIGN;
  EXPECT_EQ(token_groups(t.metric.fields(), design.metric.fields(), "")[0].header(), "the panel itself  (36)");
}

TEST(TokenSections, MovedCountsAndHeaders) {
  Tokens t = Tokens::DESIGN;
  // A single changed value is enough to switch the header from the plain count to the moved form.
  t.metric.row_h = 40.0f;
  Tokens design = Tokens::DESIGN;
  auto groups = token_groups(t.metric.fields(), design.metric.fields(), "");
  EXPECT_EQ(groups[0].header(), "the panel itself  (1 of 36 moved)");
  EXPECT_TRUE(groups[0].items[0].moved());
  EXPECT_EQ(design_value_text(groups[0].items[0].design), "32");

  // Doubling leaves a zero at zero, so zero tokens do not count as moved. Two of the five are in
  // the first run, giving 34 of 36, and complex, sheet and rows have one each.
  Tokens doubled = Tokens::scaled(Tokens::DESIGN, 2.0f);
  groups = token_groups(doubled.metric.fields(), design.metric.fields(), "");
  EXPECT_EQ(groups[0].header(), "the panel itself  (34 of 36 moved)");
  EXPECT_EQ(groups[4].header(), "complex  (27 of 28 moved)");
  EXPECT_EQ(groups[5].header(), "sheet  (103 of 104 moved)");
  EXPECT_EQ(groups[16].header(), "rows  (9 of 10 moved)");
  const auto fonts = token_groups(doubled.font.fields(), design.font.fields(), "");
  EXPECT_EQ(fonts.back().header(), "the panel itself  (1)") << "line_height is not scaled";

  // 401 metrics less five zeros is 396, and 46 fonts less line_height is 45, together 441.
  EXPECT_EQ(moved_count(Tokens::scaled(Tokens::DESIGN, 1.25f)), 441u);
  EXPECT_EQ(moved_count(Tokens::DESIGN), 0u);
}

TEST(TokenSections, Filters) {
  Tokens t = Tokens::DESIGN;
  // The typed text is trimmed and lower-cased here; token_groups() is then given the cleaned text.
  EXPECT_EQ(filter_text(" Row "), "row");
  EXPECT_EQ(headers_of(t, true, filter_text("Row ")),
            (Headers{{"the panel itself", 5}, {"sheet", 6}, {"dialog", 3}, {"menu", 4}, {"presets", 7}, {"rows", 10}}));
  // The filter looks at names and not at docs: the font token label is documented as a row label,
  // yet it is not found.
  EXPECT_TRUE(headers_of(t, false, "row").empty());
  // Runs are formed after filtering. With the rows between them gone, the two runs of the panel
  // itself meet and become one of 7. The rows group vanishes, since `rows_` does not contain
  // `ow_`.
  EXPECT_EQ(headers_of(t, true, "ow_"),
            (Headers{{"the panel itself", 7}, {"sheet", 6}, {"dialog", 3}, {"menu", 3}, {"presets", 6}}))
      << "the rows between the two runs are filtered out";
  EXPECT_TRUE(headers_of(t, true, "no token has this").empty());
}

// Design values are written without a trailing .0 and without an exponent. Docs lose their
// Markdown marks, and line breaks inside a paragraph become single spaces, while a blank line
// still separates paragraphs.
TEST(TokenSections, Texts) {
  EXPECT_EQ(design_value_text(8.0f), "8");
  EXPECT_EQ(design_value_text(1.25f), "1.25");
  EXPECT_EQ(design_value_text(0.04f), "0.04");
  EXPECT_EQ(design_value_text(1e-7f), "0.0000001");

  EXPECT_EQ(clean_doc(" Every body row.\n"), "Every body row.");
  EXPECT_EQ(clean_doc(" One **bold**\r\n line -- `code`.\n\n Second\n   paragraph.\n"),
            "One bold line — code.\n\nSecond paragraph.");
  EXPECT_EQ(clean_doc(""), "");
  EXPECT_EQ(clean_doc("\n\n x"), "x") << "no blank start";

  EXPECT_EQ(group_description(token_group("row_h")), "the rhythm the whole panel is drawn on — src/look/sidebar/theme");
  EXPECT_EQ(group_description(token_group("label")), group_description("the panel itself"));
  EXPECT_EQ(group_description(token_group("sheet_hint")), "the contact sheet — src/gui/sidebar/contact_sheet");
}

// Each group's description ends in the folders or files (without their extension) that
// draw it, separated by ", ", and each is in the tree.
TEST(TokenSections, DescriptionsNameWhereTheGroupIsDrawn) {
  Tokens t = Tokens::DESIGN;
  Tokens design = Tokens::DESIGN;
  std::vector<std::string_view> labels;
  // These views are used after the groups are gone, so the label text must not be owned by the
  // groups.
  for (const auto& g : token_groups(t.metric.fields(), design.metric.fields(), "")) labels.push_back(g.label);
  for (const auto& g : token_groups(t.font.fields(), design.font.fields(), "")) labels.push_back(g.label);
  const std::filesystem::path root = TALVANE_SOURCE_DIR;
  for (const std::string_view label : labels) {
    const std::string_view text = group_description(label);
    const std::size_t dash = text.find(" — ");
    ASSERT_NE(dash, std::string_view::npos) << label;
    // The dash takes several bytes in UTF-8, so its length is taken from the string and not
    // counted as three characters.
    std::string_view paths = text.substr(dash + std::string_view(" — ").size());
    while (!paths.empty()) {
      // For the last path no comma is found: substr() then takes all that is left, and paths is
      // emptied below to end the loop.
      const std::size_t comma = paths.find(", ");
      const std::string path(paths.substr(0, comma));
      const bool found = std::filesystem::is_directory(root / path) || std::filesystem::exists(root / (path + ".cpp"));
      EXPECT_TRUE(found) << label << ": " << path;
      paths = comma == std::string_view::npos ? std::string_view() : paths.substr(comma + 2);
    }
  }
}

// A section is written only when something in it differs, with the flag ahead of the metrics. An
// unchanged set still gives one comment line, so the text is never empty.
TEST(TokenSections, ChangedLines) {
  Tokens t = Tokens::DESIGN;
  EXPECT_EQ(changed_lines_text(t), "// nothing moved off the design\n");
  t.tab_icon_ink = true;
  EXPECT_EQ(changed_lines_text(t), "// theme::Tokens::DESIGN\n    tab_icon_ink: true, // was false\n");
  t.metric.row_h = 40.0f;
  EXPECT_EQ(changed_lines_text(t),
            "// theme::Tokens::DESIGN\n    tab_icon_ink: true, // was false\n"
            "// theme::metric — token_set!(Metrics, ...)\n    row_h = 40.0; // was 32.0\n");
  // Starts again from the design so that the font section is seen without the other two.
  t = Tokens::DESIGN;
  t.font.note = 13.5f;
  EXPECT_EQ(changed_lines_text(t), "// theme::font — token_set!(Fonts, ...)\n    note = 13.5; // was 12.0\n");
}

}  // namespace
}  // namespace talvane::sidebar::theme
