/*
 * Checks a byte string against UTF-8 from front to back and describes the first fault, or returns
 * nothing when the whole string, even an empty one, is well formed. Each pass of the loop consumes
 * one character, and a fault is reported by the index where its character starts.
 */
#include "json/utf8.hpp"

#include <cstddef>
#include <cstdint>

#include <fmt/format.h>

namespace talvane::json {

std::optional<std::string> utf8_error(std::string_view bytes) {
  const std::size_t size = bytes.size();
  const auto at = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
  const auto continuation = [](std::uint8_t b) { return (b & 0xC0) == 0x80; };
  std::size_t i = 0;
  while (i < size) {
    const std::uint8_t first = at(i);
    if (first < 0x80) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    const auto invalid = [&](int length) {
      return fmt::format("invalid utf-8 sequence of {} bytes from index {}", length, start);
    };
    const auto incomplete = [&] { return fmt::format("incomplete utf-8 byte sequence from index {}", start); };
    int width = 0;
    // C0 and C1 could only begin overlong forms and F5 upwards would pass U+10FFFF; 80 to BF
    // cannot begin a character.
    if (first >= 0xC2 && first <= 0xDF)
      width = 2;
    else if (first >= 0xE0 && first <= 0xEF)
      width = 3;
    else if (first >= 0xF0 && first <= 0xF4)
      width = 4;
    else
      return invalid(1);
    if (i + 1 >= size) return incomplete();
    const std::uint8_t second = at(i + 1);
    // The second byte's range excludes overlong forms, surrogates and code points past
    // U+10FFFF.
    std::uint8_t lo = 0x80, hi = 0xBF;
    if (first == 0xE0) lo = 0xA0;
    if (first == 0xED) hi = 0x9F;
    if (first == 0xF0) lo = 0x90;
    if (first == 0xF4) hi = 0x8F;
    if (second < lo || second > hi) return invalid(1);
    for (int k = 2; k < width; ++k) {
      if (i + static_cast<std::size_t>(k) >= size) return incomplete();
      // The k bytes before this one were good: E2 82 41 reports 2 bytes, while E2 82 at the end is
      // incomplete.
      if (!continuation(at(i + static_cast<std::size_t>(k)))) return invalid(k);
    }
    i += static_cast<std::size_t>(width);
  }
  return std::nullopt;
}

}  // namespace talvane::json
