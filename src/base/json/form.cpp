/*
 * Rewrites declared variant names in the case that a record's JSON form asks for.
 */
#include "json/form.hpp"

namespace talvane::json {

std::string cased_name(std::string_view declared, EnumCase enum_case) {
  const auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
  const auto lower = [](char c) { return c >= 'a' && c <= 'z'; };
  std::string out;
  switch (enum_case) {
    case EnumCase::as_declared: return std::string(declared);
    case EnumCase::snake_case:
      for (std::size_t i = 0; i < declared.size(); ++i) {
        const char c = declared[i];
        // Each capital after the first character gets its own underscore, so "RGBFilm" becomes
        // "r_g_b_film".
        if (upper(c)) {
          if (i > 0) out.push_back('_');
          out.push_back(static_cast<char>(c - 'A' + 'a'));
        } else {
          out.push_back(c);
        }
      }
      return out;
    case EnumCase::upper_camel_case: {
      bool start = true;
      for (char c : declared) {
        if (c == '_') {
          start = true;
          continue;
        }
        // Underscores are dropped and existing capitals stay. A digit also uses up the word start:
        // "2d_view" becomes "2dView".
        out.push_back(start && lower(c) ? static_cast<char>(c - 'a' + 'A') : c);
        start = false;
      }
      return out;
    }
  }
  return out;
}

}  // namespace talvane::json
