/*
 * Turns camera RGB into the pipeline's linear working RGB in two separate parts. `decode_input`
 * undoes the transfer curve of one code value, and the gamut functions build the 3×3 matrix for
 * the decoded triple. Decoding has to come first, since the matrix holds for linear light. Neither
 * part clamps, so negative values and values above one pass through.
 */
#include "spectral/camera_encoding.hpp"

#include <cmath>

#include "util/assert.hpp"

namespace talvane::spectral {

using settings::Gamut;
using settings::InputGamma;

Mat3d gamut_to_xyz(Gamut gamut) {
  switch (gamut) {
    case Gamut::DaVinciWideGamut:
      return primary_matrix({0.8000, 0.3130, 0.1682, 0.9877, 0.0790, -0.1155, D65_X, D65_Y});
    case Gamut::CanonCinemaGamut:
      return primary_matrix({0.7400, 0.2700, 0.1700, 1.1400, 0.0800, -0.1000, D65_X, D65_Y});
    case Gamut::Rec2020:
      return primary_matrix({0.7080, 0.2920, 0.1700, 0.7970, 0.1310, 0.0460, D65_X, D65_Y});
    case Gamut::Rec709:
      break;
  }
  return primary_matrix(REC709_PRIMARIES);
}

Mat3d gamut_to_working(Gamut gamut) {
  // REC709_TO_WORKING already holds the Bradford step from D65 to D50, so the detour through
  // linear Rec.709 needs no adaptation of its own. Colours outside Rec.709 survive it as negative
  // components.
  return mul(mul(REC709_TO_WORKING, inverse(gamut_to_xyz(Gamut::Rec709))), gamut_to_xyz(gamut));
}

double decode_input(InputGamma gamma, double x) {
  switch (gamma) {
    case InputGamma::DaVinciIntermediate:
      return x <= 0.02740668 ? x / 10.44426855 : std::exp2(x / 0.07329248 - 7.0) - 0.0075;
    case InputGamma::CanonLog:
      return x >= 0.0730597 ? (std::pow(10.0, (x - 0.0730597) / 0.529136) - 1.0) / 10.1596
                            : -(std::pow(10.0, (0.0730597 - x) / 0.529136) - 1.0) / 10.1596;
    case InputGamma::CanonLog2:
      return x >= 0.092864 ? (std::pow(10.0, (x - 0.092864) / 0.24136) - 1.0) / 87.09936
                           : -(std::pow(10.0, (0.092864 - x) / 0.24136) - 1.0) / 87.09936;
    case InputGamma::CanonLog3:
      if (x < 0.097465) return -(std::pow(10.0, (0.12783 - x) / 0.36726) - 1.0) / 14.98325;
      // The straight middle piece meets the log pieces: at 0.15277 this formula and the next both
      // give about 0.0140.
      if (x <= 0.15277) return (x - 0.12512) / 1.9754;
      return (std::pow(10.0, (x - 0.1224) / 0.36726) - 1.0) / 14.98325;
    case InputGamma::Srgb: {
      // The sRGB curve, odd about zero for the negative values of float files.
      const double a = std::abs(x);
      const double linear = a <= 0.04045 ? a / 12.92 : std::pow((a + 0.055) / 1.055, 2.4);
      return x < 0.0 ? -linear : linear;
    }
  }
  return x;
}

}  // namespace talvane::spectral
