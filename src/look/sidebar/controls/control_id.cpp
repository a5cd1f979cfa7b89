#include "sidebar/controls/control_id.hpp"

#include <array>
#include <span>

#include "util/assert.hpp"

namespace talvane::sidebar::controls {

namespace {

using Keys = std::span<const std::string_view>;

constexpr std::array<std::string_view, 18> INPUT{
    "view_mode",      "highlight_recovery", "highlight_mode",  "half_resolution_decode", "interpolation",
    "demosaic",       "dcb_iterations",     "dcb_enhance",     "wavelet_denoise",        "fbdd_denoise",
    "median_passes",  "four_color_rgb",     "green_matching",  "highlight_ceiling",      "ca_red",
    "ca_blue",        "still_gamut",        "still_gamma"};
constexpr std::array<std::string_view, 4> CROP{"crop_ratio", "crop_orientation", "crop_custom_width",
                                               "crop_custom_height"};
constexpr std::array<std::string_view, 4> DENOISE{"denoise_enabled", "denoise_strength", "denoise_radius",
                                                  "denoise_threshold"};
constexpr std::array<std::string_view, 5> CAPTURE_SHARPEN{"capture_enabled", "capture_auto_radius",
                                                          "capture_radius", "capture_iterations",
                                                          "capture_contrast"};
constexpr std::array<std::string_view, 4> EXPORT{"export_format", "export_quality", "export_resolution",
                                                 "export_overwrite"};
constexpr std::array<std::string_view, 6> LUT_EXPORT{"lut_input_gamut",  "lut_input_gamma", "lut_output_gamut",
                                                     "lut_output_gamma", "lut_size",        "lut_destination"};
constexpr std::array<std::string_view, 4> EXPOSURE{"auto_exposure", "auto_exposure_mode", "input_ev", "film_ev"};
constexpr std::array<std::string_view, 5> WHITE_BALANCE{"white_balance_temperature", "white_balance_tint",
                                                        "white_balance_red", "white_balance_green",
                                                        "white_balance_blue"};
constexpr std::array<std::string_view, 8> HDR{"hdr_enabled", "hdr_mix",    "hdr_shadow_lift", "hdr_highlight_recovery",
                                              "hdr_width",   "hdr_scales", "hdr_saturation",  "hdr_local_contrast"};
constexpr std::array<std::string_view, 1> FILM_STOCK{"film_stock"};
constexpr std::array<std::string_view, 6> SPECTRAL{"spectral_lut",
                                                   "spectral_scene_light",
                                                   "spectral_lut_resolution",
                                                   "spectral_lut_interpolation",
                                                   "spectral_gamut_compression",
                                                   "spectral_adaptation_surface"};
constexpr std::array<std::string_view, 30> OPTICAL{
    "lens_blur_enabled",    "lens_blur",           "halation_enabled",    "halation",
    "scatter_amount",       "boost_ev",            "boost_range",         "protect_ev",
    "boost_ceiling",        "scatter_scale",       "scatter_core",        "scatter_tail",
    "scatter_tail_weight",  "halation_scale",      "halation_bounces",    "halation_decay",
    "halation_renormalize", "diffusion_enabled",   "diffusion",           "diffusion_family",
    "diffusion_size",       "diffusion_warmth",    "diffusion_core",      "diffusion_core_size",
    "diffusion_halo",       "diffusion_halo_size", "diffusion_bloom",     "diffusion_bloom_size",
    "film_format",          "fast_optical"};
constexpr std::array<std::string_view, 20> FILM_DENSITY{
    "dir_enabled",          "dir_amount",         "film_gamma",         "dir_samelayer",
    "dir_interlayer",       "dir_ratio_red",      "dir_ratio_green",    "dir_ratio_blue",
    "dir_saturation_red",   "dir_saturation_green", "dir_saturation_blue", "dir_diffusion",
    "dir_diffusion_tail",   "dir_diffusion_tail_weight", "film_exhaustion", "film_gamma_fast",
    "film_gamma_slow",      "film_gamma_red",     "film_gamma_green",   "film_gamma_blue"};
constexpr std::array<std::string_view, 10> GRAIN{"grain_enabled",      "grain_amount",        "grain_mix",
                                                 "grain_blur",         "grain_acutance",      "grain_acutance_size",
                                                 "grain_particle_size", "grain_statistics",   "grain_texture",
                                                 "grain_luma"};
constexpr std::array<std::string_view, 23> ENLARGER{"print_exposure",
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
constexpr std::array<std::string_view, 1> SELECTIVE{"selective_enabled"};
constexpr std::array<std::string_view, 1> COLORIZE{"colorize_enabled"};
constexpr std::array<std::string_view, 2> PAPER_STOCK{"paper_enabled", "paper_stock"};
constexpr std::array<std::string_view, 5> NEGATIVE_CONVERSION{
    "negative_conversion_enabled", "negative_conversion_exposure", "negative_conversion_contrast",
    "negative_conversion_shadow_ramp", "negative_conversion_flare"};
constexpr std::array<std::string_view, 7> PAPER_DEVELOPMENT{"print_gamma",      "print_exhaustion", "print_gamma_fast",
                                                            "print_gamma_slow", "print_gamma_red",  "print_gamma_green",
                                                            "print_gamma_blue"};
constexpr std::array<std::string_view, 17> SCANNER{
    "correct_print_black",     "slide_exposure",       "tone_pivot_source",    "tone_pivot_offset",
    "tone_contrast",           "tone_shoulder",        "tone_toe",             "tone_curve",
    "print_black_level",       "correct_print_white",  "print_white_level",    "gamut_compression",
    "gamut_space",             "gamut_highlight_roll_off", "scanner_lut",      "scanner_lut_resolution",
    "scanner_lut_interpolation"};
constexpr std::array<std::string_view, 4> SHARPEN{"sharpen_enabled", "sharpen_amount", "sharpen_radius",
                                                  "sharpen_luma_mix"};
constexpr std::array<std::string_view, 6> INTERFACE{"fade",       "neutral_accent", "nearest_neighbour_zoom",
                                                    "iso_viewing", "iso_border",    "viewport_margin"};
constexpr std::array<std::string_view, 10> PERFORMANCE{"draft_resolution", "clean_resolution", "draft_precision",
                                                       "clean_precision",  "export_precision", "cache_enabled",
                                                       "cache_entries",    "buffer_pooling",   "gpu",
                                                       "frame_meter"};

// Indexed by ModuleKind.
constexpr std::array<Keys, MODULE_KIND_COUNT> KEYS{
    INPUT,      CROP,      DENOISE,  CAPTURE_SHARPEN, EXPORT,      LUT_EXPORT,          EXPOSURE,          WHITE_BALANCE,
    HDR,        FILM_STOCK, SPECTRAL, OPTICAL,        FILM_DENSITY, GRAIN,              ENLARGER,          SELECTIVE,
    COLORIZE,   PAPER_STOCK, NEGATIVE_CONVERSION, PAPER_DEVELOPMENT, SCANNER, SHARPEN, INTERFACE, PERFORMANCE};

// The printed names: the module name, then one UpperCamelCase name per control.

constexpr std::array<std::string_view, 18> NAMES_INPUT{"ViewMode", "HighlightRecovery", "HighlightMode", "HalfResolutionDecode", "Interpolation", "Demosaic", "DcbIterations", "DcbEnhance", "WaveletDenoise", "FbddDenoise", "MedianPasses", "FourColorRgb", "GreenMatching", "HighlightCeiling", "CaRed", "CaBlue", "StillGamut", "StillGamma"};
constexpr std::array<std::string_view, 4> NAMES_CROP{"CropRatio", "CropOrientation", "CropCustomWidth", "CropCustomHeight"};
constexpr std::array<std::string_view, 4> NAMES_DENOISE{"Enabled", "Strength", "Radius", "Threshold"};
constexpr std::array<std::string_view, 5> NAMES_CAPTURE_SHARPEN{"Enabled", "AutoRadius", "Radius", "Iterations", "Contrast"};
constexpr std::array<std::string_view, 4> NAMES_EXPORT{"Format", "Quality", "Resolution", "Overwrite"};
constexpr std::array<std::string_view, 6> NAMES_LUT_EXPORT{"InputGamut", "InputGamma", "OutputGamut", "OutputGamma", "Size", "Destination"};
constexpr std::array<std::string_view, 4> NAMES_EXPOSURE{"AutoExposure", "AutoExposureMode", "InputEv", "FilmEv"};
constexpr std::array<std::string_view, 5> NAMES_WHITE_BALANCE{"Temperature", "Tint", "Red", "Green", "Blue"};
constexpr std::array<std::string_view, 8> NAMES_HDR{"Enabled", "Mix", "ShadowLift", "HighlightRecovery", "Width", "Scales", "Saturation", "LocalContrast"};
constexpr std::array<std::string_view, 1> NAMES_FILM_STOCK{"FilmStock"};
constexpr std::array<std::string_view, 6> NAMES_SPECTRAL{"Lut", "SceneLight", "LutResolution", "LutInterpolation", "GamutCompression", "AdaptationSurface"};
constexpr std::array<std::string_view, 30> NAMES_OPTICAL{"LensBlurEnabled", "LensBlur", "HalationEnabled", "Halation", "ScatterAmount", "BoostEv", "BoostRange", "ProtectEv", "BoostCeiling", "ScatterScale", "ScatterCore", "ScatterTail", "ScatterTailWeight", "HalationScale", "HalationBounces", "HalationDecay", "HalationRenormalize", "DiffusionEnabled", "Diffusion", "DiffusionFamily", "DiffusionSize", "DiffusionWarmth", "DiffusionCore", "DiffusionCoreSize", "DiffusionHalo", "DiffusionHaloSize", "DiffusionBloom", "DiffusionBloomSize", "FilmFormat", "FastOptical"};
constexpr std::array<std::string_view, 20> NAMES_FILM_DENSITY{"DirEnabled", "DirAmount", "FilmGamma", "DirSamelayer", "DirInterlayer", "DirRatioRed", "DirRatioGreen", "DirRatioBlue", "DirSaturationRed", "DirSaturationGreen", "DirSaturationBlue", "DirDiffusion", "DirDiffusionTail", "DirDiffusionTailWeight", "FilmExhaustion", "FilmGammaFast", "FilmGammaSlow", "FilmGammaRed", "FilmGammaGreen", "FilmGammaBlue"};
constexpr std::array<std::string_view, 10> NAMES_GRAIN{"Enabled", "Amount", "Mix", "Blur", "Acutance", "AcutanceSize", "ParticleSize", "Statistics", "Texture", "Luma"};
constexpr std::array<std::string_view, 23> NAMES_ENLARGER{"PrintExposure", "DichroicYellow", "DichroicMagenta", "DichroicCyan", "PrintExposureNormalization", "PrintExposureCompensation", "PreflashExposure", "PreflashYellow", "PreflashMagenta", "PrintDiffusionEnabled", "PrintDiffusion", "PrintDiffusionFamily", "PrintDiffusionSize", "PrintDiffusionWarmth", "PrintDiffusionCore", "PrintDiffusionCoreSize", "PrintDiffusionHalo", "PrintDiffusionHaloSize", "PrintDiffusionBloom", "PrintDiffusionBloomSize", "EnlargerLut", "EnlargerLutResolution", "EnlargerLutInterpolation"};
constexpr std::array<std::string_view, 1> NAMES_SELECTIVE{"SelectiveEnabled"};
constexpr std::array<std::string_view, 1> NAMES_COLORIZE{"ColorizeEnabled"};
constexpr std::array<std::string_view, 2> NAMES_PAPER_STOCK{"PaperEnabled", "PaperStock"};
constexpr std::array<std::string_view, 5> NAMES_NEGATIVE_CONVERSION{"Enabled", "Exposure", "Contrast", "ShadowRamp", "Flare"};
constexpr std::array<std::string_view, 7> NAMES_PAPER_DEVELOPMENT{"PrintGamma", "PrintExhaustion", "PrintGammaFast", "PrintGammaSlow", "PrintGammaRed", "PrintGammaGreen", "PrintGammaBlue"};
constexpr std::array<std::string_view, 17> NAMES_SCANNER{"CorrectPrintBlack", "SlideExposure", "TonePivotSource", "TonePivotOffset", "ToneContrast", "ToneShoulder", "ToneToe", "ToneCurve", "PrintBlackLevel", "CorrectPrintWhite", "PrintWhiteLevel", "GamutCompression", "GamutSpace", "GamutHighlightRollOff", "ScannerLut", "ScannerLutResolution", "ScannerLutInterpolation"};
constexpr std::array<std::string_view, 4> NAMES_SHARPEN{"Enabled", "Amount", "Radius", "LumaMix"};
constexpr std::array<std::string_view, 6> NAMES_INTERFACE{"Fade", "NeutralAccent", "NearestNeighbourZoom", "IsoViewing", "IsoBorder", "ViewportMargin"};
constexpr std::array<std::string_view, 10> NAMES_PERFORMANCE{"DraftResolution", "CleanResolution", "DraftPrecision", "CleanPrecision", "ExportPrecision", "CacheEnabled", "CacheEntries", "BufferPooling", "Gpu", "FrameMeter"};
struct Printed {
  std::string_view module;
  Keys controls;
};

constexpr std::array<Printed, MODULE_KIND_COUNT> PRINTED{{
    {"Input", NAMES_INPUT},
    {"Crop", NAMES_CROP},
    {"Denoise", NAMES_DENOISE},
    {"CaptureSharpen", NAMES_CAPTURE_SHARPEN},
    {"Export", NAMES_EXPORT},
    {"LutExport", NAMES_LUT_EXPORT},
    {"Exposure", NAMES_EXPOSURE},
    {"WhiteBalance", NAMES_WHITE_BALANCE},
    {"Hdr", NAMES_HDR},
    {"FilmStock", NAMES_FILM_STOCK},
    {"Spectral", NAMES_SPECTRAL},
    {"Optical", NAMES_OPTICAL},
    {"FilmDensity", NAMES_FILM_DENSITY},
    {"Grain", NAMES_GRAIN},
    {"Enlarger", NAMES_ENLARGER},
    {"Selective", NAMES_SELECTIVE},
    {"Colorize", NAMES_COLORIZE},
    {"PaperStock", NAMES_PAPER_STOCK},
    {"NegativeConversion", NAMES_NEGATIVE_CONVERSION},
    {"PaperDevelopment", NAMES_PAPER_DEVELOPMENT},
    {"Scanner", NAMES_SCANNER},
    {"Sharpen", NAMES_SHARPEN},
    {"Interface", NAMES_INTERFACE},
    {"Performance", NAMES_PERFORMANCE},
}};

}  // namespace

std::size_t control_count(ModuleKind kind) { return KEYS[static_cast<std::size_t>(kind)].size(); }

settings::ModuleId to_module_id(ModuleKind kind) {
  auto n = static_cast<std::uint8_t>(kind);
  if (n == 18) n = 19;
  else if (n == 19) n = 18;
  return static_cast<settings::ModuleId>(n);
}

std::string_view ControlId::key() const {
  TALVANE_ASSERT(module < MODULE_KIND_COUNT, "a control identity names a module that owns controls");
  const Keys keys = KEYS[module];
  const ControlId c = canonical();
  TALVANE_ASSERT(c.index < keys.size(), "a control identity's index lies within its module");
  return keys[c.index];
}

std::optional<ControlId> control_from_key(std::string_view key) {
  for (std::size_t m = 0; m < KEYS.size(); ++m)
    for (std::size_t i = 0; i < KEYS[m].size(); ++i)
      if (KEYS[m][i] == key) return ControlId{static_cast<std::uint8_t>(m), static_cast<std::uint8_t>(i)};
  return std::nullopt;
}

bool key_less(const ControlId& a, const ControlId& b) { return a.key() < b.key(); }

std::string debug_text(const ControlId& id) {
  TALVANE_ASSERT(id.module < MODULE_KIND_COUNT, "a control identity names a module that owns controls");
  const Printed& p = PRINTED[id.module];
  const ControlId c = id.canonical();
  TALVANE_ASSERT(c.index < p.controls.size(), "a control identity's index lies within its module");
  std::string out(p.module);
  out += '(';
  out += p.controls[c.index];
  out += ')';
  return out;
}

std::string debug_text(std::span<const ControlId> ids) {
  std::string out = "[";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) out += ", ";
    out += debug_text(ids[i]);
  }
  out += ']';
  return out;
}

bool control_listed(const ControlId& id, std::span<const ControlId> list) {
  for (const ControlId& c : list)
    if (c == id) return true;
  return false;
}

std::string numbered_label(std::string_view word, std::size_t index) {
  std::string out(word);
  if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
  out += ' ';
  out += std::to_string(index + 1);
  return out;
}

}  // namespace talvane::sidebar::controls
