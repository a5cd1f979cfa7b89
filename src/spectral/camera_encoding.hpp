#pragma once
// Camera log encodings and wide gamuts as their makers publish them: the decoding curves
// and the primaries, and the matrices that take such RGB into the pipeline's working RGB.
#include <array>

#include "settings/params.hpp"

namespace talvane::spectral {

using Mat3d = std::array<std::array<double, 3>, 3>;  // rows

// Linear Rec.709 to the pipeline's working RGB (rows give working red, green, blue).
inline constexpr Mat3d REC709_TO_WORKING{{{0.593087, 0.404710, 0.002206},
                                           {0.095413, 0.843149, 0.061439},
                                           {0.011621, 0.069091, 0.919288}}};

Mat3d inverse(const Mat3d& m);  // stops the program on a singular matrix
Mat3d mul(const Mat3d& a, const Mat3d& b);

// RGB-to-XYZ of primaries (xr, yr, xg, yg, xb, yb) and white (xw, yw); stops the program
// on degenerate primaries.
Mat3d primary_matrix(const std::array<double, 8>& primaries_and_white);

// The gamut's primaries, all on the D65 white.
Mat3d gamut_to_xyz(settings::Gamut gamut);

// Linear RGB of `gamut` into the working RGB.
Mat3d gamut_to_working(settings::Gamut gamut);

// One code value of DaVinci Intermediate or Canon Log, Log 2, Log 3 decoded to linear light.
double decode_input(settings::InputGamma gamma, double code);

}  // namespace talvane::spectral
