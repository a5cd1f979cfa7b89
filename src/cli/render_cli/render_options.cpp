/*
 * Turns the render command's option texts into checked values and works out the control value for
 * each run of a sweep. Each parser hands back either its value or a failure text that names the
 * option or path and what was wrong with it. The parsers share no state and can be called in any
 * order.
 */
#include "render_cli/render_options.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "logging/shown_value.hpp"
#include "sidebar/controls/control_id.hpp"
#include "util/number_text.hpp"

namespace talvane::render_cli {

namespace {

// Tells whether a white space character starts at byte i, and sets len to its size in bytes only
// when the answer is yes. It reads s[i] unchecked, so i must be below s.size().
bool is_unicode_space_at(std::string_view s, std::size_t i, std::size_t& len) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c == ' ' || (c >= 0x09 && c <= 0x0d)) {
    len = 1;
    return true;
  }
  // The other Unicode white space characters, as UTF-8.
  static constexpr std::string_view others[] = {
      "\xc2\x85", "\xc2\xa0", "\xe1\x9a\x80", "\xe2\x80\x80", "\xe2\x80\x81", "\xe2\x80\x82",
      "\xe2\x80\x83", "\xe2\x80\x84", "\xe2\x80\x85", "\xe2\x80\x86", "\xe2\x80\x87", "\xe2\x80\x88",
      "\xe2\x80\x89", "\xe2\x80\x8a", "\xe2\x80\xa8", "\xe2\x80\xa9", "\xe2\x80\xaf", "\xe2\x81\x9f",
      "\xe3\x80\x80"};
  for (auto o : others)
    if (s.substr(i).starts_with(o)) {
      len = o.size();
      return true;
    }
  return false;
}

// Returns a view into the same bytes, so the result lives only as long as the caller's text.
std::string_view trim_unicode(std::string_view s) {
  std::size_t len = 0;
  while (!s.empty() && is_unicode_space_at(s, 0, len)) s.remove_prefix(len);
  bool trimmed = true;
  while (!s.empty() && trimmed) {
    trimmed = false;
    // Walking backwards, the start of the last character is unknown, so starts one, two and three
    // bytes from the end are tried; three is the longest entry in the table. The match must also
    // end exactly at the end: in "5 7" the space found two bytes back has length 1 and stops
    // before the 7, so nothing is cut.
    for (std::size_t back = 1; back <= 3 && back <= s.size(); ++back) {
      const std::size_t i = s.size() - back;
      if (is_unicode_space_at(s, i, len) && i + len == s.size()) {
        s.remove_suffix(len);
        trimmed = true;
        break;
      }
    }
  }
  return s;
}

}  // namespace

std::string_view isolate_name(IsolateKind kind) {
  switch (kind) {
    case IsolateKind::Truncation: return "truncation";
    case IsolateKind::Context: return "context";
    case IsolateKind::Resolution: return "resolution";
  }
  return "";
}

Result<RoiRequest> parse_roi(std::string_view text) {
  std::vector<std::uint32_t> numbers;
  std::string_view rest = text;
  while (true) {
    // Without a further comma, find gives npos and substr takes the whole rest as the last piece.
    // The loop must break before remove_prefix, because npos + 1 wraps to 0 and the same piece
    // would be read forever.
    const std::size_t comma = rest.find(',');
    const std::string_view piece = rest.substr(0, comma);
    const auto n = parse_unsigned(trim_unicode(piece), UINT32_MAX);
    if (!n) return fail(fmt::format("--roi: {} is not a whole number of pixels", piece));
    numbers.push_back(static_cast<std::uint32_t>(*n));
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  // The count is checked only after every piece has parsed, so "1,2,x" is reported for its x and
  // "1,2,3" for its length.
  if (numbers.size() != 4) return fail(fmt::format("--roi: expected x,y,w,h, got {}", text));
  if (numbers[2] == 0 || numbers[3] == 0) return fail(fmt::format("--roi: {} has no area", text));
  return RoiRequest{Extent{numbers[0], numbers[1], numbers[2], numbers[3]}, std::nullopt};
}

// Matches exactly, case included, against isolate_name. A new kind must be added to this list as
// well as to that switch.
Result<IsolateKind> parse_isolate(std::string_view text) {
  for (auto kind : {IsolateKind::Truncation, IsolateKind::Context, IsolateKind::Resolution})
    if (text == isolate_name(kind)) return kind;
  return fail(fmt::format("--isolate: expected truncation, context or resolution, got {}", text));
}

Result<Sweep> parse_sweep(std::string_view text) {
  using logging::shown_value;
  const auto eq = text.find('=');
  if (eq == std::string_view::npos) return fail(fmt::format("--sweep: expected id=from..to, got {}", shown_value(text)));
  const std::string_view id = text.substr(0, eq), range = text.substr(eq + 1);
  // The first ".." splits the range, so "1...5" becomes "1" and ".5".
  const auto dots = range.find("..");
  if (dots == std::string_view::npos)
    return fail(fmt::format("--sweep {}: expected from..to, got {}", shown_value(id), shown_value(range)));
  if (!sidebar::controls::control_from_key(id)) return fail(fmt::format("--sweep: no control named {}", shown_value(id)));
  Sweep sweep{std::string(id), 0.0f, 0.0f, false};
  // The endpoints are not put in order: a from above to is accepted, and sweep_value then steps
  // downwards.
  for (auto [part, out] : {std::pair{range.substr(0, dots), &sweep.from}, std::pair{range.substr(dots + 2), &sweep.to}}) {
    const auto v = parse_float(part);
    if (!v) return fail(fmt::format("--sweep {}: {} is not a number", id, shown_value(part)));
    // An endpoint of infinity or NaN would be written into the setting as it stands.
    if (const auto why = non_finite_reason(shown_value(part), *v)) return fail(fmt::format("--sweep {}: {}", id, *why));
    *out = *v;
  }
  return sweep;
}

Result<OutputFormat> output_format(const std::filesystem::path& path) {
  // Only the last extension counts: "a.png.jpg" is a JPEG. A bare ".png" is a file name without an
  // extension and fails.
  std::string extension = path.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (extension == ".png") return OutputFormat::Png;
  if (extension == ".jpg" || extension == ".jpeg") return OutputFormat::Jpeg;
  return fail(fmt::format("{}: the render writes PNG (.png) or JPEG (.jpg, .jpeg) files", path.string()));
}

float sweep_value(const Sweep& sweep, std::uint64_t run, std::uint64_t runs) {
  // Runs count from 0. With from 0, to 1 and 5 runs, run 1 gives 1 * 1 / 4 = 0.25 and run 4 gives
  // 1. Fewer than two runs would make the divisor zero or wrap it around, so they get the start
  // value.
  if (runs < 2) return sweep.from;
  return sweep.from + (sweep.to - sweep.from) * static_cast<float>(run) / static_cast<float>(runs - 1);
}

}  // namespace talvane::render_cli
