#pragma once
// Loading a stock's profile by id. Every call reads and parses the file anew; a caller
// that needs the stock again keeps the Profile it got (shared read-only).
#include <string>
#include <string_view>

#include "embedded/embedded.hpp"
#include "film_data/profile.hpp"
#include "util/result.hpp"

namespace talvane::film_data {

// The profile of stock `id` from the embedded library. Fails with "Stock '{}' not
// found", "Invalid UTF-8: {}" or "Failed to parse profile '{}': {}".
Result<Profile> load_profile(std::string_view id);

// The same from any set of profile documents named "{id}.json".
Result<Profile> load_profile(const embedded::EmbeddedSet& profiles, std::string_view id);

// Every occurrence of the three characters "NaN" replaced by "null", left to right
// without overlaps, wherever they stand: profile documents may write unmeasured values
// as bare NaN, which JSON does not allow.
std::string nan_tokens_to_null(std::string_view text);

}  // namespace talvane::film_data
