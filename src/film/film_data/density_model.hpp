#pragma once
// Evaluation of a stock's density-curve model.
#include <cstddef>

#include "film_data/profile_data.hpp"

namespace talvane::film_data {

// The model density of `channel` at `log_exposure`: the sum over the channel's terms of
// amplitude * Phi((x - center) / sigma), with Phi the standard normal CDF, or
// Phi(-(x - center) / sigma) for a reversal film (`positive`), whose density falls as
// exposure rises. A model without terms gives -0.0; a term that is not a number (a zero
// sigma at its center) makes the sum NaN. `channel` is a row of all three matrices, and
// amplitudes and sigmas have at least the columns of centers.
float eval_cdfs_density_model(const DensityCurvesModel& model, std::size_t channel, bool positive, float log_exposure);

}  // namespace talvane::film_data
