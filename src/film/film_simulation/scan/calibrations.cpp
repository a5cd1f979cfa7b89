/*
 * Runs tiny synthetic patches through exposure, development and scanning to obtain the numbers a
 * render needs beforehand. The grey's three layer exposures come first; midgray_scan puts them in
 * a one-pixel frame and passes it to scan_patch, which develops and scans it. The developed
 * profile and the print exposure factor are worked out from the profile's curves alone, with no
 * frame. Failures of the spectral and scanning steps go back unchanged in the Result, and
 * scan_patch makes its own buffer pool on every call.
 */
#include "film_simulation/scan/calibrations.hpp"

#include <cmath>
#include <iostream>
#include <vector>

#include <fmt/format.h>

#include "film_data/profile.hpp"
#include "film_simulation/film/blur.hpp"
#include "film_simulation/film/chemistry.hpp"
#include "film_simulation/film/couplers.hpp"
#include "film_simulation/film/density.hpp"
#include "film_simulation/core/buffer_pool.hpp"
#include "film_simulation/scan/scanner.hpp"
#include "spectral/quorvel2025.hpp"

namespace talvane::film_simulation {

film_data::Profile developed_profile(const film_data::Profile& profile, const ChemistryParams& chemistry) {
  film_data::Profile out = profile;
  // The model is evaluated on the same log_exposure axis that the copy keeps, so later lookups
  // pair the rebuilt curves with that axis. Base density and sensitivities stay as they were.
  DevelopedCurves curves =
      develop_paper(profile.data.density_curves_model, profile.data.log_exposure, chemistry,
                    profile.info.type == film_data::ProfileType::Positive);
  out.data.density_curves = std::move(curves.density_curves);
  out.data.density_curves_layers = std::move(curves.density_curves_layers);
  return out;
}

HostFrame filled_frame(std::size_t height, std::size_t width, float value) {
  if (value == 0.0f) return HostFrame::zeros(width, height);
  // The memory starts undefined, so the loop has to write every value. A NaN fails the zero test
  // above and is written here like any other number.
  HostFrame frame = HostFrame::uninitialised(width, height);
  for (float& v : frame.values()) v = value;
  return frame;
}

HostFrame uniform_frame(std::size_t height, std::size_t width, const std::array<float, 3>& values) {
  HostFrame frame = HostFrame::uninitialised(width, height);
  auto v = frame.values();
  // Values are interleaved R, G, B, so the index modulo 3 is the channel: index 4 is the second
  // pixel's green.
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = values[i % 3];
  return frame;
}

Result<std::array<float, 3>> midgray_log_exposure(const film_data::Profile& film,
                                                  std::optional<std::string_view> illuminant, bool adaptation_surface,
                                                  InputCompression compression) {
  const auto& data = film.data;
  spectral::SpectralRequest request;
  request.log_sensitivity = {data.log_sensitivity.values, data.log_sensitivity.rows, data.log_sensitivity.cols};
  request.wavelengths = data.wavelengths;
  request.working_space = std::string(CALIBRATION_SPACE);
  request.illuminant = std::string(illuminant.value_or(film.info.reference_illuminant));
  if (data.quorvel2025_adaptation) {
    // The window applies whenever the film carries adaptation data, while the surface also needs
    // the flag. For a film without that data the flag changes nothing.
    request.window = data.quorvel2025_adaptation->window_params;
    if (adaptation_surface) request.surface = data.quorvel2025_adaptation->surface_params;
  }
  request.input_compression = compression == InputCompression::TowardLocus
                                  ? spectral::INPUT_COMPRESSION_TOWARD_LOCUS
                                  : spectral::INPUT_COMPRESSION_OFF;
  const std::array<float, 3> grey{MIDGRAY, MIDGRAY, MIDGRAY};
  std::array<float, 3> exposure{};
  if (auto done = spectral::spectral_exposure(grey, exposure, request); !done) return fail(done.error());
  std::array<float, 3> out{};
  for (std::size_t c = 0; c < 3; ++c) {
    const float e = exposure[c];
    // Checked before the logarithm, which would turn a zero exposure into minus infinity and a
    // negative one into NaN. The channel in the message counts from 0.
    if (e <= 0.0f) return fail(fmt::format("'{}' gives midgray no channel-{} exposure", film.info.stock, c));
    out[c] = std::log10(e);
  }
  return out;
}

Result<HostFrame> scan_patch(const film_data::Profile& film, std::string_view illuminant, const HostFrame& log_exposure,
                             const DirModel* couplers) {
  const auto& axis = film.data.log_exposure;
  const auto& curves = film.data.density_curves;
  BufferPool pool;
  pool.fit(log_exposure.height(), log_exposure.width(), true);
  HostFrame density;
  if (!couplers) {
    density = interpolate_exposure_to_density(log_exposure, axis, curves);
  } else {
    // The couplers need two lookups. The first density determines the inhibitor released,
    // diffuse_inhibitor turns that into an adjusted log exposure, and this is read through the
    // corrected curves instead of the film's own.
    const HostFrame first_pass = interpolate_exposure_to_density(log_exposure, axis, curves);
    const film_data::Array2D corrected = dir_corrected_curves(curves, axis, *couplers);
    ScratchPlanes planes(pool, false);
    // Spread is off because neighbouring pixels of a patch can be unrelated exposures, as in the
    // inversion's calibration ramp; diffusion would mix samples that must stay independent.
    const InhibitorDiffusion no_spread{0.0f, 0.0f, 0.0f, TailShape::None};
    const HostFrame inhibited = diffuse_inhibitor(log_exposure, first_pass, *couplers, no_spread, planes);
    density = interpolate_exposure_to_density(inhibited, axis, corrected);
  }
  return scan_frame(density, film, illuminant, std::nullopt, nullptr, pool);
}

Result<std::array<float, 3>> midgray_scan(const film_data::Profile& film, std::string_view scan_illuminant,
                                          std::optional<std::string_view> exposure_illuminant,
                                          bool adaptation_surface, InputCompression compression,
                                          const DirModel* couplers) {
  auto log_exposure = midgray_log_exposure(film, exposure_illuminant, adaptation_surface, compression);
  if (!log_exposure) return fail(log_exposure.error());
  // One pixel is enough, since the inhibitor is not spread and the patch is uniform.
  auto scanned = scan_patch(film, scan_illuminant, uniform_frame(1, 1, *log_exposure), couplers);
  if (!scanned) return fail(scanned.error());
  return std::array<float, 3>{scanned->at(0, 0, 0), scanned->at(0, 0, 1), scanned->at(0, 0, 2)};
}

namespace {

// The mean of the finite values, 0 when there is none.
float finite_mean(std::span<const float> values) {
  float sum = 0.0f;
  std::size_t n = 0;
  for (float v : values)
    if (std::isfinite(v)) {
      sum += v;
      ++n;
    }
  return n == 0 ? 0.0f : sum / static_cast<float>(n);
}

}  // namespace

float midgray_exposure_factor(const film_data::Profile& profile, float slope, float offset) {
  // The correction solved for its input: slope 0.9 and offset 0.004 need (0.184 - 0.004) / 0.9 =
  // 0.2, a density of 0.699 where the grey itself has 0.735.
  const float target = (MIDGRAY - offset) / slope;
  // Written as a negation so that a NaN target, from slope 0 with offset 0.184, also takes the
  // fallback.
  if (!(target > 0.0f)) {
    std::cerr << fmt::format(
        "WARNING: the print correction (slope {}, offset {}) carries no density to midgray; "
        "keeping the print exposure (factor 1)\n",
        slope, offset);
    return 1.0f;
  }
  const auto& curves = profile.data.density_curves;
  std::vector<float> axis(curves.rows);
  for (std::size_t i = 0; i < curves.rows; ++i)
    axis[i] = finite_mean(std::span<const float>(curves.values).subspan(i * curves.cols, curves.cols));
  const float base = finite_mean(profile.data.base_density);
  const auto& log_exposure = profile.data.log_exposure;
  // An inverse lookup: the averaged density is the abscissa and log exposure the result. The base
  // is subtracted first because the curves are read as density above base.
  const float t = interp(axis, log_exposure, -std::log10(target) - base);
  const float u = interp(axis, log_exposure, MIDGRAY_DENSITY - base);
  // A difference of log exposures is a ratio: t = 0.9 and u = 1.0 give 10^-0.1, about 0.79 of the
  // exposure.
  return std::pow(10.0f, t - u);
}

}  // namespace talvane::film_simulation
