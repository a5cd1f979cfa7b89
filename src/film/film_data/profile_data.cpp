/*
 * Turns the lists read from a profile document into the dense row-major arrays of ProfileData and
 * refuses lists that do not form them. Control enters at from_helper, which converts one block
 * after another and returns at the first failure, so an error reports one problem even when
 * several exist. Nulls become NaN in the measured blocks and 0.0 in the layer curves, while the
 * curve model has no nulls. The base density must be converted before the dye gaps are filled,
 * because its NaNs decide which gaps become zero.
 */
#include "film_data/profile_data.hpp"

#include <cmath>

#include <algorithm>
#include <bit>
#include <string>

#include <fmt/format.h>

namespace talvane::film_data {
namespace {

// A NaN compares unequal even to itself, so code that looks for unmeasured values has to use
// std::isnan, not ==.
constexpr float unmeasured = std::bit_cast<float>(0x7FC00000u);
constexpr std::size_t adaptation_window = 4;
constexpr std::size_t adaptation_channels = 3;
constexpr std::size_t adaptation_coefficients = 15;

// Rows x the first row's length, values taken row after row; only the total is checked,
// so rows of unequal length whose total matches are divided anew.
Result<Array2D> nullable_array(const NullableMatrix& rows) {
  Array2D out;
  out.rows = rows.size();
  // An empty list gives a 0 x 0 array, which passes the total check below and counts as success.
  out.cols = rows.empty() ? 0 : rows.front().size();
  for (const auto& row : rows)
    for (const auto& v : row) out.values.push_back(v.value_or(unmeasured));
  if (out.values.size() != out.rows * out.cols) return fail("Invalid array dimensions");
  return out;
}

std::vector<float> nullable_list(const NullableList& list) {
  std::vector<float> out;
  out.reserve(list.size());
  for (const auto& v : list) out.push_back(v.value_or(unmeasured));
  return out;
}

Result<Array2D> model_matrix(const Matrix& rows, std::string_view key) {
  const auto uneven = [&] {
    for (const auto& row : rows)
      if (row.size() != rows.front().size()) return true;
    return false;
  };
  // Refusing an empty matrix here is what makes rows.front() valid further down.
  if (rows.empty() || uneven()) return fail(fmt::format("density_curves_model.{} is not rectangular", key));
  Array2D out;
  out.rows = rows.size();
  out.cols = rows.front().size();
  for (const auto& row : rows) out.values.insert(out.values.end(), row.begin(), row.end());
  return out;
}

std::string shape(const Array2D& a) { return fmt::format("({}, {})", a.rows, a.cols); }

// There are three outcomes: both lists empty succeeds with an empty optional, both complete
// succeeds with a record, and anything between is an error.
Result<std::optional<Quorvel2025Adaptation>> adaptation(const std::vector<float>& window, const Matrix& surface) {
  if (window.empty() && surface.empty()) return std::optional<Quorvel2025Adaptation>();
  if (window.size() != adaptation_window || surface.size() != adaptation_channels)
    return fail(fmt::format(
        "quorvel2025 adaptation is half fitted: {} window params and {} surface rows, expected 4 and 3, or none of "
        "either",
        window.size(), surface.size()));
  Quorvel2025Adaptation a;
  for (std::size_t c = 0; c < adaptation_channels; ++c) {
    // The length is checked before the copy because the destination row is a fixed array; a longer
    // source would be written past its end.
    if (surface[c].size() != adaptation_coefficients)
      return fail(fmt::format("adaptation surface channel {} has {} coefficients, expected {}", c, surface[c].size(),
                              adaptation_coefficients));
    std::copy(surface[c].begin(), surface[c].end(), a.surface_params[c].begin());
  }
  std::copy(window.begin(), window.end(), a.window_params.begin());
  return std::optional<Quorvel2025Adaptation>(a);
}

}  // namespace

// The helper is taken by value, so its plain float lists are moved out whole, while lists that may
// hold nulls are rebuilt value by value.
Result<ProfileData> ProfileData::from_helper(ProfileDataHelper helper) {
  ProfileData out;
  auto adapted = adaptation(helper.quorvel2025_adaptation_window_params, helper.quorvel2025_adaptation_surface_params);
  if (!adapted) return fail(adapted.error());
  // One dereference unwraps only the Result; what is assigned is still an optional, empty for a
  // stock without the adaptation.
  out.quorvel2025_adaptation = *adapted;

  DensityCurvesModelParts& parts = helper.density_curves_model;
  auto centers = model_matrix(parts.centers, "centers");
  if (!centers) return fail(centers.error());
  auto amplitudes = model_matrix(parts.amplitudes, "amplitudes");
  if (!amplitudes) return fail(amplitudes.error());
  auto sigmas = model_matrix(parts.sigmas, "sigmas");
  if (!sigmas) return fail(sigmas.error());
  const auto same = [](const Array2D& a, const Array2D& b) { return a.rows == b.rows && a.cols == b.cols; };
  // With equal shapes one [channel][term] index addresses all three matrices. Comparing centers
  // with each of the others is enough, as their equality then follows.
  if (!same(*centers, *amplitudes) || !same(*centers, *sigmas))
    return fail(fmt::format("density_curves_model shapes disagree: centers {}, amplitudes {}, sigmas {}",
                            shape(*centers), shape(*amplitudes), shape(*sigmas)));
  out.density_curves_model = {parts.model_type, std::move(*centers), std::move(*amplitudes), std::move(*sigmas)};

  auto log_sensitivity = nullable_array(helper.log_sensitivity);
  if (!log_sensitivity) return fail(log_sensitivity.error());
  out.log_sensitivity = std::move(*log_sensitivity);
  auto channel_density = nullable_array(helper.channel_density);
  if (!channel_density) return fail(channel_density.error());
  out.channel_density = std::move(*channel_density);
  out.base_density = nullable_list(helper.base_density);
  // A dye whose density was not measured at a band where the base was has no absorption
  // there: its measured curve ends in its tail. Left NaN, the band would pass no light at
  // all whatever the dye amounts.
  if (out.base_density.size() == out.channel_density.rows)
    for (std::size_t b = 0; b < out.channel_density.rows; ++b)
      if (!std::isnan(out.base_density[b]))
        for (std::size_t c = 0; c < out.channel_density.cols; ++c)
          if (float& v = out.channel_density.values[b * out.channel_density.cols + c]; std::isnan(v)) v = 0.0f;
  out.midscale_neutral_density = nullable_list(helper.midscale_neutral_density);
  out.log_exposure = std::move(helper.log_exposure);
  auto density_curves = nullable_array(helper.density_curves);
  if (!density_curves) return fail(density_curves.error());
  out.density_curves = std::move(*density_curves);

  const auto& steps = helper.density_curves_layers;
  Array3D& layers = out.density_curves_layers;
  layers.dim0 = steps.size();
  layers.dim1 = steps.empty() ? 0 : steps.front().size();
  // Testing dim1 first keeps front() from being called on an empty step.
  layers.dim2 = layers.dim1 == 0 ? 0 : steps.front().front().size();
  for (const auto& step : steps)
    for (const auto& row : step)
      for (const auto& v : row) layers.values.push_back(v.value_or(0.0f));
  // Nulls were stored as 0.0 and so still count: 256 x 3 x 3 needs 2304 values. If the first step
  // is empty the product is 0, and any value in a later step is refused.
  if (layers.values.size() != layers.dim0 * layers.dim1 * layers.dim2)
    return fail(fmt::format("density_curves_layers is not rectangular: {} values do not fill {} x {} x {}",
                            layers.values.size(), layers.dim0, layers.dim1, layers.dim2));

  out.wavelengths = std::move(helper.wavelengths);
  return out;
}

}  // namespace talvane::film_data
