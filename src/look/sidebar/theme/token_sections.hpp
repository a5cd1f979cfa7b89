#pragma once
// What the design-tokens window shows, apart from drawing it: the tokens of a set that
// pass the filter, gathered into runs of one group, each counting its tokens that moved
// off their design values; the texts of the window (the header of a group, the "was"
// value, the tooltip's reflowed doc) and the changed lines it copies.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "sidebar/theme/tokens.hpp"

namespace talvane::sidebar::theme {

// One token as a row of the window shows it: its value in the working copy and its
// design value.
struct TokenItem {
  std::string_view name;
  std::string_view doc;
  float& value;
  float design = 0.0f;

  // Differs from the design value as a float: a NaN moved, -0 equals 0.
  bool moved() const { return value != design; }
};

struct TokenGroupView {
  std::string_view label;
  std::vector<TokenItem> items;

  std::size_t moved() const;
  // "{label}  ({moved} of {total} moved)", or "{label}  ({total})" when none moved.
  std::string header() const;
};

// The rows whose names hold `filter` (all when it is empty), in order, each run of rows
// of one group label a group. `working` and `design` are the same set's rows.
std::vector<TokenGroupView> token_groups(const std::vector<TokenRow>& working, const std::vector<TokenRow>& design,
                                         std::string_view filter);

// What the part of the interface a group's tokens style is, and where it is drawn.
std::string_view group_description(std::string_view label);

// The query as the filter: trimmed of white space, lower-cased.
std::string filter_text(std::string_view query);
// A design value as the shortest decimal that reads back the same, never with an
// exponent: 32 is "32", 1.25 "1.25".
std::string design_value_text(float value);
// The doc's lines trimmed and joined into paragraphs (a blank line starts a new one),
// without "**" and backticks, "--" turned to an em dash.
std::string clean_doc(std::string_view doc);

// The tokens of the working copy that moved, the flag counted as one.
std::size_t moved_count(const Tokens& working);
// The text "Copy changed lines" puts on the clipboard.
std::string changed_lines_text(const Tokens& working);

}  // namespace talvane::sidebar::theme
