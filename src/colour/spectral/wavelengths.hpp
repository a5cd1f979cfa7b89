#pragma once
// The one wavelength grid of every spectrum: 81 bands, band i at 380 nm + 5 nm × i.
// Spectra are indexed by band; a wavelength is computed where it is needed as a number.
#include <array>
#include <cstddef>

#include "spectral/matrix.hpp"

namespace talvane::spectral {

inline constexpr std::size_t BAND_COUNT = 81;

struct WavelengthGrid {
  static constexpr std::size_t size() { return BAND_COUNT; }
  // 380 + 5i nm in single precision.
  constexpr float operator[](std::size_t band) const { return 380.0f + 5.0f * static_cast<float>(band); }
};

inline constexpr WavelengthGrid WAVELENGTHS{};

// One value per band (a light's relative power, a filter's transmittance).
using BandArray = std::array<float, BAND_COUNT>;

// Three values per band, one row per band: colour-matching functions (x̄, ȳ, z̄),
// layer sensitivities (red, green, blue), filters (yellow, magenta, cyan).
using BandTable = std::array<Vec3, BAND_COUNT>;

}  // namespace talvane::spectral
