#pragma once
// The norm_cdfs density-curve model: each channel's density is a sum of three scaled
// normal CDFs, D(x) = sum_j A_j * Phi(+-(x - mu_j) / sigma_j), rising with log exposure
// for negatives and papers and falling for positives.
#include <cstdint>
#include <ostream>
#include <span>
#include <string_view>

#include "film_data/profile_data.hpp"
#include "profile_generator/measured_profile.hpp"
#include "util/result.hpp"

namespace talvane::profile_generator {

// 0 negative (amplitudes 0.2-1.35, sigmas 0.05-2), 1 positive (falling; 0.25-5,
// 0.05-1), 2 paper (0.25-5, 0.05-1).
enum class FitKind : std::uint8_t { negative = 0, positive = 1, paper = 2 };

// Fits every column of `densities` (rows paired with `log_exposure`, NaN unmeasured)
// from nine starting points each by damped Gauss-Newton in bounded parameters; the
// result has one row per column and three components. Fails with "channel {} has no
// measured density points to fit".
Result<film_data::DensityCurvesModel> fit_norm_cdfs(std::span<const double> log_exposure, const Table& densities,
                                                    FitKind kind);

// "negative", "positive" or "paper"; anything else fails with "unknown stock type '{}'".
Result<FitKind> fit_kind_of(std::string_view kind);

// Fits the record's curves, prints each channel's parameters, and replaces the curves by
// the model (so they hold no NaN) and the layer curves by its single components.
Status fit_density_curves(MeasuredProfile& p, std::string_view kind, std::ostream& out);

}  // namespace talvane::profile_generator
