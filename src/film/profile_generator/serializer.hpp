#pragma once
// Writing a finished stock as a profile document: `metadata`, `info` and `data`, pretty
// printed with four spaces per level and one value per line, ending in one line feed.
// Unmeasured values are written as bare NaN tokens (not strict JSON; readers turn them
// into null), values that are not finite otherwise as null. `density_curves_layers` is
// written [step][term][channel], the layout profile readers take.
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "profile_generator/manifest.hpp"
#include "profile_generator/measured_profile.hpp"
#include "util/result.hpp"

namespace talvane::profile_generator {

// The document text. `created` is the UTC calendar day of `now`. Fails with "unknown
// stock type '{}'" or "the system clock is before 1970".
Result<std::string> profile_json_text(std::string_view stock_name, const StockManifest& manifest,
                                      const MeasuredProfile& p, std::chrono::system_clock::time_point now);

// Writes the document, dated today, at `path` (whose folder exists), replacing any file
// there as a whole: an interrupted write leaves the old file or none.
Status write_profile_json(const std::filesystem::path& path, std::string_view stock_name,
                          const StockManifest& manifest, const MeasuredProfile& p);

}  // namespace talvane::profile_generator
