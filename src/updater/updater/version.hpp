#pragma once
// Release versions in the Semantic Versioning 2.0.0 form: MAJOR.MINOR.PATCH with an
// optional pre-release after "-" and optional build metadata after "+". Parsing is
// strict (no leading "v", no spaces, no leading zeros in numbers). Build metadata is
// kept but takes no part in precedence, so a rebuild of the running version is never
// offered as newer.
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace talvane::updater {

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers
  std::string build;                     // the text after "+", without it
};

// Fails with a description of the first fault ("unexpected character 'v' at 0").
Result<Version> parse_version(std::string_view text);

// Precedence: major, minor and patch as numbers; a version with a pre-release ranks
// below the same version without; pre-release identifiers one by one (numeric ones by
// value and below alphanumeric ones, those in ASCII order; a shorter prefix ranks
// below). Build metadata is ignored.
std::strong_ordering compare_precedence(const Version& a, const Version& b);

// Whether `candidate` takes precedence over `running`.
bool is_newer(const Version& candidate, const Version& running);

}  // namespace talvane::updater
