/*
 * Each record here pairs member initialisers with a visit list, and generic code walks that list
 * to read, write and compare the record. A member left out of visit is neither stored nor
 * compared, though reset still restores it. The forms are lenient, so the initialisers also decide
 * what a missing key means. The EnumNames tables at the end tie each enumerator to its stored name
 * purely by position, so an enumeration and its table have to change together.
 */
#pragma once
// The application-level module records: the settings of the modules that are not
// pipeline stages (input decoding, crop, chroma denoise, capture sharpening, white
// balance, export, LUT export, viewing, behaviour, performance), with their defaults and
// their JSON forms. Enumerations are held as one byte, the position of their variant,
// and written as the variant's name.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "record/field.hpp"
#include "settings/forms.hpp"
#include "settings/neutral_white_balance.hpp"

namespace talvane::settings {

enum class FadeMode : std::uint8_t { Instant, Smooth, Slow };
// The order is arithmetic as well as naming: resolution_factor shifts 1 by the value, so Quarter
// (2) gives 4 and Sixteenth (4) gives 16. A variant inserted in the middle would change the factor
// of those after it.
enum class ResolutionMode : std::uint8_t { Full, Half, Quarter, Eighth, Sixteenth };
enum class Precision : std::uint8_t { Full, Half };
enum class ExportFormat : std::uint8_t { Png, Jpeg };
enum class Gamut : std::uint8_t { DaVinciWideGamut, CanonCinemaGamut, Rec2020, Rec709 };
// Separate from OutputGamma, and the bytes do not carry over: Srgb is 4 here and 1 there.
enum class InputGamma : std::uint8_t { DaVinciIntermediate, CanonLog, CanonLog2, CanonLog3, Srgb };
enum class OutputGamma : std::uint8_t { Rec709, Srgb };
enum class LutExportSize : std::uint8_t { Coarse, Standard, Fine };
enum class Destination : std::uint8_t { Resolve, BesideImage };
enum class DisplayMode : std::uint8_t { Raw, Graded, Film };
enum class HighlightMode : std::uint8_t { Blend, Inpaint };
enum class InterpolationMode : std::uint8_t { Draft, Full };
enum class DemosaicAlgorithm : std::uint8_t { Auto, Rcd, Linear, Vng, Ppg, Ahd, Dcb, Dht, Aahd };
// Full is the last value here but 0 in Precision and ResolutionMode, so a byte means nothing
// without its type.
enum class FbddLevel : std::uint8_t { Off, Light, Full };
enum class AspectPreset : std::uint8_t { Free, Square, Ratio4x3, Ratio3x2, Ratio16x9, Ratio5x4, Custom };

// 1, 2, 4, 8, 16.
constexpr std::uint32_t resolution_factor(ResolutionMode m) { return 1u << static_cast<unsigned>(m); }

// A fade's length in milliseconds: 0, 250, 1000.
constexpr std::uint32_t fade_duration_ms(FadeMode m) {
  switch (m) {
    case FadeMode::Instant: return 0;
    case FadeMode::Smooth: return 250;
    case FadeMode::Slow: return 1000;
  }
  // Reached only by a value outside the enumerators, which then fades like Smooth, the default of
  // ViewingParams.
  return 250;
}

// The Interface module; written flattened into the settings file.
struct ViewingParams {
  bool enable_iso_viewing_conditions = false;
  float iso_border_percent = 3.0f;
  float main_area_margin = 0.0f;  // pixels
  bool zoom_nearest = false;
  FadeMode fade = FadeMode::Smooth;
  bool show_tone_curve = true;
  bool neutral_accent = true;  // the accent shown as plain light grey

  template <class V>
  void visit(V& v) {
    using record::field;
    // The strings are the stored keys. After a rename, a file with the old key reads as if the
    // field were missing and takes the default.
    v(field(enable_iso_viewing_conditions, "enable_iso_viewing_conditions"));
    v(field(iso_border_percent, "iso_border_percent"));
    v(field(main_area_margin, "main_area_margin"));
    v(field(zoom_nearest, "zoom_nearest"));
    v(field(fade, "fade"));
    v(field(show_tone_curve, "show_tone_curve"));
    v(field(neutral_accent, "neutral_accent"));
  }
  // Since a missing key takes the member initialiser, changing an initialiser also changes how
  // files without that key are read.
  static constexpr json::Form json_form = lenient_form("ViewingParams");
};

// The Performance module; written flattened into the settings file.
struct PerformanceParams {
  // Half means a factor of 2 through resolution_factor.
  ResolutionMode preview_resolution = ResolutionMode::Half;
  Precision draft_precision = Precision::Half;
  Precision clean_precision = Precision::Half;
  std::uint64_t cache_entries_per_stage = 4;
  bool enable_cache = true;
  bool enable_buffer_pooling = true;
  bool gpu = true;
  bool frame_meter = false;

