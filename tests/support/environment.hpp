/*
 * Records the old value of each listed variable before changing it, and replays that record on
 * destruction.
 */
#pragma once
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace talvane::testing {

// Sets or clears environment variables for one test and puts them back afterwards.
class Environment {
 public:
  explicit Environment(const std::map<std::string, std::optional<std::string>>& values) {
    for (const auto& [name, value] : values) {
      const char* old = std::getenv(name.c_str());
      // Copied into a string because later `setenv` calls may invalidate the pointer; nullopt
      // marks a variable that was unset and gets cleared again.
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
      set(name, value);
    }
  }
  ~Environment() {
    for (const auto& [name, value] : saved_) set(name, value);
  }

 private:
  static void set(const std::string& name, const std::optional<std::string>& value) {
    if (value)
      ::setenv(name.c_str(), value->c_str(), 1);
    else
      ::unsetenv(name.c_str());
  }
  std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace talvane::testing
