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
#include "spectral/camera_encoding.hpp"
#include "util/result.hpp"

namespace talvane::lut_export {

using Rgb = std::array<float, 3>;
using spectral::decode_input;
using spectral::gamut_to_xyz;
using spectral::Mat3d;
using spectral::primary_matrix;
using spectral::REC709_TO_WORKING;
using Mat3d = std::array<std::array<double, 3>, 3>;  // rows

// The folder every .cube file of the program goes into.
inline constexpr std::string_view kProductFolder = "Talvane";

// 0.184 / 0.18 in single precision: a linear 0.18 onto the pipeline's mid grey 0.184.
inline constexpr float kGreyScale = 1.0222221612930298f;

Rgb to_working_rgb(settings::Gamut gamut, settings::InputGamma gamma, const Rgb& code);
Rgb from_rendered_rgb(settings::OutputGamma gamma, settings::Gamut gamut, const Rgb& rendered);

// 17, 33, 65.
std::uint32_t cube_size(settings::LutExportSize size);

// The whole text of a .cube file; `colours` are N³ in lattice order (red fastest).
std::string cube_text(std::string_view title, std::uint32_t n, std::span<const Rgb> colours);

// Writes cube_text to `path` atomically, creating the parent folder when missing; fails
// with "no file to write: the path is empty", "cannot create {folder}: {}" or the atomic
// writer's "cannot write {path}: {}" / "cannot replace {path}: {}".
Status write_cube(const std::filesystem::path& path, std::string_view title, std::uint32_t n,
                  std::span<const Rgb> colours);

// $HOME/.local/share/DaVinciResolve/LUT/Talvane when that LUT folder exists.
std::optional<std::filesystem::path> default_lut_dir();

// Where a bake goes: the grading software's folder when asked for and present, else the
// "Talvane" folder beside the picture.
Result<std::filesystem::path> lut_beside_image(settings::Destination destination,
                                               const std::optional<std::filesystem::path>& picture);

}  // namespace talvane::lut_export