  template <class V>
  void visit(V& v) {
    using record::field;
    v(field(preview_resolution, "preview_resolution"));
    v(field(draft_precision, "draft_precision"));
    v(field(clean_precision, "clean_precision"));
    v(field(cache_entries_per_stage, "cache_entries_per_stage"));
    v(field(enable_cache, "enable_cache"));
    v(field(enable_buffer_pooling, "enable_buffer_pooling"));
    v(field(gpu, "gpu"));
    v(field(frame_meter, "frame_meter"));
  }
  static constexpr json::Form json_form = lenient_form("PerformanceParams");
};

// A record even with a single field, so the generic reading, writing and comparison apply to it
// unchanged.
struct BehaviourParams {
  bool export_overwrite = false;  // an export may replace an existing file

  template <class V>
  void visit(V& v) {
    v(record::field(export_overwrite, "export_overwrite"));
  }
  static constexpr json::Form json_form = lenient_form("BehaviourParams");
};

// Resolution and precision are held apart from those of PerformanceParams: they default to Full
// here, while the preview and both precisions there default to Half.
struct ExportParams {
  ExportFormat format = ExportFormat::Png;
  std::uint8_t jpeg_quality = 95;
  ResolutionMode resolution = ResolutionMode::Full;
  Precision precision = Precision::Full;

  template <class V>
  void visit(V& v) {
    using record::field;
    v(field(format, "format"));
    // The byte can hold 0 to 255, and the field carries no clamp or check of its own to narrow
    // that.
    v(field(jpeg_quality, "jpeg_quality"));
    v(field(resolution, "resolution"));
    v(field(precision, "precision"));
  }
  static constexpr json::Form json_form = lenient_form("ExportParams");
};

// The input side defaults to the same gamut and gamma as InputParams uses for stills. Both sides
// share the Gamut type, but each has its own gamma type, so an input curve such as CanonLog cannot
// be assigned to the output.
struct LutExportParams {
  Gamut input_gamut = Gamut::DaVinciWideGamut;
  InputGamma input_gamma = InputGamma::DaVinciIntermediate;
  Gamut output_gamut = Gamut::Rec709;
  OutputGamma output_gamma = OutputGamma::Rec709;
  LutExportSize size = LutExportSize::Standard;
  Destination destination = Destination::Resolve;

  template <class V>
  void visit(V& v) {
    using record::field;
    v(field(input_gamut, "input_gamut"));
    v(field(input_gamma, "input_gamma"));
    v(field(output_gamut, "output_gamut"));
    v(field(output_gamma, "output_gamma"));
    v(field(size, "size"));
    v(field(destination, "destination"));
  }
  static constexpr json::Form json_form = lenient_form("LutExportParams");
};

// Options of the raw development, handed to LibRaw when it develops the picture.
struct DemosaicParams {
  // Nested inside InputParams as one member, so these defaults also apply there when the
  // "demosaic" key is missing.
  DemosaicAlgorithm algorithm = DemosaicAlgorithm::Auto;
  float wavelet_threshold = 0.0f;
  FbddLevel fbdd = FbddLevel::Off;
  // Being a float, it can hold a fraction such as 1.5; turning it into a whole count is left to
  // the code that uses it.
  float median_passes = 0.0f;  // a count, held as a number
  bool four_color_rgb = false;
  float ca_red = 1.0f;
  float ca_blue = 1.0f;
  bool green_matching = false;
  float highlight_ceiling = 0.75f;
  float dcb_iterations = 0.0f;  // a count, held as a number
  bool dcb_enhance = false;

