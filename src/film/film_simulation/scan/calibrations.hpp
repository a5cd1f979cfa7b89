#pragma once
// Small host computations that a render runs before its stages: the profiles developed
// under their chemistries, how a mid-grey patch exposes the film, and the exposure factor
// that keeps a grey at 0.184 through the print's black and white correction. All run on
// tiny frames and none is cached.
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "film_simulation/film/chemistry_params.hpp"
#include "image_processing/host_frame.hpp"
#include "util/result.hpp"

namespace talvane::film_data {
struct Profile;
}

namespace talvane::film_simulation {

// How the spectral upsampling treats inputs outside the spectral locus.
enum class InputCompression : std::uint8_t { Off, TowardLocus };

struct DirModel;

// 0.184, the grey reflectance every calibration patch holds, and its density.
inline constexpr float MIDGRAY = 0.184f;
inline constexpr float MIDGRAY_DENSITY = 0.73518217f;  // −log10 0.184
// The working space of the calibration patches.
inline constexpr std::string_view CALIBRATION_SPACE = "ITU-R BT.2020";

// A copy of the profile whose density curves and per-layer curves are rebuilt from its
// density-curve model under the chemistry.
film_data::Profile developed_profile(const film_data::Profile& profile, const ChemistryParams& chemistry);

// Every value `value`.
HostFrame filled_frame(std::size_t height, std::size_t width, float value);
// Every pixel the three values.
HostFrame uniform_frame(std::size_t height, std::size_t width, const std::array<float, 3>& values);

// log10 of the three layer exposures of a 0.184 grey under `illuminant` (the film's
// reference illuminant when none). "'{}' gives midgray no channel-{} exposure" when a
// layer is not exposed.
Result<std::array<float, 3>> midgray_log_exposure(const film_data::Profile& film,
                                                  std::optional<std::string_view> illuminant, bool adaptation_surface,
                                                  InputCompression compression);

// The film developed from a log-exposure frame as the density stage's host path does,
// the DIR inhibitor acting where it is released (no spread), then read by the scanner's
// exact host path under `illuminant` without print levels or inversion.
Result<HostFrame> scan_patch(const film_data::Profile& film, std::string_view illuminant, const HostFrame& log_exposure,
                             const DirModel* couplers);

// The scanned linear value of a mid-grey patch exposed under `exposure_illuminant` (the
// film's reference light when none).
Result<std::array<float, 3>> midgray_scan(const film_data::Profile& film, std::string_view scan_illuminant,
                                          std::optional<std::string_view> exposure_illuminant,
                                          bool adaptation_surface, InputCompression compression,
                                          const DirModel* couplers);

// The exposure ratio that lets a 0.184 grey still land at 0.184 after the correction
// Y -> offset + slope Y: 10^(logE(d1 − base) − logE(d0 − base)) on the profile's averaged
// curve, d0 the grey's density and d1 the density the correction carries to 0.184.
// A correction that carries no density there ((0.184 − offset) / slope not above 0)
// prints a warning and gives 1.
float midgray_exposure_factor(const film_data::Profile& profile, float slope, float offset);

}  // namespace talvane::film_simulation
