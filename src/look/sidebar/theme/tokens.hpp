#pragma once
// The design tokens: every length and type size the window's interface is measured and
// painted with, by name. Each token set is one ordered list (metrics.inc, fonts.inc) from
// which the record's fields, its rows, its design values and its changed-lines listing
// all follow, so a token added to a list enters all four at once.
//
// `TOKENS` holds the live copy. Readers take the read lock, copy the values they need
// and release it before measuring or painting; writers replace the whole record. Tokens
// are never stored: an edit lasts for the run.
#include <cmath>
#include <cstddef>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

namespace talvane::sidebar::theme {

// One token of a set: its name, its doc text (possibly empty) and its value inside the
// record the rows were taken from. The rows must not outlive that record.
struct TokenRow {
  std::string_view name;
  std::string_view doc;
  float& value;
};

// The metric tokens: lengths in points, with the few exceptions the list marks.
struct Metrics {
#define TALVANE_TOKEN(name, design, doc) float name = design;
#include "sidebar/theme/metrics.inc"
#undef TALVANE_TOKEN

  // Exactly one row per token, in declaration order.
  std::vector<TokenRow> fields();
  // "    {name} = {value}; // was {design}" for every token whose value differs from its
  // design value (a NaN always differs, -0 equals 0), in declaration order.
  std::vector<std::string> changed_lines() const;

  friend bool operator==(const Metrics&, const Metrics&) = default;
};

// The font tokens: type sizes in points, and the line-height factor `line_height`.
struct Fonts {
#define TALVANE_TOKEN(name, design, doc) float name = design;
#include "sidebar/theme/fonts.inc"
#undef TALVANE_TOKEN

  std::vector<TokenRow> fields();
  std::vector<std::string> changed_lines() const;

  friend bool operator==(const Fonts&, const Fonts&) = default;
};

struct Tokens {
  Metrics metric;
  Fonts font;
  // Set: every tab icon's glyph is scaled to fill the `tab_icon` box; clear: each keeps
  // the size its own artwork gives it.
  bool tab_icon_ink = false;

  // Every token at its design value, `tab_icon_ink` clear.
  static const Tokens DESIGN;

  // Every metric and every font except `line_height` multiplied by `factor` in single
  // precision, without any bound; `tab_icon_ink` kept.
  static Tokens scaled(const Tokens& tokens, float factor);

  // Float equality field by field: a record holding a NaN differs even from itself.
  friend bool operator==(const Tokens&, const Tokens&) = default;
};

inline constexpr std::size_t kMetricCount = 401;
inline constexpr std::size_t kFontCount = 46;

// The token editor's group of a token: the part of the name before its first "_" when
// that is one of the group names, else "the panel itself".
std::string_view token_group(std::string_view name);

// A token's value as the changed-lines listing writes it: whole numbers with one digit
// after the point ("32.0", "-0.0"), others as the shortest positional decimal that reads
// back to the same float ("32.5", "0.0000001"); "NaN", "inf", "-inf".
std::string token_number_text(float value);

// The live tokens behind a reader-writer lock, starting at the design values.
class LiveTokens {
 public:
  Tokens read() const {
    std::shared_lock lock(mutex_);
    return tokens_;
  }
  // Calls `f` with the live record under the read lock; `f` copies what it needs.
  template <class F>
  decltype(auto) read(F&& f) const {
    std::shared_lock lock(mutex_);
    return f(static_cast<const Tokens&>(tokens_));
  }
  void replace(const Tokens& tokens) {
    std::unique_lock lock(mutex_);
    tokens_ = tokens;
  }

 private:
  mutable std::shared_mutex mutex_;
  Tokens tokens_;
};

extern LiveTokens TOKENS;

// One live token, read under the lock: metric(&Metrics::row_h), font(&Fonts::note).
inline float metric(float Metrics::*token) {
  return TOKENS.read([&](const Tokens& t) { return t.metric.*token; });
}
inline float font(float Fonts::*token) {
  return TOKENS.read([&](const Tokens& t) { return t.font.*token; });
}

// A vertical space on the grid the sidebar's rows snap to: 1/32 point, halves away from
// zero.
inline float on_grid(float points) { return std::round(points * 32.0f) / 32.0f; }

}  // namespace talvane::sidebar::theme
