#pragma once
// Spectral exposure: linear RGB to the relative exposures of a film's three layers, each
// pixel's colour taken as the upsampling table's spectrum for its chromaticity, scaled by
// its X + Y + Z. Exposures are normalised so that a grey of 0.184 gives the green layer 1.
// The weighing against the sensitivities is done once per film and light on the table's
// nodes (tc_lut.hpp), so a pixel costs one three-channel bicubic read.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "spectral/tc_lut.hpp"
#include "spectral/wavelengths.hpp"
#include "util/result.hpp"

namespace talvane::spectral {

// The grey patch the exposures are normalised by, in every channel of the working space.
inline constexpr float GREY_LEVEL = 0.184f;

// The rising centre and width, then the falling centre and width, in nm.
using AdaptationWindow = std::array<float, 4>;

// A borrowed row-major table: one row per band, one column per layer.
struct SensitivityView {
  std::span<const float> values;
  std::size_t rows = 0;
  std::size_t columns = 0;
};

// What one evaluation needs besides the picture; filled by the caller from the film
// profile and the stage settings, and borrowed for the call.
struct SpectralRequest {
  std::optional<AdaptationSurface> surface;  // only when the caller wants the surface
  SensitivityView log_sensitivity;           // log10, 81 x 3; NaN where unmeasured
  std::span<const float> wavelengths;        // nm, one per band
  std::string working_space;                 // a name rgb_to_xyz knows
  std::string illuminant;                    // parsed as an Illuminant
  std::optional<AdaptationWindow> window;    // whenever the profile has an adaptation
  std::uint8_t input_compression = INPUT_COMPRESSION_OFF;
};

// The layers' exposures of every pixel of `rgb` (interleaved, three values a pixel) into
// `exposures` (as long as `rgb`), in the column order of the sensitivity table. The only
// error is an illuminant name that does not parse (its message unchanged); nothing is
// written then. The sensitivity table must be 81 x 3.
Status spectral_exposure(std::span<const float> rgb, std::span<float> exposures, const SpectralRequest& request);

// The grey patch's spectrum: the table's spectrum at the patch's chromaticity under
// `white`, scaled by its X + Y + Z.
BandArray grey_spectrum(std::string_view working_space, Chromaticity white);

// The linear sensitivities of one evaluation: 10^log (0 where unmeasured), and with a
// window each layer reshaped by it and rescaled so that its exposure to `grey` stays as it
// was; a layer with no exposure to `grey` is left without the window.
BandTable effective_sensitivity(const SensitivityView& log_sensitivity, std::span<const float> wavelengths,
                                const std::optional<AdaptationWindow>& window, const BandArray& grey);

}  // namespace talvane::spectral
