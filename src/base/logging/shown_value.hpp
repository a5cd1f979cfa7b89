#pragma once
// A value that reaches a message from outside (a stored field, a command-line argument) is
// shown up to kShownValue bytes, cut at a character boundary; a longer one is followed by
// its length, "… ({} bytes)", so a huge value never makes a huge message.
#include <cstddef>
#include <string>
#include <string_view>

namespace talvane::logging {

inline constexpr std::size_t kShownValue = 200;

std::string_view shown_start(std::string_view value);
// Empty for a value shown whole.
std::string cut_note(std::string_view value);
// The value as a message shows it: its shown start, then its cut note.
std::string shown_value(std::string_view value);

}  // namespace talvane::logging
