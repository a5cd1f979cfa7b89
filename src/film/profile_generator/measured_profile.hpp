#pragma once
// The record one stock is built in, from loading its measurements to writing its
// profile. Everything is double precision except the fitted model; NaN means not
// measured. Channels are 0, 1, 2 = the red-, green- and blue-sensitive layer, whose dyes
// are cyan, magenta and yellow.
#include <array>
#include <cstddef>
#include <optional>
#include <vector>

#include "film_data/profile_data.hpp"

namespace talvane::profile_generator {

inline constexpr std::size_t BAND_COUNT = 81;   // 380, 385, ... 780 nm
inline constexpr std::size_t STEP_COUNT = 256;  // log-exposure steps

// A dense row-major table of doubles.
class Table {
 public:
  Table() = default;
  Table(std::size_t rows, std::size_t cols, double fill = 0.0) : rows_(rows), cols_(cols), values_(rows * cols, fill) {}

  std::size_t rows() const { return rows_; }
  std::size_t cols() const { return cols_; }
  double& operator()(std::size_t r, std::size_t c) { return values_[r * cols_ + c]; }
  double operator()(std::size_t r, std::size_t c) const { return values_[r * cols_ + c]; }

  std::vector<double> column(std::size_t c) const;
  void set_column(std::size_t c, const std::vector<double>& values);

  friend bool operator==(const Table&, const Table&) = default;

 private:
  std::size_t rows_ = 0;
  std::size_t cols_ = 0;
  std::vector<double> values_;
};

// dye_density columns.
inline constexpr std::size_t DYE_C = 0, DYE_M = 1, DYE_Y = 2, DYE_MIN = 3, DYE_MID = 4;

struct MeasuredProfile {
  Table log_sensitivity;  // 81 x 3 (band; r, g, b), base-10 log sensitivity
  Table density_curves;   // 256 x 3 (step; r, g, b), density over log_exposure
  Table dye_density;      // 81 x 5 (band; c, m, y, min, mid)
  std::vector<double> log_exposure;  // 256
  std::vector<double> wavelengths;   // 81, nm
  // Per-component layer curves, 256 x 3 x 3 in [step][channel][component] order:
  // element (s, c, j) is at (s * 3 + c) * 3 + j.
  std::optional<std::vector<double>> density_curves_layers;
  std::optional<film_data::DensityCurvesModel> density_curves_model;
};

// 380 + 5 i nm.
std::vector<double> wavelength_grid();

// -3 + i * (7 / 255), i = 0 ... 255: the log-exposure axis of every profile.
std::vector<double> log_exposure_grid();

}  // namespace talvane::profile_generator
