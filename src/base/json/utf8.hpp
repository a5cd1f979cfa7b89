#pragma once
// UTF-8 validity of byte strings.
#include <optional>
#include <string>
#include <string_view>

namespace talvane::json {

// None when `bytes` is valid UTF-8; otherwise a description of the first invalid
// sequence: "invalid utf-8 sequence of {n} bytes from index {i}" or, when the bytes
// end inside a sequence, "incomplete utf-8 byte sequence from index {i}".
std::optional<std::string> utf8_error(std::string_view bytes);

// `bytes` with every invalid part (the longest prefix of a valid sequence, or one byte)
// replaced by U+FFFD; valid UTF-8 comes back unchanged.
std::string valid_utf8(std::string_view bytes);

}  // namespace talvane::json
