#pragma once
// The stable keys of every module's controls, in index order: a control's index within
// its module is the position of its key here. Bodies name their controls through
// `index_of` / `id_of`, which resolve a key when the program is compiled, so a key the
// module does not own is a compile error rather than a control bound to the wrong field.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "sidebar/controls/control_id.hpp"

namespace talvane::sidebar::controls {

namespace keys {

inline constexpr std::array<std::string_view, 18> INPUT{
    "view_mode",     "highlight_recovery", "highlight_mode", "half_resolution_decode", "interpolation",
    "demosaic",      "dcb_iterations",     "dcb_enhance",    "wavelet_denoise",        "fbdd_denoise",
    "median_passes", "four_color_rgb",     "green_matching", "highlight_ceiling",      "ca_red",
    "ca_blue",       "still_gamut",        "still_gamma"};
inline constexpr std::array<std::string_view, 4> CROP{"crop_ratio", "crop_orientation", "crop_custom_width",
                                                      "crop_custom_height"};
inline constexpr std::array<std::string_view, 4> DENOISE{"denoise_enabled", "denoise_strength", "denoise_radius",
                                                         "denoise_threshold"};
inline constexpr std::array<std::string_view, 5> CAPTURE_SHARPEN{
    "capture_enabled", "capture_auto_radius", "capture_radius", "capture_iterations", "capture_contrast"};
inline constexpr std::array<std::string_view, 4> EXPORT{"export_format", "export_quality", "export_resolution",
                                                        "export_overwrite"};
inline constexpr std::array<std::string_view, 6> LUT_EXPORT{"lut_input_gamut",  "lut_input_gamma", "lut_output_gamut",
                                                            "lut_output_gamma", "lut_size",        "lut_destination"};
inline constexpr std::array<std::string_view, 4> EXPOSURE{"auto_exposure", "auto_exposure_mode", "input_ev", "film_ev"};
inline constexpr std::array<std::string_view, 5> WHITE_BALANCE{"white_balance_temperature", "white_balance_tint",
                                                               "white_balance_red", "white_balance_green",
                                                               "white_balance_blue"};
inline constexpr std::array<std::string_view, 8> HDR{
    "hdr_enabled", "hdr_mix",    "hdr_shadow_lift", "hdr_highlight_recovery",
    "hdr_width",   "hdr_scales", "hdr_saturation",  "hdr_local_contrast"};
inline constexpr std::array<std::string_view, 1> FILM_STOCK{"film_stock"};
inline constexpr std::array<std::string_view, 6> SPECTRAL{"spectral_lut",
                                                          "spectral_scene_light",
                                                          "spectral_lut_resolution",
                                                          "spectral_lut_interpolation",
                                                          "spectral_gamut_compression",
                                                          "spectral_adaptation_surface"};
inline constexpr std::array<std::string_view, 30> OPTICAL{"lens_blur_enabled",
                                                          "lens_blur",
                                                          "halation_enabled",
                                                          "halation",
                                                          "scatter_amount",
                                                          "boost_ev",
                                                          "boost_range",
                                                          "protect_ev",
                                                          "boost_ceiling",
                                                          "scatter_scale",
                                                          "scatter_core",
                                                          "scatter_tail",
                                                          "scatter_tail_weight",
                                                          "halation_scale",
                                                          "halation_bounces",
                                                          "halation_decay",
                                                          "halation_renormalize",
                                                          "diffusion_enabled",
                                                          "diffusion",
                                                          "diffusion_family",
                                                          "diffusion_size",
                                                          "diffusion_warmth",
                                                          "diffusion_core",
                                                          "diffusion_core_size",
                                                          "diffusion_halo",
                                                          "diffusion_halo_size",
                                                          "diffusion_bloom",
                                                          "diffusion_bloom_size",
                                                          "film_format",
                                                          "fast_optical"};
inline constexpr std::array<std::string_view, 20> FILM_DENSITY{"dir_enabled",         "dir_amount",
                                                               "film_gamma",          "dir_samelayer",
                                                               "dir_interlayer",      "dir_ratio_red",
                                                               "dir_ratio_green",     "dir_ratio_blue",
                                                               "dir_saturation_red",  "dir_saturation_green",
                                                               "dir_saturation_blue", "dir_diffusion",
                                                               "dir_diffusion_tail",  "dir_diffusion_tail_weight",
                                                               "film_exhaustion",     "film_gamma_fast",
                                                               "film_gamma_slow",     "film_gamma_red",
                                                               "film_gamma_green",    "film_gamma_blue"};
inline constexpr std::array<std::string_view, 10> GRAIN{
    "grain_enabled",       "grain_amount",        "grain_mix",        "grain_blur",    "grain_acutance",
    "grain_acutance_size", "grain_particle_size", "grain_statistics", "grain_texture", "grain_luma"};
inline constexpr std::array<std::string_view, 23> ENLARGER{"print_exposure",
                                                           "dichroic_yellow",
                                                           "dichroic_magenta",
                                                           "dichroic_cyan",
                                                           "print_exposure_normalization",
                                                           "print_exposure_compensation",
                                                           "preflash_exposure",
                                                           "preflash_yellow",
                                                           "preflash_magenta",
                                                           "print_diffusion_enabled",
                                                           "print_diffusion",
                                                           "print_diffusion_family",
                                                           "print_diffusion_size",
                                                           "print_diffusion_warmth",
                                                           "print_diffusion_core",
                                                           "print_diffusion_core_size",
                                                           "print_diffusion_halo",
                                                           "print_diffusion_halo_size",
                                                           "print_diffusion_bloom",
                                                           "print_diffusion_bloom_size",
                                                           "enlarger_lut",
                                                           "enlarger_lut_resolution",
                                                           "enlarger_lut_interpolation"};
inline constexpr std::array<std::string_view, 1> SELECTIVE{"selective_enabled"};
inline constexpr std::array<std::string_view, 1> COLORIZE{"colorize_enabled"};
inline constexpr std::array<std::string_view, 2> PAPER_STOCK{"paper_enabled", "paper_stock"};
inline constexpr std::array<std::string_view, 5> NEGATIVE_CONVERSION{
    "negative_conversion_enabled", "negative_conversion_exposure", "negative_conversion_contrast",
    "negative_conversion_shadow_ramp", "negative_conversion_flare"};
inline constexpr std::array<std::string_view, 7> PAPER_DEVELOPMENT{
    "print_gamma",     "print_exhaustion",  "print_gamma_fast", "print_gamma_slow",
    "print_gamma_red", "print_gamma_green", "print_gamma_blue"};
inline constexpr std::array<std::string_view, 17> SCANNER{"correct_print_black",
                                                          "slide_exposure",
                                                          "tone_pivot_source",
                                                          "tone_pivot_offset",
                                                          "tone_contrast",
                                                          "tone_shoulder",
                                                          "tone_toe",
                                                          "tone_curve",
                                                          "print_black_level",
                                                          "correct_print_white",
                                                          "print_white_level",
                                                          "gamut_compression",
                                                          "gamut_space",
                                                          "gamut_highlight_roll_off",
                                                          "scanner_lut",
                                                          "scanner_lut_resolution",
                                                          "scanner_lut_interpolation"};
inline constexpr std::array<std::string_view, 4> SHARPEN{"sharpen_enabled", "sharpen_amount", "sharpen_radius",
                                                         "sharpen_luma_mix"};
inline constexpr std::array<std::string_view, 6> INTERFACE{"fade",        "neutral_accent", "nearest_neighbour_zoom",
                                                           "iso_viewing", "iso_border",     "viewport_margin"};
inline constexpr std::array<std::string_view, 10> PERFORMANCE{"draft_resolution", "clean_resolution", "draft_precision",
                                                              "clean_precision",  "export_precision", "cache_enabled",
                                                              "cache_entries",    "buffer_pooling",   "gpu",
                                                              "frame_meter"};

// Indexed by ModuleId.
inline constexpr std::array<std::span<const std::string_view>, CONTROL_MODULE_COUNT> BY_MODULE{
    INPUT, CROP, DENOISE, CAPTURE_SHARPEN, EXPORT, LUT_EXPORT, EXPOSURE, WHITE_BALANCE,
    HDR, FILM_STOCK, SPECTRAL, OPTICAL, FILM_DENSITY, GRAIN, ENLARGER, SELECTIVE,
    COLORIZE, PAPER_STOCK, PAPER_DEVELOPMENT, NEGATIVE_CONVERSION, SCANNER, SHARPEN, INTERFACE, PERFORMANCE};

}  // namespace keys

namespace detail {
// Not constexpr: reaching it while compiling stops the build.
void module_owns_no_control_of_this_key();
}  // namespace detail

// The index of the control that `kind` owns under `key`.
consteval std::uint8_t index_of(ModuleId kind, std::string_view key) {
  const std::span<const std::string_view> owned = keys::BY_MODULE[static_cast<std::size_t>(kind)];
  for (std::size_t i = 0; i < owned.size(); ++i)
    if (owned[i] == key) return static_cast<std::uint8_t>(i);
  detail::module_owns_no_control_of_this_key();
  return 0;
}

// The identity of the control that `kind` owns under `key`.
consteval ControlId id_of(ModuleId kind, std::string_view key) { return ControlId::of(kind, index_of(kind, key)); }

}  // namespace talvane::sidebar::controls
