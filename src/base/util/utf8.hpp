#pragma once
// Text as characters: the byte offsets at which the UTF-8 sequences of a text begin.
#include <cstddef>
#include <string_view>
#include <vector>

namespace talvane {

// The offset of every character of `text`, a stray continuation byte counting as none.
inline std::vector<std::size_t> char_starts(std::string_view text) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < text.size(); ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
  return starts;
}

}  // namespace talvane
