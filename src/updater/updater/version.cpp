/*
 * Parses version text strictly and ranks the results. parse_version() runs a single-use Parser
 * from left to right over the text; its steps advance one shared position and return a Status, and
 * parse() passes on the first failure. compare_precedence() then ranks two versions field by
 * field, and is_newer() reduces that to a yes or no. The comparison of numeric pre-release
 * identifiers depends on the parser having refused leading zeros, so a Version filled in by hand
 * has to keep that rule too.
 */
#include "updater/version.hpp"

#include <algorithm>
#include <cstddef>
#include <limits>

#include <fmt/format.h>

namespace talvane::updater {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}
bool is_numeric(std::string_view s) { return !s.empty() && std::ranges::all_of(s, is_digit); }

// Holds a view of the text, not a copy, so the text has to outlive the parser. pos_ moves forward
// only, and a failed match leaves it on the offending character for the message.
class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  Result<Version> parse() {
    if (text_.empty()) return fail("empty string, expected a version");
    Version v;
    if (Status s = number("major version number", v.major); !s) return fail(s.error());
    if (Status s = expect('.', "major version number"); !s) return fail(s.error());
    if (Status s = number("minor version number", v.minor); !s) return fail(s.error());
    if (Status s = expect('.', "minor version number"); !s) return fail(s.error());
    if (Status s = number("patch version number", v.patch); !s) return fail(s.error());
    if (at_end()) return v;
    if (text_[pos_] == '-') {
      ++pos_;
      if (Status s = identifiers("pre-release identifier", true, v.pre_release); !s) return fail(s.error());
    }
    // The pre-release may have used up the text, so the end is checked before the character is
    // read.
    if (!at_end() && text_[pos_] == '+') {
      ++pos_;
      const std::size_t begin = pos_;
      // The list serves only to check the segments; the build text is kept whole from `begin`.
      // "1.2.3-rc.1+b5" gives the pre-release {"rc", "1"} and the build "b5".
      std::vector<std::string> build;
      if (Status s = identifiers("build metadata", false, build); !s) return fail(s.error());
      v.build = std::string(text_.substr(begin));
    }
    // Catches what no part accepted, such as the "x" of "1.2.3x" or a second "+" in the build
    // metadata.
    if (!at_end()) return fail(unexpected("the version"));
    return v;
  }

 private:
  bool at_end() const { return pos_ >= text_.size(); }

  std::string unexpected(std::string_view part) const {
    if (at_end()) return fmt::format("unexpected end of input while parsing {}", part);
    return fmt::format("unexpected character '{}' at position {} while parsing {}", text_[pos_], pos_, part);
  }

  Status expect(char c, std::string_view after) {
    if (at_end() || text_[pos_] != c) return fail(unexpected(after));
    ++pos_;
    return {};
  }

  Status number(std::string_view part, std::uint64_t& out) {
    const std::size_t begin = pos_;
    while (!at_end() && is_digit(text_[pos_])) ++pos_;
    if (pos_ == begin) return fail(unexpected(part));
    const std::string_view digits = text_.substr(begin, pos_ - begin);
    // A lone "0" passes, "01" does not.
    if (digits.size() > 1 && digits[0] == '0') return fail(fmt::format("invalid leading zero in {}", part));
    std::uint64_t value = 0;
    for (char c : digits) {
      const auto d = static_cast<std::uint64_t>(c - '0');
      // Tests before multiplying, since unsigned arithmetic would wrap silently. With value
      // 1844674407370955161 the digit 5 still fits and gives the 64-bit maximum; the digit 6 is
      // refused.
      if (value > (std::numeric_limits<std::uint64_t>::max() - d) / 10)
        return fail(fmt::format("value of {} exceeds the largest 64-bit number", part));
      value = value * 10 + d;
    }
    out = value;
    return {};
  }

  // Dot-separated identifiers up to "+" or the end.
  Status identifiers(std::string_view part, bool numeric_without_zero, std::vector<std::string>& out) {
    for (;;) {
      const std::size_t begin = pos_;
      while (!at_end() && is_identifier_char(text_[pos_])) ++pos_;
      const std::string_view id = text_.substr(begin, pos_ - begin);
      // Also catches a trailing dot: after "a." the loop comes round and finds nothing to read.
      if (id.empty()) return fail(fmt::format("empty identifier segment in {}", part));
      if (numeric_without_zero && is_numeric(id) && id.size() > 1 && id[0] == '0')
        return fail(fmt::format("invalid leading zero in {}", part));
      out.emplace_back(id);
      // The "+" is left unread for parse() to handle.
      if (at_end() || text_[pos_] == '+') return {};
      if (text_[pos_] != '.') return fail(unexpected(part));
      ++pos_;
    }
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

// Numbers are compared as text, so their length is not bound by 64 bits: "9" ranks below "10"
// because it is shorter.
std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
  const bool a_num = is_numeric(a);
  const bool b_num = is_numeric(b);
  if (a_num && b_num) {
    // Without leading zeros the longer number is the larger.
    if (a.size() != b.size()) return a.size() <=> b.size();
    return a.compare(b) <=> 0;
  }
  if (a_num != b_num) return a_num ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

}  // namespace

Result<Version> parse_version(std::string_view text) { return Parser(text).parse(); }

std::strong_ordering compare_precedence(const Version& a, const Version& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // A release ranks above its own pre-releases.
  if (a.pre_release.empty() != b.pre_release.empty())
    return a.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  // With "alpha" against "alpha.1" the one shared identifier ties, and the sizes 1 and 2 then put
  // the shorter list below.
  const std::size_t n = std::min(a.pre_release.size(), b.pre_release.size());
  for (std::size_t i = 0; i < n; ++i)
    if (auto c = compare_identifier(a.pre_release[i], b.pre_release[i]); c != 0) return c;
  return a.pre_release.size() <=> b.pre_release.size();
}

// Equal precedence gives false, so versions that differ only in build metadata are not newer than
// each other.
bool is_newer(const Version& candidate, const Version& running) {
  return compare_precedence(candidate, running) > 0;
}

}  // namespace talvane::updater
