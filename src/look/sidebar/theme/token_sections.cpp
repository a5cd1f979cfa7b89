/*
 * Prepares the texts and groups of the token window from rows that refer straight into a token
 * record. The query is first normalised into a filter, which then selects rows by name; the kept
 * rows are gathered under the labels that token_group gives, and those labels also look up the
 * descriptions. Counts and copied lines are worked out afresh from the current values on each
 * call, so nothing here has to be refreshed after an edit. The record behind the working rows must
 * outlive the groups made from them.
 */
#include "sidebar/theme/token_sections.hpp"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <utility>

#include "util/white_space.hpp"

namespace talvane::sidebar::theme {

namespace {

// The labels must match those token_group returns. The entry for the panel itself has to stay
// last, because group_description falls back to the last entry.
constexpr std::array<std::pair<std::string_view, std::string_view>, 24> kDescriptions = {{
    {"bar", "the window's title bar — src/gui/sidebar/titlebar"},
    {"pin", "a value pinned to a collapsed module — src/gui/sidebar/widgets/pin"},
    {"ctl", "a control, and the curation overlay — src/gui/sidebar/controls"},
    {"seg", "a picker group — src/gui/sidebar/widgets/segmented"},
    {"tab", "the tab strip — src/gui/sidebar/widgets/tabs"},
    {"left", "the left column: the file's own information, and the scope — src/gui/sidebar/left"},
    {"pill", "EXPORT, and a batch job's pill — src/gui/sidebar/widgets/pill"},
    {"rows", "a row, a caption, and the Advanced pill — src/gui/sidebar/widgets/control_rows"},
    {"menu", "the right-click menu — src/gui/sidebar/menu"},
    {"favs", "the Favs tab's groups — src/gui/sidebar/panel/draw/fav_cards"},
    {"sheet", "the contact sheet — src/gui/sidebar/contact_sheet"},
    {"basic", "the Basic tab's sections and foot — src/gui/sidebar/panel/draw/tab_body"},
    {"panel", "the panel's own scroll and fade — src/gui/sidebar/panel"},
    {"track", "a track's marks — src/gui/sidebar/widgets/track"},
    {"dialog", "the app's own cards: the update offer, a file that did not open — src/gui/sidebar/dialog"},
    {"slider", "a slider's track, handle and marks — src/gui/sidebar/widgets/slider"},
    {"toggle", "a switch, in its three forms — src/gui/sidebar/widgets/toggle"},
    {"triple", "a per-channel triple: Core R/G/B, Tail R/G/B — src/gui/sidebar/widgets/triple"},
    {"presets", "the presets panel — src/gui/sidebar/presets_panel"},
    {"complex", "the band editors, the chroma wheel and the ramp — src/gui/sidebar/complex"},
    {"modhead", "a module's title bar — src/gui/sidebar/widgets/module_header"},
    {"scanner", "the Scanner module's tone curve — src/gui/sidebar/modules/draw/curve_figures"},
    {"enlarger", "the Enlarger module's own drawing — src/look/sidebar/modules/film_modules"},
    {"the panel itself", "the rhythm the whole panel is drawn on — src/look/sidebar/theme"},
}};

// The search resumes after the inserted text, so a replacement is not scanned again: "---" with
// "--" replaced becomes an em dash and one hyphen. `from` must not be empty, since an empty match
// is found at every position and the loop would not end.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

}  // namespace

std::size_t TokenGroupView::moved() const {
  std::size_t n = 0;
  for (const TokenItem& item : items) n += item.moved() ? 1 : 0;
  return n;
}

std::string TokenGroupView::header() const {
  const std::size_t m = moved();
  if (m > 0) return fmt::format("{}  ({} of {} moved)", label, m, items.size());
  return fmt::format("{}  ({})", label, items.size());
}

std::vector<TokenGroupView> token_groups(const std::vector<TokenRow>& working, const std::vector<TokenRow>& design,
                                         std::string_view filter) {
  std::vector<TokenGroupView> groups;
  // The two lists are paired by index, so they must come from the same token set in the same
  // order; surplus rows of the longer one are ignored.
  for (std::size_t i = 0; i < working.size() && i < design.size(); ++i) {
    const TokenRow& row = working[i];
    // A plain, case-sensitive substring test, which is why the query goes through filter_text
    // first.
    if (!filter.empty() && row.name.find(filter) == std::string_view::npos) continue;
    const std::string_view label = token_group(row.name);
    // Only the last group is compared. Kept rows labelled bar, bar, pin, bar give three groups,
    // while a filter that drops the pin row leaves a single bar group.
    if (groups.empty() || groups.back().label != label) groups.push_back({label, {}});
    // The value goes in as a reference to the working record, so writing through the item edits
    // that record; the design value is copied.
    groups.back().items.push_back({row.name, row.doc, row.value, design[i].value});
  }
  return groups;
}

std::string_view group_description(std::string_view label) {
  for (const auto& [group, description] : kDescriptions)
    if (group == label) return description;
  return kDescriptions.back().second;
}

std::string filter_text(std::string_view query) {
  std::string text(trim_white_space(query));
  // Only the letters A to Z change, whatever the locale, so the bytes of other UTF-8 characters
  // stay intact.
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

std::string design_value_text(float value) {
  char buffer[64];
  // No float needs 64 characters in fixed form, so the conversion cannot run out of room. Unlike
  // token_number_text, this adds no ".0" to whole numbers.
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed).ptr;
  return std::string(buffer, end);
}

// Joins the lines first and strips the markers afterwards. The lines "a", "b", an empty one and
// "c" become "a b", a paragraph break and "c"; blank lines before the first text add nothing.
std::string clean_doc(std::string_view doc) {
  std::string out;
  for (std::size_t start = 0; start < doc.size();) {
    std::size_t end = doc.find('\n', start);
    if (end == std::string_view::npos) end = doc.size();
    std::string_view line = doc.substr(start, end - start);
    // Advanced before the blank-line `continue`, so that path moves on too. After a last line
    // without a newline it passes the size and ends the loop.
    start = end + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = trim_white_space(line);
    if (line.empty()) {
      if (!out.empty()) out += "\n\n";
      continue;
    }
    // No space goes in at the very start or straight after a paragraph break.
    if (!out.empty() && out.back() != '\n') out += ' ';
    out += line;
  }
  replace_all(out, "**", "");
  replace_all(out, "`", "");
  replace_all(out, "--", "—");
  return out;
}

std::size_t moved_count(const Tokens& working) {
  // Counts the same lines that changed_lines_text prints, so the number and the copied text agree.
  // The flag is clear in the design, so a set flag is a moved one.
  return working.metric.changed_lines().size() + working.font.changed_lines().size() + (working.tab_icon_ink ? 1 : 0);
}

std::string changed_lines_text(const Tokens& working) {
  const std::vector<std::string> metrics = working.metric.changed_lines();
  const std::vector<std::string> fonts = working.font.changed_lines();
  if (metrics.empty() && fonts.empty() && !working.tab_icon_ink) return "// nothing moved off the design\n";
  std::string text;
  if (working.tab_icon_ink)
    text += fmt::format("// theme::Tokens::DESIGN\n    tab_icon_ink: {}, // was {}\n", working.tab_icon_ink,
                        Tokens::DESIGN.tab_icon_ink);
  if (!metrics.empty()) text += "// theme::metric — token_set!(Metrics, ...)\n";
  for (const std::string& line : metrics) text += line + "\n";
  if (!fonts.empty()) text += "// theme::font — token_set!(Fonts, ...)\n";
  for (const std::string& line : fonts) text += line + "\n";
  return text;
}

}  // namespace talvane::sidebar::theme
