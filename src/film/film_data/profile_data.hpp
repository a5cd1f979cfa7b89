#pragma once
// The data block of a film or paper profile: the document's lists as read
// (ProfileDataHelper) and the dense single-precision arrays the simulation holds
// (ProfileData). Every per-channel quantity is indexed 0, 1, 2 = the red-, green- and
// blue-sensitive layer, whose dyes are cyan, magenta and yellow. An unmeasured value is
// a quiet NaN (null in the document), except in the layer curves, where it is 0.0.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "json/form.hpp"
#include "record/field.hpp"
#include "util/result.hpp"

namespace talvane::film_data {

enum class DensityCurvesModelType : std::uint8_t { Cdfs };

}  // namespace talvane::film_data

namespace talvane::record {
template <>
struct EnumNames<film_data::DensityCurvesModelType> {
  static constexpr std::array<std::string_view, 1> names{"Cdfs"};
};
}  // namespace talvane::record

namespace talvane::film_data {

// Row-major: element [r][c] is values[r * cols + c].
struct Array2D {
  std::size_t rows = 0;
  std::size_t cols = 0;
  std::vector<float> values;
  float operator()(std::size_t r, std::size_t c) const { return values[r * cols + c]; }
};

// Row-major: element [i][k][c] is values[(i * dim1 + k) * dim2 + c].
struct Array3D {
  std::size_t dim0 = 0;
  std::size_t dim1 = 0;
  std::size_t dim2 = 0;
  std::vector<float> values;
  float operator()(std::size_t i, std::size_t k, std::size_t c) const { return values[(i * dim1 + k) * dim2 + c]; }
};

// Adaptation of the spectral upsampling table to a camera stock.
struct Quorvel2025Adaptation {
  std::array<float, 4> window_params{};
  std::array<std::array<float, 15>, 3> surface_params{};  // one row per channel
};

// Each channel's characteristic curve as a sum of scaled normal CDFs; the matrices are
// rows = channels, columns = terms, of one common shape with at least one row.
struct DensityCurvesModel {
  DensityCurvesModelType model_type = DensityCurvesModelType::Cdfs;
  Array2D centers;     // log exposure at each term's midpoint
  Array2D amplitudes;  // density
  Array2D sigmas;      // width in log exposure
};

using NullableList = std::vector<std::optional<float>>;
using NullableMatrix = std::vector<NullableList>;
using Matrix = std::vector<std::vector<float>>;

struct DensityCurvesModelParts {
  DensityCurvesModelType model_type = DensityCurvesModelType::Cdfs;
  Matrix centers;
  Matrix amplitudes;
  Matrix sigmas;

  template <class V>
  void visit(V& v) {
    using record::field;
    v(field(model_type, "model_type"));
    v(field(centers, "centers"));
    v(field(amplitudes, "amplitudes"));
    v(field(sigmas, "sigmas"));
  }
  static constexpr json::Form json_form{"DensityCurvesModelParts", json::Missing::refused,
                                        json::EnumCase::snake_case};
};

// The data block as the document holds it; lives only until ProfileData::from_helper.
struct ProfileDataHelper {
  std::vector<float> wavelengths;
  NullableMatrix log_sensitivity;
  std::vector<float> quorvel2025_adaptation_window_params;
  Matrix quorvel2025_adaptation_surface_params;
  NullableMatrix channel_density;
  NullableList base_density;
  NullableList midscale_neutral_density;
  std::vector<float> log_exposure;
  NullableMatrix density_curves;
  std::vector<NullableMatrix> density_curves_layers;  // [step][term][channel]
  DensityCurvesModelParts density_curves_model;

  template <class V>
  void visit(V& v) {
    using record::field;
    v(field(wavelengths, "wavelengths"));
    v(field(log_sensitivity, "log_sensitivity"));
    v(field(quorvel2025_adaptation_window_params, "quorvel2025_adaptation_window_params"));
    v(field(quorvel2025_adaptation_surface_params, "quorvel2025_adaptation_surface_params"));
    v(field(channel_density, "channel_density"));
    v(field(base_density, "base_density"));
    v(field(midscale_neutral_density, "midscale_neutral_density"));
    v(field(log_exposure, "log_exposure"));
    v(field(density_curves, "density_curves"));
    v(field(density_curves_layers, "density_curves_layers"));
    v(field(density_curves_model, "density_curves_model"));
  }
  static constexpr json::Form json_form{"ProfileDataHelper", json::Missing::refused, json::EnumCase::snake_case};
};

// Library shapes: wavelengths 81 (380 to 780 nm), log_sensitivity and channel_density
// 81 x 3, base and mid-scale densities 81, log_exposure 256 (-3 to 4), density_curves
// 256 x 3, density_curves_layers 256 x 3 x 3 ([step][term][channel]). The conversion
// checks only what from_helper says; consumers rely on those shapes.
struct ProfileData {
  std::optional<Quorvel2025Adaptation> quorvel2025_adaptation;
  std::vector<float> wavelengths;
  Array2D log_sensitivity;  // base-10 log sensitivity per band and layer
  Array2D channel_density;  // spectral density of the c, m, y dyes per band
  std::vector<float> base_density;
  std::vector<float> midscale_neutral_density;
  std::vector<float> log_exposure;
  Array2D density_curves;  // density above minimum per step and channel
  Array3D density_curves_layers;
  DensityCurvesModel density_curves_model;

  // Folds the adaptation lists into one record, marks unmeasured values and refuses a
  // half-given adaptation or blocks that do not form arrays.
  static Result<ProfileData> from_helper(ProfileDataHelper helper);

  // A profile document's data block reads as a helper, converted at once.
  using json_source = ProfileDataHelper;
  static Result<ProfileData> from_json_source(ProfileDataHelper helper) { return from_helper(std::move(helper)); }
};

}  // namespace talvane::film_data
