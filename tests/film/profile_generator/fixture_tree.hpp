#pragma once
// A small measurement tree for the profile generator, written into a temporary folder:
// smooth synthetic curves (Gaussian sensitivities, dyes and responsivities, characteristic
// curves made of normal CDFs) for any number of stocks, and one densitometer "dens".
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "support/temp_dir.hpp"

namespace talvane::profile_generator::fixture {

namespace fs = std::filesystem;

inline void write_curve(const fs::path& file, double from, double to, double step,
                        const std::function<double(double)>& y) {
  std::string text;
  for (double x = from; x <= to + 1e-9; x += step) text += fmt::format("{},{}\n", x, y(x));
  fs::create_directories(file.parent_path());
  testing::write_text(file, text);
}

inline double gauss(double x, double mu, double sigma) { return std::exp(-0.5 * ((x - mu) / sigma) * ((x - mu) / sigma)); }
inline double phi(double t) { return 0.5 * std::erfc(-t / std::sqrt(2.0)); }

// A print material's three Gaussian dyes (cyan 660 nm, magenta 550, yellow 445, 40 nm wide)
// over a flat base of 0.05, in the dye_density table of a profile record.
template <class Table>
void gaussian_print_dyes(Table& dyes, const std::vector<double>& wavelengths) {
  for (std::size_t b = 0; b < wavelengths.size(); ++b) {
    const double l = wavelengths[b];
    dyes(b, 0) = gauss(l, 660, 40);
    dyes(b, 1) = 0.8 * gauss(l, 550, 40);
    dyes(b, 2) = 1.2 * gauss(l, 445, 40);
    dyes(b, 3) = 0.05;
  }
}

inline void write_densitometer(const fs::path& source, const std::string& name = "dens") {
  const fs::path folder = source / "densitometer" / name;
  const double peaks[] = {640.0, 540.0, 440.0};
  const char* channels[] = {"r", "g", "b"};
  for (int c = 0; c < 3; ++c)
    write_curve(folder / fmt::format("responsivity_{}.csv", channels[c]), 380, 780, 10,
                [&](double l) { return gauss(l, peaks[c], 20.0); });
}

inline std::string kind_folder(const std::string& kind) {
  if (kind == "negative") return "film/negative";
  if (kind == "positive") return "film/positive";
  return "paper";
}

// A stock folder of `kind` with its manifest (`extra` lines appended) and every curve
// its kind reads.
inline fs::path write_stock(const fs::path& source, const std::string& id, const std::string& kind,
                            const std::string& extra = "") {
  const fs::path folder = source / kind_folder(kind) / id;
  fs::create_directories(folder);
  testing::write_text(folder / "manifest.toml",
                      fmt::format("name = \"Stock {}\"\ntype = \"{}\"\nuse = \"still\"\nantihalation = \"strong\"\n"
                                  "densitometer = \"dens\"\nreference_illuminant = \"D55\"\n{}",
                                  id, kind, extra));
  const char* rgb[] = {"r", "g", "b"};
  const double layer_peaks[] = {650.0, 550.0, 450.0};
  for (int c = 0; c < 3; ++c) {
    write_curve(folder / fmt::format("log_sensitivity_{}.csv", rgb[c]), 400, 700, 10,
                [&](double l) { return 2.0 - 0.5 * ((l - layer_peaks[c]) / 40.0) * ((l - layer_peaks[c]) / 40.0); });
    // Three sub-layers of distinct speed, like a measured characteristic curve.
    const double base = 0.1 + 0.2 * c;
    const double sign = kind == "positive" ? -1.0 : 1.0;
    write_curve(folder / fmt::format("density_curve_{}.csv", rgb[c]), -2.0, 2.0, 0.1, [&](double x) {
      const double t = x - 0.1 * c;
      return base + 0.4 * phi(sign * (t + 1.0) / 0.25) + 0.9 * phi(sign * t / 0.35) + 0.7 * phi(sign * (t - 0.9) / 0.3);
    });
  }
  const char* dyes[] = {"c", "m", "y"};
  const double dye_peaks[] = {660.0, 550.0, 445.0};
  for (int d = 0; d < 3; ++d)
    write_curve(folder / fmt::format("dye_density_{}.csv", dyes[d]), 400, 750, 10,
                [&](double l) { return gauss(l, dye_peaks[d], 40.0); });
  if (kind == "negative") {
    const auto base = [](double l) { return 0.3 + 0.4 * gauss(l, 450, 40) + 0.3 * gauss(l, 540, 40); };
    write_curve(folder / "dye_density_min.csv", 400, 750, 10, base);
    write_curve(folder / "dye_density_mid.csv", 400, 750, 10, [&](double l) {
      return base(l) + 0.8 * (gauss(l, 660, 40) + gauss(l, 550, 40) + gauss(l, 445, 40));
    });
  }
  return folder;
}

}  // namespace talvane::profile_generator::fixture
