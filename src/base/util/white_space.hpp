#pragma once
// Unicode white space in UTF-8 text.
#include <string_view>

namespace talvane {

// `text` without the Unicode white space at both ends.
std::string_view trim_white_space(std::string_view text);

}  // namespace talvane
