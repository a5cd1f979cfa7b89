/*
 * Evaluates a density curve as a sum of scaled normal CDFs, one term per center, in a single pass
 * over the channel's row of three matrices. Each CDF is computed in double through erfc, then
 * narrowed to float before it is summed.
 */
#include "film_data/density_model.hpp"

#include <cmath>
#include <limits>
#include <numbers>

#include "util/assert.hpp"

namespace talvane::film_data {

float eval_cdfs_density_model(const DensityCurvesModel& model, std::size_t channel, bool positive,
                              float log_exposure) {
  const Array2D& centers = model.centers;
  const Array2D& amplitudes = model.amplitudes;
  const Array2D& sigmas = model.sigmas;
  TALVANE_ASSERT(channel < centers.rows && channel < amplitudes.rows && channel < sigmas.rows,
                 "a density model has a row for every channel it is asked for");
  TALVANE_ASSERT(amplitudes.cols >= centers.cols && sigmas.cols >= centers.cols,
                 "a density model's amplitudes and sigmas cover every center");
  // Negative zero is the true identity of addition: adding it leaves even a -0.0 term unchanged.
  float sum = -0.0f;
  for (std::size_t i = 0; i < centers.cols; ++i) {
    const float a = amplitudes(channel, i);
    const float z = (log_exposure - centers(channel, i)) / sigmas(channel, i);
    // Phi(t) = 0.5 * erfc(-t / sqrt 2), at t = z, or at t = -z for a reversal film.
    const double u = positive ? static_cast<double>(z) / std::numbers::sqrt2 : -static_cast<double>(z) / std::numbers::sqrt2;
    float w;
    // A zero sigma gives an infinite z away from the center and 0/0 on it, so the limits are
    // spelled out.
    if (std::isnan(u))
      w = std::numeric_limits<float>::quiet_NaN();
    else if (u == std::numeric_limits<double>::infinity())
      w = 0.0f;
    else if (u == -std::numeric_limits<double>::infinity())
      w = 1.0f;
    else
      w = static_cast<float>(0.5 * std::erfc(u));
    // At the center z is 0 and w is 0.5, so an amplitude of 2 adds 1.
    sum += a * w;
  }
  return sum;
}

}  // namespace talvane::film_data
