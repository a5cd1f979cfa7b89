/*
 * Loads a stock profile on the first request for its id and answers later requests with the same
 * shared object, from a map that lives as long as the process.
 */
#include "support/library_profile.hpp"

#include <map>
#include <mutex>
#include <string>

#include <gtest/gtest.h>

#include "film_data/profile_loader.hpp"

namespace talvane::testing {

std::shared_ptr<const film_data::Profile> library_profile(std::string_view id) {
  static std::mutex lock;
  // std::less<> lets find() take the string_view as it is; a std::string is built only when an
  // entry is added.
  static std::map<std::string, std::shared_ptr<const film_data::Profile>, std::less<>> loaded;
  // Held through the load as well, so two threads asking for one id cannot both load it.
  const std::lock_guard guard(lock);
  if (auto it = loaded.find(id); it != loaded.end()) return it->second;
  auto p = film_data::load_profile(id);
  EXPECT_TRUE(p) << id << ": " << (p ? "" : p.error());
  auto shared = std::make_shared<const film_data::Profile>(p ? std::move(*p) : film_data::Profile{});
  loaded.emplace(std::string(id), shared);
  return shared;
}

}  // namespace talvane::testing
