/*
 * Supplies the column access of Table and the two fixed axes, wavelength and log exposure, that
 * profiles are sampled on.
 */
#include "profile_generator/measured_profile.hpp"

#include "util/assert.hpp"

namespace talvane::profile_generator {

std::vector<double> Table::column(std::size_t c) const {
  std::vector<double> out(rows_);
  for (std::size_t r = 0; r < rows_; ++r) out[r] = (*this)(r, c);
  return out;
}

void Table::set_column(std::size_t c, const std::vector<double>& values) {
  // The lengths must agree because the loop runs over the table's rows, not over the vector.
  TALVANE_ASSERT(values.size() == rows_, "a table column has one value per row");
  for (std::size_t r = 0; r < rows_; ++r) (*this)(r, c) = values[r];
}

std::vector<double> wavelength_grid() {
  std::vector<double> out(BAND_COUNT);
  for (std::size_t i = 0; i < BAND_COUNT; ++i) out[i] = 380.0 + 5.0 * static_cast<double>(i);
  return out;
}

std::vector<double> log_exposure_grid() {
  const double step = 7.0 / 255.0;
  std::vector<double> out(STEP_COUNT);
  // Step 0 is -3 and step 255 is 4 up to rounding, so the axis spans seven decades.
  for (std::size_t i = 0; i < STEP_COUNT; ++i) out[i] = static_cast<double>(i) * step + -3.0;
  return out;
}

}  // namespace talvane::profile_generator
