#pragma once
// Profiles of the built-in stock library for tests, each loaded once per test process.
#include <memory>
#include <string_view>

#include "film_data/profile.hpp"

namespace talvane::testing {

// The library's profile of `id`; an id that does not load fails the running test and
// gives an empty profile.
std::shared_ptr<const film_data::Profile> library_profile(std::string_view id);

}  // namespace talvane::testing
