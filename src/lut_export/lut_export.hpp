#pragma once
// The .cube file of a baked look and the colour conversions at its two ends: camera log
// code values into the pipeline's working RGB, and the pipeline's sRGB-encoded Rec.709
// output into the chosen display encoding. Also where the window puts a .cube file.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "settings/params.hpp"
#include "util/result.hpp"

namespace talvane::lut_export {

using Rgb = std::array<float, 3>;
using Mat3d = std::array<std::array<double, 3>, 3>;  // rows

// The folder every .cube file of the program goes into.
inline constexpr std::string_view kProductFolder = "Talvane";

// Linear Rec.709 to the pipeline's working RGB (rows give working red, green, blue).
inline constexpr Mat3d REC709_TO_WORKING{{{0.593087, 0.404710, 0.002206},
                                           {0.095413, 0.843149, 0.061439},
                                           {0.011621, 0.069091, 0.919288}}};

// 0.184 / 0.18 in single precision: a linear 0.18 onto the pipeline's mid grey 0.184.
inline constexpr float kGreyScale = 1.0222221612930298f;

// RGB-to-XYZ of primaries (xr, yr, xg, yg, xb, yb) and white (xw, yw); stops the program
// on degenerate primaries.
Mat3d primary_matrix(const std::array<double, 8>& primaries_and_white);

// The gamut's primaries, all on the D65 white.
Mat3d gamut_to_xyz(settings::Gamut gamut);

// One code value decoded to linear light, before the grey scale.
double decode_input(settings::InputGamma gamma, double code);

Rgb to_working_rgb(settings::Gamut gamut, settings::InputGamma gamma, const Rgb& code);
Rgb from_rendered_rgb(settings::OutputGamma gamma, settings::Gamut gamut, const Rgb& rendered);

// 17, 33, 65.
std::uint32_t cube_size(settings::LutExportSize size);

// The whole text of a .cube file; `colours` are N³ in lattice order (red fastest).
std::string cube_text(std::string_view title, std::uint32_t n, std::span<const Rgb> colours);

// Writes cube_text to `path` atomically, creating the parent folder when missing.
Status write_cube(const std::filesystem::path& path, std::string_view title, std::uint32_t n,
                  std::span<const Rgb> colours);

// $HOME/.local/share/DaVinciResolve/LUT/Talvane when that LUT folder exists.
std::optional<std::filesystem::path> default_lut_dir();

// Where a bake goes: the grading software's folder when asked for and present, else the
// "Talvane" folder beside the picture.
Result<std::filesystem::path> lut_beside_image(settings::Destination destination,
                                               const std::optional<std::filesystem::path>& picture);

}  // namespace talvane::lut_export
