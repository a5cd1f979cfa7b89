#pragma once
// The density-curve fit report: for each catalogued stock, how far a fresh fit of the
// norm_cdfs model and the model stored in its profile lie from the stored curves.
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace talvane::profile_generator {

struct DensityFitRow {
  std::string stock;
  float ours_rms = 0.0f;
  float ours_max = 0.0f;
  float shipped_rms = 0.0f;
  float shipped_max = 0.0f;
};

// Reads "{id}.json" of every catalogued stock (films, then prints; only `stock` when
// given) from `folder`, prints a row per stock that could be fitted or the reason it
// could not, then "{} stocks." with the number of rows, and returns the rows.
std::vector<DensityFitRow> report_density_curve_fits(const std::optional<std::string>& stock, std::ostream& out,
                                                     const std::filesystem::path& folder = "data/profiles");

}  // namespace talvane::profile_generator