  template <class V>
  void visit(V& v) {
    using record::field;
    v(field(algorithm, "algorithm"));
    v(field(wavelet_threshold, "wavelet_threshold"));
    v(field(fbdd, "fbdd"));
    v(field(median_passes, "median_passes"));
    v(field(four_color_rgb, "four_color_rgb"));
    v(field(ca_red, "ca_red"));
    v(field(ca_blue, "ca_blue"));
    v(field(green_matching, "green_matching"));
    v(field(highlight_ceiling, "highlight_ceiling"));
    v(field(dcb_iterations, "dcb_iterations"));
    v(field(dcb_enhance, "dcb_enhance"));
  }
  static constexpr json::Form json_form = lenient_form("DemosaicParams");
};

// The declared encoding of a picture that is not a raw file.
struct InputSpace {
  // Has no visit and so is not a record: it is never stored itself. InputParams keeps the two
  // values as still_gamut and still_gamma and builds this pair on request.
  Gamut gamut = Gamut::DaVinciWideGamut;
  InputGamma gamma = InputGamma::DaVinciIntermediate;
};

struct InputParams {
  DisplayMode display_mode = DisplayMode::Film;
  bool highlight_recovery = true;
  HighlightMode highlight_mode = HighlightMode::Inpaint;
  ResolutionMode resolution_mode = ResolutionMode::Full;
  DemosaicParams demosaic;
  InterpolationMode interpolation = InterpolationMode::Draft;
  Gamut still_gamut = Gamut::DaVinciWideGamut;
  InputGamma still_gamma = InputGamma::DaVinciIntermediate;
  // Until the user chooses how stills are read, each file is read as it declares itself;
  // a choice in "Interpret as" clears it. A stored space away from the defaults counts as
  // chosen whatever this says, so settings written before it keep their meaning.
  bool still_from_file = true;

  // Gives the stored pair whether or not the user chose it; chosen_still_space tells the two cases
  // apart.
  InputSpace still_space() const { return InputSpace{still_gamut, still_gamma}; }
  // The space the user chose for stills; none while each file says how it is read.
  std::optional<InputSpace> chosen_still_space() const {
    // Repeats the initialisers of still_gamut and still_gamma and must change with them. If only
    // an initialiser changed, a fresh InputParams would compare as away from the defaults and its
    // space would count as chosen.
    const bool defaults = still_gamut == Gamut::DaVinciWideGamut && still_gamma == InputGamma::DaVinciIntermediate;
    // Both conditions are needed. With the flag set and Rec709 stored, the stored space is
    // returned; with the flag cleared and the defaults stored, the defaults are returned as a
    // deliberate choice; only the flag set with the defaults gives none.
    if (still_from_file && defaults) return std::nullopt;
    return still_space();
  }

  template <class V>
  void visit(V& v) {
    using record::field;
    v(field(display_mode, "display_mode"));
    v(field(highlight_recovery, "highlight_recovery"));
    v(field(highlight_mode, "highlight_mode"));
    v(field(resolution_mode, "resolution_mode"));
    // A record inside a record: equality recurses into its own field list instead of using ==.
    v(field(demosaic, "demosaic"));
    v(field(interpolation, "interpolation"));
    v(field(still_gamut, "still_gamut"));
    v(field(still_gamma, "still_gamma"));
    // A file without this key reads as true, so its stored space counts as chosen only if it
    // differs from the defaults.
    v(field(still_from_file, "still_from_file"));
  }
  static constexpr json::Form json_form = lenient_form("InputParams");
};

struct CropRatioParams {
  AspectPreset aspect_preset = AspectPreset::Free;
  // Width and height of the custom ratio, 4:3 at first. They are visited whatever the preset, so
  // they are kept while another preset is selected.
  float custom_ratio_w = 4.0f;
  float custom_ratio_h = 3.0f;
  bool ratio_landscape = true;

  template <class V>
  void visit(V& v) {
    using record::field;
    v(field(aspect_preset, "aspect_preset"));
    v(field(custom_ratio_w, "custom_ratio_w"));
    v(field(custom_ratio_h, "custom_ratio_h"));
    v(field(ratio_landscape, "ratio_landscape"));
  }
  static constexpr json::Form json_form = lenient_form("CropRatioParams");
};

// The other fields are visited even while enabled is false, so their values are kept when it is
// switched off, and two disabled records with different radii compare as unequal.
struct ChromaDenoiseParams {
  bool enabled = false;
  float strength = 1.0f;
  float radius = 32.0f;
  float threshold = 25.0f;

  template <class V>
  void visit(V& v) {
    using record::field;
    v(field(enabled, "enabled"));
    v(field(strength, "strength"));
    v(field(radius, "radius"));
    v(field(threshold, "threshold"));
  }
  static constexpr json::Form json_form = lenient_form("ChromaDenoiseParams");
};

struct CaptureSharpenParams {
  bool enabled = false;
  // radius is stored beside this flag rather than replaced by it, so a manual value is kept while
  // the flag is on.
  bool auto_radius = true;
  float radius = 0.75f;
  float iterations = 20.0f;
  float contrast = 0.0f;

