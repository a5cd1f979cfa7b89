#pragma once
// A stand-in for laid-out text widths: ten points for every character ("…" is one).
#include <string_view>

#include "util/utf8.hpp"

namespace talvane::testing {

inline float ten_per_char(std::string_view s) { return 10.0f * static_cast<float>(char_starts(s).size()); }

}  // namespace talvane::testing
