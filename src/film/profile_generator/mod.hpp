#pragma once
// The profile generator's driver: finds every stock with a measurement folder under the
// source folder (film/negative, film/positive and paper), leaves out stocks whose
// profiles all exist, and runs each remaining stock's chain (papers, then negatives,
// then positives), writing its profile variants into the output folder. Progress goes
// to `out`; warnings and the indented ERROR lines go to `err`.
//
// Variants are suffixes of the stock id: a negative writes "_u" ("_au" when its dyes
// come from a donor) and, with a target paper, its grey-ramp corrected "_uc" ("_auc"); a
// positive writes "_u", a paper "_uc". A stock is skipped when the file of its bare id
// and of each of its variants exists in the profiles folder or the output folder.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "profile_generator/manifest.hpp"
#include "util/result.hpp"

namespace talvane::profile_generator {

struct MakeProfilesOptions {
  std::optional<std::string> stock;  // generate only this stock id
  bool force = false;                // regenerate stocks whose profiles exist
};

struct MakeProfilesOutcome {
  std::size_t failed = 0;  // stocks whose loading or writing failed
  bool stopped = false;    // a density-curve fit ended the run
  bool succeeded() const { return failed == 0 && !stopped; }
};

// Appends the stocks of one kind folder, in the order the file system lists them; a
// manifest that cannot be read writes "Warning: failed to load {}: {}" to `err` and
// leaves its stock out. Fails when the folder cannot be listed.
Status scan_stock_manifests(const std::filesystem::path& kind_folder, std::vector<StockSource>& stocks,
                            std::ostream& err);

// The suffixes whose files must all exist for a stock to be skipped; the empty suffix
// is the bare stock id.
std::vector<std::string> skip_suffixes(const StockManifest& manifest);

MakeProfilesOutcome make_profiles(const std::filesystem::path& source, const std::filesystem::path& profiles,
                                  const std::filesystem::path& output, const MakeProfilesOptions& options,
                                  std::ostream& out, std::ostream& err);

}  // namespace talvane::profile_generator
