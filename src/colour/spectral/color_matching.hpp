#pragma once
// The CIE 1931 colour-matching functions on the band grid and the white points of the
// light sources of the spectral chain.
#include "spectral/illuminant.hpp"
#include "spectral/matrix.hpp"
#include "spectral/wavelengths.hpp"

namespace talvane::spectral {

// CIE 1931 2° standard observer (CIE 015), columns x̄, ȳ, z̄, exactly as tabulated: no
// interpolation, normalisation or Δλ factor. Built afresh on every call.
BandTable cie1931_cmfs();

// The chromaticity of a light source: fixed values for the named sources; blackbody and
// daylight sources integrate their spectrum against the colour-matching functions.
Chromaticity illuminant_white_point(const Illuminant& illuminant);

}  // namespace talvane::spectral
