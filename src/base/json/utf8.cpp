#include "json/utf8.hpp"

#include <cstddef>
#include <cstdint>

#include <fmt/format.h>

namespace talvane::json {

namespace {

// What starts at byte `i`: a valid sequence of `width` bytes, or an invalid part of
// `width` bytes (the longest prefix of a valid sequence, at least the first byte), or,
// with `incomplete`, a valid prefix that the bytes end inside.
struct Sequence {
  std::size_t width = 1;
  bool valid = true;
  bool incomplete = false;
};

Sequence sequence_at(std::string_view bytes, std::size_t i) {
  const std::size_t size = bytes.size();
  const auto at = [&](std::size_t k) { return static_cast<std::uint8_t>(bytes[k]); };
  const std::uint8_t first = at(i);
  if (first < 0x80) return {};
  std::size_t width = 0;
  if (first >= 0xC2 && first <= 0xDF)
    width = 2;
  else if (first >= 0xE0 && first <= 0xEF)
    width = 3;
  else if (first >= 0xF0 && first <= 0xF4)
    width = 4;
  else
    return {1, false, false};
  if (i + 1 >= size) return {size - i, false, true};
  const std::uint8_t second = at(i + 1);
  // The second byte's range excludes overlong forms, surrogates and code points past
  // U+10FFFF.
  std::uint8_t lo = 0x80, hi = 0xBF;
  if (first == 0xE0) lo = 0xA0;
  if (first == 0xED) hi = 0x9F;
  if (first == 0xF0) lo = 0x90;
  if (first == 0xF4) hi = 0x8F;
  if (second < lo || second > hi) return {1, false, false};
  for (std::size_t k = 2; k < width; ++k) {
    if (i + k >= size) return {size - i, false, true};
    if ((at(i + k) & 0xC0) != 0x80) return {k, false, false};
  }
  return {width, true, false};
}

}  // namespace

std::optional<std::string> utf8_error(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const Sequence s = sequence_at(bytes, i);
    if (s.incomplete) return fmt::format("incomplete utf-8 byte sequence from index {}", i);
    if (!s.valid) return fmt::format("invalid utf-8 sequence of {} bytes from index {}", s.width, i);
    i += s.width;
  }
  return std::nullopt;
}

std::string valid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const Sequence s = sequence_at(bytes, i);
    if (s.valid)
      out.append(bytes.substr(i, s.width));
    else
      out.append("\xEF\xBF\xBD");
    i += s.width;
  }
  return out;
}

}  // namespace talvane::json
