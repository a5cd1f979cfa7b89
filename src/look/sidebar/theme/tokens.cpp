/*
 * Builds the token records and their row views from the two token lists by redefining one macro
 * around each include. The rows carry references into the record they were taken from, so scaling
 * writes through them and the listing compares through them. A row's position is its identity when
 * two records are compared, which works because both are expanded from the same list. Grouping and
 * number formatting rest on the token's name and value alone.
 */
#include "sidebar/theme/tokens.hpp"

#include <array>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

namespace talvane::sidebar::theme {

const Tokens Tokens::DESIGN{};
LiveTokens TOKENS;

namespace {

// Each list entry becomes "+1", so three entries give 0 +1 +1 +1 == 3. Adding or removing a token
// without changing its count constant stops the build.
#define TALVANE_TOKEN(name, design, doc) +1
static_assert(0
#include "sidebar/theme/metrics.inc"
              == kMetricCount);
static_assert(0
#include "sidebar/theme/fonts.inc"
              == kFontCount);
#undef TALVANE_TOKEN
static_assert(sizeof(Metrics) == kMetricCount * sizeof(float), "a metric set is its floats and nothing else");
static_assert(sizeof(Fonts) == kFontCount * sizeof(float), "a font set is its floats and nothing else");

// The lines of the tokens of `set` that differ from those of `design`.
template <class Set>
std::vector<std::string> listing(Set set, Set design) {
  // The parameters are copies because fields() is not const, and they live until the return, as
  // the references in the rows require.
  const std::vector<TokenRow> rows = set.fields();
  const std::vector<TokenRow> designs = design.fields();
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (rows[i].value != designs[i].value)
      lines.push_back(fmt::format("    {} = {}; // was {}", rows[i].name, token_number_text(rows[i].value),
                                  token_number_text(designs[i].value)));
  return lines;
}

constexpr std::array<std::string_view, 23> kGroups = {
    "bar",   "pin",    "ctl",    "seg",   "tab",    "left",   "pill",    "rows",
    "menu",  "favs",   "sheet",  "basic", "panel",  "track",  "dialog",  "slider",
    "toggle", "triple", "presets", "complex", "modhead", "scanner", "enlarger"};

}  // namespace

std::vector<TokenRow> Metrics::fields() {
  std::vector<TokenRow> rows;
  rows.reserve(kMetricCount);
// #name turns the field's name into the row's text, while the bare name binds the reference to
// this record's field.
#define TALVANE_TOKEN(name, design, doc) rows.push_back(TokenRow{#name, doc, name});
#include "sidebar/theme/metrics.inc"
#undef TALVANE_TOKEN
  return rows;
}

std::vector<TokenRow> Fonts::fields() {
  std::vector<TokenRow> rows;
  rows.reserve(kFontCount);
#define TALVANE_TOKEN(name, design, doc) rows.push_back(TokenRow{#name, doc, name});
#include "sidebar/theme/fonts.inc"
#undef TALVANE_TOKEN
  return rows;
}

std::vector<std::string> Metrics::changed_lines() const { return listing(*this, Tokens::DESIGN.metric); }
std::vector<std::string> Fonts::changed_lines() const { return listing(*this, Tokens::DESIGN.font); }

Tokens Tokens::scaled(const Tokens& tokens, float factor) {
  Tokens out = tokens;
  // The rows refer to `out`, so these writes change the copy and leave `tokens` as it was.
  for (TokenRow& row : out.metric.fields()) row.value = row.value * factor;
  for (TokenRow& row : out.font.fields())
    if (row.name != "line_height") row.value = row.value * factor;
  return out;
}

std::string_view token_group(std::string_view name) {
  // A name without an underscore is its own prefix, since substr accepts npos as a length. The
  // whole prefix must match: "tab_icon" gives "tab", but "row_h" gives "row", which is not "rows",
  // and falls to the panel itself. The result views a literal, so it does not depend on `name`
  // staying alive.
  const std::string_view prefix = name.substr(0, name.find('_'));
  for (std::string_view group : kGroups)
    if (group == prefix) return group;
  return "the panel itself";
}

std::string token_number_text(float value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  char buffer[64];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed).ptr;
  std::string text(buffer, end);
  // Adds the digit to_chars leaves off whole numbers: 32 is written "32" and becomes "32.0", while
  // 32.5 leaves a remainder of 0.5 and stays as it is.
  if (value - std::trunc(value) == 0.0f) text += ".0";
  return text;
}

}  // namespace talvane::sidebar::theme
