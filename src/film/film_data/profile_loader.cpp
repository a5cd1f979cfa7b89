#include "film_data/profile_loader.hpp"

#include <fmt/format.h>

#include "json/utf8.hpp"

// The library's data set is compiled in once its folder is embedded
// (cmake/TalvaneData.cmake), which defines TALVANE_EMBEDDED_PROFILE_FILES.
#ifdef TALVANE_EMBEDDED_PROFILE_FILES
#include "embedded/profile_files.hpp"
#endif

namespace talvane::film_data {

std::string nan_tokens_to_null(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (std::size_t i = 0;;) {
    const std::size_t at = text.find("NaN", i);
    out.append(text.substr(i, at - i));  // to the end when there is none
    if (at == std::string_view::npos) return out;
    out += "null";
    i = at + 3;
  }
}

Result<Profile> load_profile(const embedded::EmbeddedSet& profiles, std::string_view id) {
  const auto file = profiles.get(fmt::format("{}.json", id));
  if (!file) return fail(fmt::format("Stock '{}' not found", id));
  const std::string_view bytes(reinterpret_cast<const char*>(file->data.data()), file->data.size());
  if (auto e = json::utf8_error(bytes)) return fail(fmt::format("Invalid UTF-8: {}", *e));
  auto profile = parse_profile(nan_tokens_to_null(bytes));
  if (!profile) return fail(fmt::format("Failed to parse profile '{}': {}", id, profile.error()));
  return profile;
}

Result<Profile> load_profile(std::string_view id) {
#ifdef TALVANE_EMBEDDED_PROFILE_FILES
  return load_profile(embedded::PROFILE_FILES, id);
#else
  static constexpr embedded::EmbeddedSet no_profiles{};  // the library is not built in yet
  return load_profile(no_profiles, id);
#endif
}

}  // namespace talvane::film_data
