#pragma once
// Spectral transmittance of the enlarger's dichroic filters on the band grid, columns
// yellow, magenta, cyan, as fractions (not clamped: measured curves dip slightly below 0).
//
// The default set is the colour head's curves embedded under "durst_digital_light"
// (CSV, one "wavelength_nm, percent" sample per line, ascending); the ideal set is built
// from error-function edges.
#include <cstdint>
#include <span>
#include <string_view>

#include "spectral/wavelengths.hpp"
#include "util/result.hpp"

namespace talvane::spectral {

// The ideal set with `ideal`, otherwise the embedded curves read in the order y, m, c
// (the first error is returned as it stands).
Result<BandTable> dichroic_filter_spectra(bool ideal);

// Yellow passes above 516 nm (width 12), magenta below 500 and above 610 nm (width 8),
// cyan below 607 nm (width 8); each edge 0.5·erf((λ − edge) / width) + 0.5.
BandTable ideal_dichroic_filters();

// The embedded curve of filter "y", "m" or "c", resampled to the band grid.
Result<BandArray> load_filter_csv(std::string_view letter);

// The bytes of a filter CSV resampled to the band grid; `letter` names the filter in
// errors. Lines that do not split into exactly two fields at commas are skipped; below
// the first sample the first transmittance holds, above the last the last one.
Result<BandArray> parse_filter_csv(std::span<const std::uint8_t> bytes, std::string_view letter);

}  // namespace talvane::spectral
