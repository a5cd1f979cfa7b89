/*
 * Turns JSON text into a Profile, passing on json::from_text's result unchanged.
 */
#include "film_data/profile.hpp"

#include "json/read.hpp"

namespace talvane::film_data {

Result<Profile> parse_profile(std::string_view text) { return json::from_text<Profile>(text); }

}  // namespace talvane::film_data
