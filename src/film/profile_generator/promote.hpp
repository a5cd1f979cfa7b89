#pragma once
// Promotion of generated profiles into the embedded stock library: for every catalogued
// stock, the chosen variant in data/profiles_generated (the grey-ramp corrected one when
// it exists, else the uncorrected one) becomes data/profiles/<id>.json with its `stock`
// set to the bare id and its unmeasured values written as null, and
// data/profiles/CHANGELOG.txt gets one entry for the run. Nothing is written unless the
// file of every stock was found and reads as a profile.
#include <chrono>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "util/result.hpp"

namespace talvane::profile_generator {

struct PromotedStock {
  enum class Change { added, changed, unchanged };  // against the library file, `created` aside
  std::string id;
  std::string source_file;  // the generated file's name
  Change change = Change::added;
};

// `data_root` holds data/source, data/profiles_generated and data/profiles. `now`
// dates the changelog entry.
Result<std::vector<PromotedStock>> promote_profiles(const std::filesystem::path& data_root,
                                                    std::chrono::system_clock::time_point now, std::ostream& err);

}  // namespace talvane::profile_generator
