#include "sidebar/controls/control_id.hpp"

#include <array>
#include <span>

#include "sidebar/controls/control_keys.hpp"
#include "util/assert.hpp"

namespace talvane::sidebar::controls {

namespace {

using Keys = std::span<const std::string_view>;
using keys::BY_MODULE;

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

constexpr std::array<Printed, CONTROL_MODULE_COUNT> PRINTED{{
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
    {"PaperDevelopment", NAMES_PAPER_DEVELOPMENT},
    {"NegativeConversion", NAMES_NEGATIVE_CONVERSION},
    {"Scanner", NAMES_SCANNER},
    {"Sharpen", NAMES_SHARPEN},
    {"Interface", NAMES_INTERFACE},
    {"Performance", NAMES_PERFORMANCE},
}};

}  // namespace

std::size_t control_count(ModuleId kind) { return BY_MODULE[static_cast<std::size_t>(kind)].size(); }

std::string_view ControlId::key() const {
  TALVANE_ASSERT(module < CONTROL_MODULE_COUNT, "a control identity names a module that owns controls");
  const Keys keys = BY_MODULE[module];
  const ControlId c = canonical();
  TALVANE_ASSERT(c.index < keys.size(), "a control identity's index lies within its module");
  return keys[c.index];
}

std::optional<ControlId> control_from_key(std::string_view key) {
  for (std::size_t m = 0; m < BY_MODULE.size(); ++m)
    for (std::size_t i = 0; i < BY_MODULE[m].size(); ++i)
      if (BY_MODULE[m][i] == key) return ControlId{static_cast<std::uint8_t>(m), static_cast<std::uint8_t>(i)};
  return std::nullopt;
}

bool key_less(const ControlId& a, const ControlId& b) { return a.key() < b.key(); }

std::string debug_text(const ControlId& id) {
  TALVANE_ASSERT(id.module < CONTROL_MODULE_COUNT, "a control identity names a module that owns controls");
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
