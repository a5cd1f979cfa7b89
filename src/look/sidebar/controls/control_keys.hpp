/*
 * Provides constant tables that tie each control's position to its key and printed name, and
 * lookups that run while compiling. Each module has one array, and REGISTRY gathers them as spans
 * in ModuleId order. At run time entry indexes REGISTRY by module and then by control, while
 * control_from_key scans the keys; at compile time index_of does the search within one module.
 * Since identities store only positions, moving an entry changes what an existing identity means,
 * whereas a stored key still finds its control.
 */
#pragma once
// The module registry of the controls: for every module that owns controls, in ModuleId
// order, its printed name and its controls in index order, each control's stable key
// beside its printed name. A control's index within its module is the position of its
// entry here. Bodies name their controls through `index_of` / `id_of`, which resolve a
// key when the program is compiled, so a key the module does not own is a compile error
// rather than a control bound to the wrong field.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "sidebar/controls/control_id.hpp"

namespace talvane::sidebar::controls {

// A control's stable key ("grain_amount") and its printed name ("Amount"), unique within
// its module; neither is made from the other.
struct ControlName {
  // Matched exactly by control_from_key across all modules, so it must be unique in the whole
  // registry, not just within its module. Renaming it makes lists saved under the old key miss the
  // control.
  std::string_view key;
  // Used for diagnostics through debug_text, which puts the module's name in front; that is why
  // several modules can each print a control as "Enabled".
  std::string_view printed;
};

// A module's entry: its printed name ("Grain") and its controls.
struct ModuleControls {
  // Repeats the entry's position in REGISTRY, which lets in_module_order check the order and
  // control_from_key build an identity.
  ModuleId module;
  std::string_view printed;
  // A view of one of the constant arrays below, which live as long as the program. Its length is
  // what control_count reports and what entry checks an index against.
  std::span<const ControlName> controls;
};

namespace keys {

// The size is written out in each table and must be changed along with the entries: too many fail
// to compile, while too few leave blank entries at the end that still count as controls.
inline constexpr std::array<ControlName, 18> INPUT{{
    {"view_mode", "ViewMode"},
    {"highlight_recovery", "HighlightRecovery"},
    {"highlight_mode", "HighlightMode"},
    {"half_resolution_decode", "HalfResolutionDecode"},
    {"interpolation", "Interpolation"},
    {"demosaic", "Demosaic"},
    {"dcb_iterations", "DcbIterations"},
    {"dcb_enhance", "DcbEnhance"},
    {"wavelet_denoise", "WaveletDenoise"},
    {"fbdd_denoise", "FbddDenoise"},
    {"median_passes", "MedianPasses"},
    {"four_color_rgb", "FourColorRgb"},
    {"green_matching", "GreenMatching"},
    {"highlight_ceiling", "HighlightCeiling"},
    {"ca_red", "CaRed"},
    {"ca_blue", "CaBlue"},
    {"still_gamut", "StillGamut"},
    {"still_gamma", "StillGamma"},
}};
// Positions start at 0, so "crop_custom_height" has index 3.
inline constexpr std::array<ControlName, 4> CROP{{
    {"crop_ratio", "CropRatio"},
    {"crop_orientation", "CropOrientation"},
    {"crop_custom_width", "CropCustomWidth"},
    {"crop_custom_height", "CropCustomHeight"},
}};
// The keys carry the module's prefix because printed names such as "Enabled" and "Radius" recur in
// other modules.
inline constexpr std::array<ControlName, 4> DENOISE{{
    {"denoise_enabled", "Enabled"},
    {"denoise_strength", "Strength"},
    {"denoise_radius", "Radius"},
    {"denoise_threshold", "Threshold"},
}};
// The prefix here is "capture_" alone, which keeps "capture_enabled" and "capture_radius" apart
// from the "sharpen_" keys of SHARPEN.
inline constexpr std::array<ControlName, 5> CAPTURE_SHARPEN{{
    {"capture_enabled", "Enabled"},
    {"capture_auto_radius", "AutoRadius"},
    {"capture_radius", "Radius"},
    {"capture_iterations", "Iterations"},
    {"capture_contrast", "Contrast"},
}};
inline constexpr std::array<ControlName, 4> EXPORT{{
    {"export_format", "Format"},
    {"export_quality", "Quality"},
    {"export_resolution", "Resolution"},
    {"export_overwrite", "Overwrite"},
}};
// These keys start with "lut_", while the table settings of other modules put their own name
// first, as in "spectral_lut" and "scanner_lut".
inline constexpr std::array<ControlName, 6> LUT_EXPORT{{
    {"lut_input_gamut", "InputGamut"},
    {"lut_input_gamma", "InputGamma"},
    {"lut_output_gamut", "OutputGamut"},
    {"lut_output_gamma", "OutputGamma"},
    {"lut_size", "Size"},
    {"lut_destination", "Destination"},
}};
// These keys have no common module prefix, so a new one has to be checked against every table, not
// only this one.
inline constexpr std::array<ControlName, 4> EXPOSURE{{
    {"auto_exposure", "AutoExposure"},
    {"auto_exposure_mode", "AutoExposureMode"},
    {"input_ev", "InputEv"},
    {"film_ev", "FilmEv"},
}};
inline constexpr std::array<ControlName, 5> WHITE_BALANCE{{
    {"white_balance_temperature", "Temperature"},
    {"white_balance_tint", "Tint"},
    {"white_balance_red", "Red"},
    {"white_balance_green", "Green"},
    {"white_balance_blue", "Blue"},
}};
// "HighlightRecovery" is also a printed name in INPUT; only the "hdr_" prefix keeps the two keys
// distinct.
inline constexpr std::array<ControlName, 8> HDR{{
    {"hdr_enabled", "Enabled"},
    {"hdr_mix", "Mix"},
    {"hdr_shadow_lift", "ShadowLift"},
    {"hdr_highlight_recovery", "HighlightRecovery"},
    {"hdr_width", "Width"},
    {"hdr_scales", "Scales"},
    {"hdr_saturation", "Saturation"},
    {"hdr_local_contrast", "LocalContrast"},
}};
// ControlId::canonical folds every index of this module to 0, so a second entry here could not be
// reached until that rule is changed too.
inline constexpr std::array<ControlName, 1> FILM_STOCK{{
    {"film_stock", "FilmStock"},
}};
// "spectral_gamut_compression" and SCANNER's "gamut_compression" share a printed name, so the
// module given to index_of must match the key.
inline constexpr std::array<ControlName, 6> SPECTRAL{{
    {"spectral_lut", "Lut"},
    {"spectral_scene_light", "SceneLight"},
    {"spectral_lut_resolution", "LutResolution"},
    {"spectral_lut_interpolation", "LutInterpolation"},
    {"spectral_gamut_compression", "GamutCompression"},
    {"spectral_adaptation_surface", "AdaptationSurface"},
}};
// The longest table, with 30 entries. An index is stored in one byte, so a module can hold at most
// 256 controls.
inline constexpr std::array<ControlName, 30> OPTICAL{{
    {"lens_blur_enabled", "LensBlurEnabled"},
    {"lens_blur", "LensBlur"},
    {"halation_enabled", "HalationEnabled"},
    {"halation", "Halation"},
    {"scatter_amount", "ScatterAmount"},
    {"boost_ev", "BoostEv"},
    {"boost_range", "BoostRange"},
    {"protect_ev", "ProtectEv"},
    {"boost_ceiling", "BoostCeiling"},
    {"scatter_scale", "ScatterScale"},
    {"scatter_core", "ScatterCore"},
    {"scatter_tail", "ScatterTail"},
    {"scatter_tail_weight", "ScatterTailWeight"},
    {"halation_scale", "HalationScale"},
    {"halation_bounces", "HalationBounces"},
    {"halation_decay", "HalationDecay"},
    {"halation_renormalize", "HalationRenormalize"},
    {"diffusion_enabled", "DiffusionEnabled"},
    {"diffusion", "Diffusion"},
    {"diffusion_family", "DiffusionFamily"},
    {"diffusion_size", "DiffusionSize"},
    {"diffusion_warmth", "DiffusionWarmth"},
    {"diffusion_core", "DiffusionCore"},
    {"diffusion_core_size", "DiffusionCoreSize"},
    {"diffusion_halo", "DiffusionHalo"},
    {"diffusion_halo_size", "DiffusionHaloSize"},
    {"diffusion_bloom", "DiffusionBloom"},
    {"diffusion_bloom_size", "DiffusionBloomSize"},
    {"film_format", "FilmFormat"},
    {"fast_optical", "FastOptical"},
}};
// Position does not follow grouping: "film_gamma" has index 2 but "film_gamma_fast" has 15. Take
// indices from index_of instead of counting from a neighbour.
inline constexpr std::array<ControlName, 20> FILM_DENSITY{{
    {"dir_enabled", "DirEnabled"},
    {"dir_amount", "DirAmount"},
    {"film_gamma", "FilmGamma"},
    {"dir_samelayer", "DirSamelayer"},
    {"dir_interlayer", "DirInterlayer"},
    {"dir_ratio_red", "DirRatioRed"},
    {"dir_ratio_green", "DirRatioGreen"},
    {"dir_ratio_blue", "DirRatioBlue"},
    {"dir_saturation_red", "DirSaturationRed"},
    {"dir_saturation_green", "DirSaturationGreen"},
    {"dir_saturation_blue", "DirSaturationBlue"},
    {"dir_diffusion", "DirDiffusion"},
    {"dir_diffusion_tail", "DirDiffusionTail"},
    {"dir_diffusion_tail_weight", "DirDiffusionTailWeight"},
    {"film_exhaustion", "FilmExhaustion"},
    {"film_gamma_fast", "FilmGammaFast"},
    {"film_gamma_slow", "FilmGammaSlow"},
    {"film_gamma_red", "FilmGammaRed"},
    {"film_gamma_green", "FilmGammaGreen"},
    {"film_gamma_blue", "FilmGammaBlue"},
}};
// For example, id_of(ModuleId::grain, "grain_amount") gives module byte 13 and index 1, which
// debug_text prints as "Grain(Amount)".
inline constexpr std::array<ControlName, 10> GRAIN{{
    {"grain_enabled", "Enabled"},
    {"grain_amount", "Amount"},
    {"grain_mix", "Mix"},
    {"grain_blur", "Blur"},
    {"grain_acutance", "Acutance"},
    {"grain_acutance_size", "AcutanceSize"},
    {"grain_particle_size", "ParticleSize"},
    {"grain_statistics", "Statistics"},
    {"grain_texture", "Texture"},
    {"grain_luma", "Luma"},
}};
// The "print_diffusion" entries mirror OPTICAL's "diffusion" entries under a longer prefix, and
// their offsets differ: "print_diffusion_enabled" has index 9 here, "diffusion_enabled" has 17
// there.
inline constexpr std::array<ControlName, 23> ENLARGER{{
    {"print_exposure", "PrintExposure"},
    {"dichroic_yellow", "DichroicYellow"},
    {"dichroic_magenta", "DichroicMagenta"},
    {"dichroic_cyan", "DichroicCyan"},
    {"print_exposure_normalization", "PrintExposureNormalization"},
    {"print_exposure_compensation", "PrintExposureCompensation"},
    {"preflash_exposure", "PreflashExposure"},
    {"preflash_yellow", "PreflashYellow"},
    {"preflash_magenta", "PreflashMagenta"},
    {"print_diffusion_enabled", "PrintDiffusionEnabled"},
    {"print_diffusion", "PrintDiffusion"},
    {"print_diffusion_family", "PrintDiffusionFamily"},
    {"print_diffusion_size", "PrintDiffusionSize"},
    {"print_diffusion_warmth", "PrintDiffusionWarmth"},
    {"print_diffusion_core", "PrintDiffusionCore"},
    {"print_diffusion_core_size", "PrintDiffusionCoreSize"},
    {"print_diffusion_halo", "PrintDiffusionHalo"},
    {"print_diffusion_halo_size", "PrintDiffusionHaloSize"},
    {"print_diffusion_bloom", "PrintDiffusionBloom"},
    {"print_diffusion_bloom_size", "PrintDiffusionBloomSize"},
    {"enlarger_lut", "EnlargerLut"},
    {"enlarger_lut_resolution", "EnlargerLutResolution"},
    {"enlarger_lut_interpolation", "EnlargerLutInterpolation"},
}};
// Also folded to index 0 by canonical, so two identities of this module compare equal whatever
// their index bytes.
inline constexpr std::array<ControlName, 1> SELECTIVE{{
    {"selective_enabled", "SelectiveEnabled"},
}};
// The third module that canonical treats as having one control; the same limit on adding entries
// applies.
inline constexpr std::array<ControlName, 1> COLORIZE{{
    {"colorize_enabled", "ColorizeEnabled"},
}};
// Unlike FILM_STOCK this has two controls, so its index byte counts and canonical leaves it as it
// is.
inline constexpr std::array<ControlName, 2> PAPER_STOCK{{
    {"paper_enabled", "PaperEnabled"},
    {"paper_stock", "PaperStock"},
}};
// This module is at position 18 in REGISTRY but has kind byte 19. Identities carry the kind byte,
// so a raw module byte must go through module_id() before it indexes the registry.
inline constexpr std::array<ControlName, 7> PAPER_DEVELOPMENT{{
    {"print_gamma", "PrintGamma"},
    {"print_exhaustion", "PrintExhaustion"},
    {"print_gamma_fast", "PrintGammaFast"},
    {"print_gamma_slow", "PrintGammaSlow"},
    {"print_gamma_red", "PrintGammaRed"},
    {"print_gamma_green", "PrintGammaGreen"},
    {"print_gamma_blue", "PrintGammaBlue"},
}};
// The other half of that swap: position 19 in REGISTRY, kind byte 18.
inline constexpr std::array<ControlName, 5> NEGATIVE_CONVERSION{{
    {"negative_conversion_enabled", "Enabled"},
    {"negative_conversion_exposure", "Exposure"},
    {"negative_conversion_contrast", "Contrast"},
    {"negative_conversion_shadow_ramp", "ShadowRamp"},
    {"negative_conversion_flare", "Flare"},
}};
// The "print_" prefix does not tell the owner: "print_black_level" belongs here, "print_exposure"
// to ENLARGER and "print_gamma" to PAPER_DEVELOPMENT.
inline constexpr std::array<ControlName, 17> SCANNER{{
    {"correct_print_black", "CorrectPrintBlack"},
    {"slide_exposure", "SlideExposure"},
    {"tone_pivot_source", "TonePivotSource"},
    {"tone_pivot_offset", "TonePivotOffset"},
    {"tone_contrast", "ToneContrast"},
    {"tone_shoulder", "ToneShoulder"},
    {"tone_toe", "ToneToe"},
    {"tone_curve", "ToneCurve"},
    {"print_black_level", "PrintBlackLevel"},
    {"correct_print_white", "CorrectPrintWhite"},
    {"print_white_level", "PrintWhiteLevel"},
    {"gamut_compression", "GamutCompression"},
    {"gamut_space", "GamutSpace"},
    {"gamut_highlight_roll_off", "GamutHighlightRollOff"},
    {"scanner_lut", "ScannerLut"},
    {"scanner_lut_resolution", "ScannerLutResolution"},
    {"scanner_lut_interpolation", "ScannerLutInterpolation"},
}};
inline constexpr std::array<ControlName, 4> SHARPEN{{
    {"sharpen_enabled", "Enabled"},
    {"sharpen_amount", "Amount"},
    {"sharpen_radius", "Radius"},
    {"sharpen_luma_mix", "LumaMix"},
}};
// Short keys such as "fade" share one namespace with every other module's keys, so
// control_from_key would return the earlier module's control if one were repeated.
inline constexpr std::array<ControlName, 6> INTERFACE{{
    {"fade", "Fade"},
    {"neutral_accent", "NeutralAccent"},
    {"nearest_neighbour_zoom", "NearestNeighbourZoom"},
    {"iso_viewing", "IsoViewing"},
    {"iso_border", "IsoBorder"},
    {"viewport_margin", "ViewportMargin"},
}};
// The last module with controls; one added after it also needs a ModuleKind, a KIND_MODULES entry
// and a larger CONTROL_MODULE_COUNT.
inline constexpr std::array<ControlName, 10> PERFORMANCE{{
    {"draft_resolution", "DraftResolution"},
    {"clean_resolution", "CleanResolution"},
    {"draft_precision", "DraftPrecision"},
    {"clean_precision", "CleanPrecision"},
    {"export_precision", "ExportPrecision"},
    {"cache_enabled", "CacheEnabled"},
    {"cache_entries", "CacheEntries"},
    {"buffer_pooling", "BufferPooling"},
    {"gpu", "Gpu"},
    {"frame_meter", "FrameMeter"},
}};

// Indexed by ModuleId: the modules that own controls are the first CONTROL_MODULE_COUNT.
inline constexpr std::array<ModuleControls, CONTROL_MODULE_COUNT> REGISTRY{{
    {ModuleId::input, "Input", INPUT},
    {ModuleId::crop, "Crop", CROP},
    {ModuleId::denoise, "Denoise", DENOISE},
    {ModuleId::capture_sharpen, "CaptureSharpen", CAPTURE_SHARPEN},
    {ModuleId::export_, "Export", EXPORT},
    {ModuleId::lut_export, "LutExport", LUT_EXPORT},
    {ModuleId::exposure, "Exposure", EXPOSURE},
    {ModuleId::white_balance, "WhiteBalance", WHITE_BALANCE},
    {ModuleId::hdr, "Hdr", HDR},
    {ModuleId::film_stock, "FilmStock", FILM_STOCK},
    {ModuleId::spectral, "Spectral", SPECTRAL},
    {ModuleId::optical, "Optical", OPTICAL},
    {ModuleId::film_density, "FilmDensity", FILM_DENSITY},
    {ModuleId::grain, "Grain", GRAIN},
    {ModuleId::enlarger, "Enlarger", ENLARGER},
    {ModuleId::selective, "Selective", SELECTIVE},
    {ModuleId::colorize, "Colorize", COLORIZE},
    {ModuleId::paper_stock, "PaperStock", PAPER_STOCK},
    {ModuleId::paper_development, "PaperDevelopment", PAPER_DEVELOPMENT},
    {ModuleId::negative_conversion, "NegativeConversion", NEGATIVE_CONVERSION},
    {ModuleId::scanner, "Scanner", SCANNER},
    {ModuleId::sharpen, "Sharpen", SHARPEN},
    {ModuleId::interface, "Interface", INTERFACE},
    {ModuleId::performance, "Performance", PERFORMANCE},
}};

// The registry lists the modules in ModuleId order, so it is indexed by the module byte.
consteval bool in_module_order() {
  // Compares each entry's own module value with its position and stops at the first mismatch.
  for (std::size_t m = 0; m < REGISTRY.size(); ++m)
    if (static_cast<std::size_t>(REGISTRY[m].module) != m) return false;
  return true;
}
// Lookups index by module without checking the stored module, so two swapped rows would hand one
// module's controls to the other. This turns such a swap into a build error.
static_assert(in_module_order(), "the control registry lists the modules in ModuleId order");

}  // namespace keys

namespace detail {
// Not constexpr: reaching it while compiling stops the build.
void module_owns_no_control_of_this_key();
}  // namespace detail

// The index of the control that `kind` owns under `key`.
consteval std::uint8_t index_of(ModuleId kind, std::string_view key) {
  // Despite its name, `kind` is a ModuleId and so indexes the registry directly. A module past the
  // end cannot be evaluated while compiling and is rejected.
  const std::span<const ControlName> owned = keys::REGISTRY[static_cast<std::size_t>(kind)].controls;
  // Returns the first match, so a key repeated within a module would hide the later entry.
  for (std::size_t i = 0; i < owned.size(); ++i)
    if (owned[i].key == key) return static_cast<std::uint8_t>(i);
  // Reached only when no key matched. A call to a non-constexpr function cannot be part of a
  // constant evaluation, so the compiler rejects the caller's expression and names this function.
  detail::module_owns_no_control_of_this_key();
  // Only completes the function's return paths; no caller receives this 0, because the call above
  // has already ended the evaluation.
  return 0;
}

// The identity of the control that `kind` owns under `key`.
consteval ControlId id_of(ModuleId kind, std::string_view key) { return ControlId::of(kind, index_of(kind, key)); }

}  // namespace talvane::sidebar::controls
