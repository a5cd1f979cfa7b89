#pragma once
// The profile generator's input side: measured curves from two-column CSV files (x,y
// without a header), resampled onto the 81 wavelengths and the 256 log exposures of a
// profile, and a densitometer's three responsivities.
//
// A stock's folder under the source root follows its kind: film/negative/<stock>,
// film/positive/<stock>, paper/<stock>, or <stock> for any other kind. A donor named by
// the manifest supplies a group of files from its own folder, found by this stock's kind.
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "profile_generator/manifest.hpp"
#include "profile_generator/measured_profile.hpp"
#include "util/result.hpp"

namespace talvane::profile_generator {

struct CsvPoints {
  std::vector<double> x;
  std::vector<double> y;
};

// Every non-blank line is a record of comma-separated fields (double quotes allowed, ""
// for a quote inside); every record has the first record's field count, at least two.
// The first two fields, trimmed of white space, are x and y; further fields are ignored.
// Errors: "Failed to read {}: {}", "{}:{}: {}" (a malformed record, by its number from
// 1), "{}:{}: expected 2 columns, got {}", "{}:{}: invalid x value: {}", "{}:{}: invalid
// y value: {}" and "{}: empty CSV file".
Result<CsvPoints> read_csv_points(const std::filesystem::path& path);

// Akima spline through the points (any order; of repeated x the first in file order is
// kept), NaN outside their x range; two distinct x give linear values held flat outside.
// Points whose x is NaN are left out. Fails with "Akima interpolation needs at least 2
// points".
Result<std::vector<double>> akima_resample(std::span<const double> x, std::span<const double> y,
                                           std::span<const double> grid);

// Piecewise-linear through points with ascending x, holding the end values outside;
// NaN everywhere when there are no points.
std::vector<double> interp_linear(std::span<const double> grid, std::span<const double> x,
                                  std::span<const double> y);

std::filesystem::path stock_dir(const std::filesystem::path& root, std::string_view kind, std::string_view stock);

// The stock's curves: log sensitivities and dye densities on the wavelengths, density
// curves on the log exposures shifted so that the middle of the green curve's measured
// range lands at 0; the min and mid dye densities only for negatives (zeros otherwise).
// The first file that fails ends the load with its message.
Result<MeasuredProfile> load_film_measurements(const std::filesystem::path& root, std::string_view stock,
                                               const StockManifest& manifest);

// 81 x 3 responsivities of densitometer/<name>, linear on the wavelengths, values not
// above 0 set to 0, each column scaled to sum 1 where it sums above 0.
Result<Table> load_densitometer(const std::filesystem::path& root, std::string_view name);

}  // namespace talvane::profile_generator