  template <class V>
  void visit(V& v) {
    using record::field;
    v(field(enabled, "enabled"));
    v(field(auto_radius, "auto_radius"));
    v(field(radius, "radius"));
    v(field(iterations, "iterations"));
    v(field(contrast, "contrast"));
  }
  static constexpr json::Form json_form = lenient_form("CaptureSharpenParams");
};

// These defaults fill missing keys only; the module's reset takes the picture's own
// reference values.
struct WhiteBalanceParams {
  // The five defaults belong together: at 5003 K and tint 16 each channel gain is 1, which is what
  // red, green and blue hold. Changing the neutral constants or one gain alone would break that
  // agreement.
  float temperature_k = NEUTRAL_TEMPERATURE_K;
  float tint = NEUTRAL_TINT;
  float red = 1.0f;
  float green = 1.0f;
  float blue = 1.0f;

  template <class V>
  void visit(V& v) {
    using record::field;
    v(field(temperature_k, "temperature_k"));
    v(field(tint, "tint"));
    v(field(red, "red"));
    v(field(green, "green"));
    v(field(blue, "blue"));
  }
  static constexpr json::Form json_form = lenient_form("WhiteBalanceParams");
};

}  // namespace talvane::settings

namespace talvane::record {

// enum_from_name casts the matching position to the enumeration: "Smooth" is found at 1 and
// becomes FadeMode::Smooth. Swapping two names would compile and silently exchange their meanings
// in stored files.
template <>
struct EnumNames<settings::FadeMode> {
  static constexpr std::array<std::string_view, 3> names{"Instant", "Smooth", "Slow"};
};
template <>
struct EnumNames<settings::ResolutionMode> {
  // The size is written out, so an extra name fails to compile, but a forgotten one leaves an
  // empty string at the end, which enum_name would then return.
  static constexpr std::array<std::string_view, 5> names{"Full", "Half", "Quarter", "Eighth", "Sixteenth"};
};
template <>
struct EnumNames<settings::Precision> {
  static constexpr std::array<std::string_view, 2> names{"Full", "Half"};
};
template <>
struct EnumNames<settings::ExportFormat> {
  static constexpr std::array<std::string_view, 2> names{"Png", "Jpeg"};
};
template <>
struct EnumNames<settings::Gamut> {
  // Serves still_gamut, input_gamut and output_gamut alike, so renaming an entry affects stored
  // InputParams and LutExportParams together.
  static constexpr std::array<std::string_view, 4> names{"DaVinciWideGamut", "CanonCinemaGamut", "Rec2020",
                                                         "Rec709"};
};
template <>
struct EnumNames<settings::InputGamma> {
  static constexpr std::array<std::string_view, 5> names{"DaVinciIntermediate", "CanonLog", "CanonLog2",
                                                         "CanonLog3", "Srgb"};
};
template <>
struct EnumNames<settings::OutputGamma> {
  // "Rec709" is also a Gamut name and "Srgb" an InputGamma name; there is no clash, because a
  // lookup searches only the table of its own type.
  static constexpr std::array<std::string_view, 2> names{"Rec709", "Srgb"};
};
template <>
struct EnumNames<settings::LutExportSize> {
  static constexpr std::array<std::string_view, 3> names{"Coarse", "Standard", "Fine"};
};
template <>
struct EnumNames<settings::Destination> {
  static constexpr std::array<std::string_view, 2> names{"Resolve", "BesideImage"};
};
template <>
struct EnumNames<settings::DisplayMode> {
  static constexpr std::array<std::string_view, 3> names{"Raw", "Graded", "Film"};
};
template <>
struct EnumNames<settings::HighlightMode> {
  static constexpr std::array<std::string_view, 2> names{"Blend", "Inpaint"};
};
template <>
struct EnumNames<settings::InterpolationMode> {
  static constexpr std::array<std::string_view, 2> names{"Draft", "Full"};
};
template <>
struct EnumNames<settings::DemosaicAlgorithm> {
  // Names match exactly, case included: "Rcd" is found, "RCD" is not.
  static constexpr std::array<std::string_view, 9> names{"Auto", "Rcd", "Linear", "Vng", "Ppg",
                                                         "Ahd",  "Dcb", "Dht",    "Aahd"};
};
template <>
struct EnumNames<settings::FbddLevel> {
  static constexpr std::array<std::string_view, 3> names{"Off", "Light", "Full"};
};
template <>
struct EnumNames<settings::AspectPreset> {
  // Files hold names, not positions, so a preset inserted before Custom leaves stored ones
  // readable, provided it takes the same place in the enumeration and here.
  static constexpr std::array<std::string_view, 7> names{"Free",      "Square",    "Ratio4x3", "Ratio3x2",
                                                         "Ratio16x9", "Ratio5x4", "Custom"};
};

}  // namespace talvane::record
