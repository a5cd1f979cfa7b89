// The application group: the modules that edit application records (Input, Crop,
// Denoise, Capture Sharpen, Export, LUT export, White Balance, Interface, Performance),
// the two tone stages (Exposure, HDR) and the three pages without settings (Modules,
// Debug, About).
//
// Bodies declare their controls in the order the sidebar shows them, with the captions
// and notes that go with them; the reasons that dim a section come from the context's
// application record.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "film_simulation/stages/exposure_stage.hpp"
#include "film_simulation/stages/hdr_stage.hpp"
#include "json/read.hpp"
#include "json/tokens.hpp"
#include "record/equality.hpp"
#include "sidebar/controls/control_keys.hpp"
#include "sidebar/modules/groups.hpp"
#include "sidebar/modules/module_json.hpp"
#include "sidebar/modules/module_support.hpp"
#include "sidebar/modules/wires.hpp"

namespace talvane::sidebar::modules {

namespace {

using controls::ControlId;
using controls::Ctl;
using controls::id_of;
using controls::index_of;
using controls::MatrixRow;
using controls::ModuleId;
using controls::SliderScale;
using controls::SliderSpec;
using controls::TrackPaint;
using film_simulation::stages::ExposureSettings;
using film_simulation::stages::HdrSettings;
using settings::ResolutionMode;

// N is written out at each list, so a caption too many does not compile, while a caption too few
// leaves an empty one at the end.
template <std::size_t N>
using Options = std::array<std::string_view, N>;

// --- option lists and tables ---

constexpr Options<3> VIEW_OPTIONS{"RAW", "Graded", "Film"};
constexpr Options<2> HIGHLIGHT_MODE_OPTIONS{"Blend", "Inpaint"};
constexpr Options<2> INTERPOLATION_OPTIONS{"Draft", "Full"};
// The order is shared: badge i belongs to caption i, and the resolved algorithm from the
// application record is used as a position in this list. A new algorithm has to go into both
// arrays at the same place.
constexpr Options<9> DEMOSAIC_OPTIONS{"Auto", "RCD", "Linear", "VNG", "PPG", "AHD", "DCB", "DHT", "AAHD"};
// RCD is the program's own development (on the graphics card when one is in use); the
// raw library runs the others on the processor.
constexpr Options<9> DEMOSAIC_BADGES{"", "graphics-card", "cpu", "cpu", "cpu", "cpu", "cpu", "cpu", "cpu"};
constexpr Options<3> FBDD_OPTIONS{"Off", "Light", "Full"};
constexpr Options<4> GAMUT_OPTIONS{"DWG", "Cinema", "2020", "709"};
constexpr Options<5> INPUT_GAMMA_OPTIONS{"DI", "CLog", "CLog2", "CLog3", "sRGB"};
constexpr Options<2> OUTPUT_GAMMA_OPTIONS{"2.4", "sRGB"};
constexpr Options<7> CROP_RATIO_OPTIONS{"Free", "1:1", "4:3", "3:2", "16:9", "5:4", "Custom"};
constexpr Options<2> ORIENTATION_OPTIONS{"Landscape", "Portrait"};
// Parallel to ORIENTATION_OPTIONS, so position 0 is the wide rectangle for "Landscape".
constexpr Options<2> ORIENTATION_ICONS{"rectangle-wide", "rectangle-tall"};
constexpr Options<2> FORMAT_OPTIONS{"PNG", "JPEG"};
// Used with RESOLUTION_TABLE both in the Export module and in the limits table of Performance.
// Captions and table must change together: "1/8" at position 0 stores 3, "Full" at position 3
// stores 0.
constexpr Options<4> RESOLUTION_OPTIONS{"1/8", "1/4", "1/2", "Full"};
constexpr Options<2> PRECISION_OPTIONS{"Full", "Half"};
constexpr Options<3> LUT_SIZE_OPTIONS{"17", "33", "65"};
constexpr Options<2> DESTINATION_OPTIONS{"Resolve", "Beside image"};
constexpr Options<2> METERING_OPTIONS{"Median", "Center"};
constexpr Options<3> FADE_OPTIONS{"Instant", "Smooth", "Slow"};

// The window's action numbers the crop's commit row asks for.
constexpr std::uint8_t CROP_APPLY = 14;
constexpr std::uint8_t CROP_CANCEL = 15;
constexpr std::uint8_t CROP_RESET = 16;

// Resolution options run from the smallest picture to the full one while ResolutionMode
// starts with Full: position p stores variant 3 - p. Sixteenth has no position.
constexpr std::array<std::uint8_t, 4> RESOLUTION_TABLE{3, 2, 1, 0};
// Position and stored value agree here, but a matrix cell always goes through a table, so the
// identity has to be spelled out.
constexpr std::array<std::uint8_t, 2> PRECISION_TABLE{0, 1};

// --- bodies ---

bool demosaic_detail(Ctl& ctl, settings::DemosaicParams& d, const settings::DemosaicParams& defaults) {
  constexpr auto M = ModuleId::input;
  // With "Auto" chosen, the cell of the algorithm it resolved to for the picture is marked.
  const std::uint8_t resolved = ctl.app().resolved_demosaic;
  // A byte of 255 stands for no resolved algorithm and marks nothing. With Auto chosen and a
  // resolved 1 the "RCD" cell is marked; with any other algorithm chosen the resolved byte is
  // ignored.
  const std::optional<std::uint64_t> marked =
      d.algorithm == settings::DemosaicAlgorithm::Auto && resolved != 255 ? std::optional<std::uint64_t>(resolved)
                                                                           : std::nullopt;
  bool changed =
      ctl.choice_grid(M, index_of(M, "demosaic"), "Demosaic", DEMOSAIC_OPTIONS, d.algorithm, DEMOSAIC_BADGES, marked);
  // Results are gathered with |= throughout the bodies because it evaluates its right side even
  // when a change is already known. A short-circuiting || would skip the controls after the first
  // changed one, and they would be missing from that pass.
  changed |= ctl.captioned("Demosaic detail — rarely touched", [&] {
    // The algorithm is read after the grid above has run, so picking DCB there brings its two rows
    // to life in the same pass.
    bool c = fade_unless(ctl, d.algorithm == settings::DemosaicAlgorithm::Dcb, [&] {
      bool dcb = ctl.slider(M, index_of(M, "dcb_iterations"), d.dcb_iterations,
                            SliderSpec{.step = 1.0f, .label = "DCB Iterations", .min = 0.0f, .max = 5.0f},
                            defaults.dcb_iterations);
      dcb |= ctl.switch_(M, index_of(M, "dcb_enhance"), "DCB Color Enhance", d.dcb_enhance);
      return dcb;
    });
    c |= ctl.choice(M, index_of(M, "fbdd_denoise"), "FBDD Denoise", FBDD_OPTIONS, d.fbdd);
    c |= ctl.switch_(M, index_of(M, "four_color_rgb"), "Four-color RGB", d.four_color_rgb);
    c |= ctl.switch_(M, index_of(M, "green_matching"), "Green Matching", d.green_matching);
    return c;
  });
  return changed;
}

// Works on a copy of the space, so showing how the file was read writes nothing into the record.
// Only a choice that reports a change writes back.
bool interpret_as(Ctl& ctl, settings::InputParams& p) {
  constexpr auto M = ModuleId::input;
  // While each file says how it is read, the choices show how the open still was read;
  // a choice fixes both.
  settings::InputSpace shown = p.still_space();
  // A space chosen in the record comes first, then the one the open still was read with. When
  // neither is there, what still_space() returned stands.
  if (!p.chosen_still_space() && ctl.app().still_read_as) shown = *ctl.app().still_read_as;
  return ctl.captioned("Interpret as", [&] {
    bool c = ctl.choice(M, index_of(M, "still_gamut"), "Gamut", GAMUT_OPTIONS, shown.gamut);
    c |= ctl.choice(M, index_of(M, "still_gamma"), "Gamma", INPUT_GAMMA_OPTIONS, shown.gamma);
    // Both choices have run on the same copy by now. If only the gamma was changed, the gamut
    // shown beside it is stored too, so the pair the user saw is the pair that is kept.
    if (c) {
      p.still_gamut = shown.gamut;
      p.still_gamma = shown.gamma;
      // Cleared together with the two fields, so the record does not hold a picked space while
      // still saying that the file decides.
      p.still_from_file = false;
    }
    return c;
  });
}

// The resolution_mode edited here is the same field that the Performance module shows as its Clean
// resolution, so a change in one module appears in the other. The defaults serve the sliders only;
// switches and choices are given none.
bool input_body(Ctl& ctl, settings::InputParams& p, const settings::InputParams& defaults) {
  constexpr auto M = ModuleId::input;
  // A note stands under the control before it, and only where that control drew.
  bool changed = ctl.choice(M, index_of(M, "view_mode"), "View", VIEW_OPTIONS, p.display_mode);
  if (ctl.drew_last && !ctl.app().view_note.empty()) ctl.note(ctl.app().view_note);
  // One row carries two controls, the switch and the mode, each under its own index, so a value
  // can arrive for either one.
  changed |= ctl.switch_choice(M, index_of(M, "highlight_recovery"), "Highlight Recovery", p.highlight_recovery,
                               index_of(M, "highlight_mode"), HIGHLIGHT_MODE_OPTIONS, p.highlight_mode);
  if (ctl.drew_last)
    ctl.note("Inpaint rebuilds a blown channel from the two that survived. Blend only takes the colour cast out, "
             "without restoring the level.");
  // On while the decode is anything but Full; switching on raises Full to Half and keeps
  // a coarser step, switching off decodes at Full.
  bool half = p.resolution_mode != ResolutionMode::Full;
  if (ctl.switch_(M, index_of(M, "half_resolution_decode"), "Half-resolution decode", half)) {
    // Full turned on becomes Half. A mode of 1/4 that receives another "on" fails both tests and
    // stays 1/4. Turned off it becomes Full, and the next "on" gives Half, since the earlier 1/4
    // is not remembered.
    if (!half) p.resolution_mode = ResolutionMode::Full;
    else if (p.resolution_mode == ResolutionMode::Full) p.resolution_mode = ResolutionMode::Half;
    changed = true;
  }
  changed |= ctl.choice(M, index_of(M, "interpolation"), "Demosaic quality", INTERPOLATION_OPTIONS, p.interpolation);
  if (ctl.drew_last)
    ctl.note("Draft decodes X-Trans 30x faster. Exports always use Full; Bayer files decode the same either way.");
  changed |= ctl.advanced([&] {
    settings::DemosaicParams& d = p.demosaic;
    const settings::DemosaicParams& dd = defaults.demosaic;
    // Only the demosaic controls depend on a Full decode. The wavelet, median, ceiling and
    // aberration rows below stand outside this section and stay live at every resolution.
    bool c = ctl.dim_unless(
        p.resolution_mode == ResolutionMode::Full, [&] { return demosaic_detail(ctl, d, dd); },
        "Half-size decode skips demosaicing — applied on Full decode and Full-resolution export");
    // Computed after demosaic_detail, which may just have changed the algorithm through the same
    // reference. Computed earlier, the reason on the wavelet row would lag one pass behind the
    // choice.
    const bool wavelet_breaks = d.algorithm == settings::DemosaicAlgorithm::Dht ||
                                d.algorithm == settings::DemosaicAlgorithm::Aahd;
    c |= ctl.slider(M, index_of(M, "wavelet_denoise"), d.wavelet_threshold,
                    SliderSpec{.step = 10.0f, .label = "Wavelet Denoise", .min = 0.0f, .max = 1000.0f},
                    dd.wavelet_threshold,
                    wavelet_breaks ? "DHT and AAHD corrupt a wavelet-denoised raw — pick another algorithm" : "");
    c |= ctl.slider(M, index_of(M, "median_passes"), d.median_passes,
                    SliderSpec{.step = 1.0f, .label = "Median Filter", .min = 0.0f, .max = 5.0f}, dd.median_passes);
    c |= ctl.slider(M, index_of(M, "highlight_ceiling"), d.highlight_ceiling,
                    SliderSpec{.step = 0.01f, .label = "Highlight Ceiling", .decimals = 2, .min = 0.0f, .max = 1.0f},
                    dd.highlight_ceiling);
    c |= ctl.captioned("Chromatic aberration", [&] {
      // The range spans 0.01 around 1, which at a step of 0.0001 makes 100 steps. Four decimals
      // are needed for a single step to show in the readout.
      const SliderSpec ca{.step = 0.0001f, .label = "CA Red", .decimals = 4, .min = 0.995f, .max = 1.005f};
      bool a = ctl.slider(M, index_of(M, "ca_red"), d.ca_red, ca, dd.ca_red);
      // Copied from the red spec so that both channels keep the same range and step; only the
      // caption differs.
      SliderSpec ca_blue = ca;
      ca_blue.label = "CA Blue";
      a |= ctl.slider(M, index_of(M, "ca_blue"), d.ca_blue, ca_blue, dd.ca_blue);
      // Here drew_last speaks of the CA Blue row, so the note is left out when that row is hidden,
      // even if CA Red was drawn.
      if (ctl.drew_last && !ctl.app().development_note.empty()) ctl.note(ctl.app().development_note);
      return a;
    });
    const std::string_view reason = ctl.app().interpret_reason;
    // The reason does double duty: an empty text keeps the section live, and any other text both
    // dims it and explains why.
    c |= ctl.dim_unless(reason.empty(), [&] { return interpret_as(ctl, p); }, reason);
    return c;
  });
  return changed;
}

// The settings rows report their edits through the return value. The commit row at the end does
// not: its clicks leave through clicked_action, so pressing one of its buttons is not counted here
// as a change to the record.
bool crop_body(Ctl& ctl, settings::CropRatioParams& p, const settings::CropRatioParams& defaults) {
  constexpr auto M = ModuleId::crop;
  bool changed = ctl.choice_grid(M, index_of(M, "crop_ratio"), "", CROP_RATIO_OPTIONS, p.aspect_preset);
  // The choice edits the negated landscape flag, so position 0 "Landscape" is the flag set.
  std::uint8_t portrait = p.ratio_landscape ? 0 : 1;
  // The choice works on a local position, which is turned back into the flag only when it reports
  // a change. Picking "Portrait" gives 1, and 1 == 0 stores false in ratio_landscape.
  if (ctl.choice(M, index_of(M, "crop_orientation"), "Orientation", ORIENTATION_OPTIONS, {}, portrait,
                 ORIENTATION_ICONS)) {
    p.ratio_landscape = portrait == 0;
    changed = true;
  }
  // The preset is read after the grid has run, so choosing "Custom" enables the two sides in the
  // same pass. Under the other presets the stored sides stay in the record.
  changed |= ctl.dim_unless(p.aspect_preset == settings::AspectPreset::Custom, [&] {
    // Shared by both sides through the copy below. From 1 to 16 in halves there are 31 values, and
    // one decimal is enough to show each of them.
    const SliderSpec side{.step = 0.5f, .label = "Width", .decimals = 1, .min = 1.0f, .max = 16.0f};
    bool c = ctl.slider(M, index_of(M, "crop_custom_width"), p.custom_ratio_w, side, defaults.custom_ratio_w);
    SliderSpec height = side;
    height.label = "Height";
    c |= ctl.slider(M, index_of(M, "crop_custom_height"), p.custom_ratio_h, height, defaults.custom_ratio_h);
    return c;
  });
  // The window applies, cancels or resets the crop being edited.
  static constexpr std::array<controls::RoundButtonDef, 2> kRounds{{{{CROP_CANCEL}, "x"},
                                                                    {{CROP_RESET}, "arrow-counter-clockwise"}}};
  // Position 0 of the row is Apply with 14, position 1 is Cancel with 15 and position 2 is Reset
  // with 16. The action is taken from the clicked entry, so moving an entry within kRounds moves
  // its action with it.
  ctl.commit({{CROP_APPLY}, "check", "Apply"}, kRounds);
  return changed;
}

// The switch stands outside the dimmed section, since it is the control that brings the section
// back. The section reads the flag after the switch has run and so follows it in the same pass.
bool denoise_body(Ctl& ctl, settings::ChromaDenoiseParams& p, const settings::ChromaDenoiseParams& defaults) {
  constexpr auto M = ModuleId::denoise;
  bool changed = ctl.switch_(M, index_of(M, "denoise_enabled"), "Denoise", p.enabled);
  changed |= ctl.dim_unless(p.enabled, [&] {
    bool c = ctl.slider(M, index_of(M, "denoise_strength"), p.strength,
                        SliderSpec{.step = 0.05f, .label = "Strength", .min = 0.0f, .max = 2.0f, .percent = true},
                        defaults.strength);
    // The range covers a factor of 24. On a logarithmic scale its middle is the square root of 8
    // times 192, about 39 px, where a linear scale would have 100 px; small radii get more of the
    // track that way.
    c |= ctl.slider(
        M, index_of(M, "denoise_radius"), p.radius,
        SliderSpec{.scale = SliderScale::log(), .label = "Radius", .unit = " px", .min = 8.0f, .max = 192.0f},
        defaults.radius);
    c |= ctl.slider(M, index_of(M, "denoise_threshold"), p.threshold,
                    SliderSpec{.step = 1.0f, .label = "Threshold", .min = 1.0f, .max = 100.0f}, defaults.threshold);
    return c;
  });
  return changed;
}

// One measured text feeds two places, the note at the top of the section and the radius row. While
// it is empty the note is left out.
bool capture_sharpen_body(Ctl& ctl, settings::CaptureSharpenParams& p, const settings::CaptureSharpenParams& defaults) {
  constexpr auto M = ModuleId::capture_sharpen;
  bool changed = ctl.switch_(M, index_of(M, "capture_enabled"), "Capture Sharpen", p.enabled);
  const std::string_view radius = ctl.app().capture_radius_text;
  changed |= fade_unless(ctl, p.enabled, [&] {
    // Inside the faded section, so the note belongs to the rows that the switch governs and comes
    // before the radius row it speaks of.
    if (!radius.empty()) ctl.note(fmt::format("The automatic radius measured on this picture is {}.", radius));
    // While the automatic radius is on and estimated, the row shows the estimate instead.
    bool c = ctl.switch_slider(
        M, index_of(M, "capture_auto_radius"), p.auto_radius, M, index_of(M, "capture_radius"), p.radius,
        SliderSpec{.step = 0.05f, .label = "Radius", .unit = " px", .decimals = 2, .min = 0.1f, .max = 2.0f},
        defaults.radius, radius);
    c |= ctl.slider(M, index_of(M, "capture_iterations"), p.iterations,
                    SliderSpec{.step = 1.0f, .label = "Iterations", .min = 1.0f, .max = 100.0f}, defaults.iterations);
    c |= ctl.slider(M, index_of(M, "capture_contrast"), p.contrast,
                    SliderSpec{.step = 1.0f, .label = "Contrast", .min = 0.0f, .max = 100.0f}, defaults.contrast);
    return c;
  });
  return changed;
}

// The overwrite flag comes in as a separate reference because it lives in the behaviour record and
// not in ExportParams. ExportModule supplies both.
bool export_body(Ctl& ctl, settings::ExportParams& p, bool& overwrite) {
  constexpr auto M = ModuleId::export_;
  const settings::ExportParams defaults;
  bool changed = ctl.choice(M, index_of(M, "export_format"), "", FORMAT_OPTIONS, p.format);
  // The format is read after its choice has run, so switching to PNG gives this row its reason at
  // once. The stored quality is not touched and is there again when JPEG comes back.
  changed |= ctl.int_slider(M, index_of(M, "export_quality"), p.jpeg_quality, defaults.jpeg_quality,
                            SliderSpec{.step = 1.0f, .label = "Quality", .unit = "%", .min = 1.0f, .max = 100.0f},
                            p.format == settings::ExportFormat::Png ? "PNG is lossless — quality applies to JPEG" : "");
  // A stored Sixteenth has no position: it is described with no selection, drawn with no
  // cell chosen, and kept until a value arrives or a cell is picked.
  changed |= ctl.choice(M, index_of(M, "export_resolution"), "Output Resolution", RESOLUTION_OPTIONS, p.resolution,
                        RESOLUTION_TABLE);
  // Edits the caller's flag directly; the result joins the others, so a change here counts as a
  // change of the Export module.
  changed |= ctl.switch_(M, index_of(M, "export_overwrite"), "Overwrite on export", overwrite);
  return changed;
}

// An empty note means that the look can be baked. Only the From and To sections fade otherwise;
// the Points and Folder rows lie outside and do not depend on the note.
bool lut_export_body(Ctl& ctl, settings::LutExportParams& p) {
  constexpr auto M = ModuleId::lut_export;
  // The note says why the look cannot be baked into a table; the rows are faint under it.
  const std::string_view note = ctl.app().lut_note;
  bool changed = fade_unless(
      ctl, note.empty(),
      [&] {
        bool c = ctl.captioned("From", [&] {
          bool from = ctl.choice(M, index_of(M, "lut_input_gamut"), "Gamut", GAMUT_OPTIONS, p.input_gamut);
          from |= ctl.choice(M, index_of(M, "lut_input_gamma"), "Gamma", INPUT_GAMMA_OPTIONS, p.input_gamma);
          return from;
        });
        // Both directions share the gamut list, but the gamma lists differ: five curves can be
        // read and only two written. The output choice must keep its own list, because a position
        // in one does not mean the same in the other.
        c |= ctl.captioned("To", [&] {
          bool to = ctl.choice(M, index_of(M, "lut_output_gamut"), "Gamut", GAMUT_OPTIONS, p.output_gamut);
          to |= ctl.choice(M, index_of(M, "lut_output_gamma"), "Gamma", OUTPUT_GAMMA_OPTIONS, p.output_gamma);
          return to;
        });
        return c;
      },
      note);
  changed |= ctl.choice(M, index_of(M, "lut_size"), "Points", LUT_SIZE_OPTIONS, p.size);
  changed |= ctl.choice(M, index_of(M, "lut_destination"), "Folder", DESTINATION_OPTIONS, p.destination);
  // The status lines follow the Folder row, and each other, only where that row is drawn.
  for (const std::string_view line : ctl.app().lut_status) {
    // An empty entry is passed over without ending the loop, so in a list of an empty line and
    // "Done" the second is still reached. The test comes first so that no blank note is added.
    if (line.empty()) continue;
    if (!ctl.drew_last) break;
    ctl.note(line);
  }
  return changed;
}

// Some control keys differ from the fields they edit: "auto_exposure_mode" edits auto_method and
// "film_ev" edits film_offset_ev. Renaming a field leaves the key alone, and the lookup by
// index_of depends on the key.
bool exposure_body(Ctl& ctl, ExposureSettings& s, const ExposureSettings& defaults) {
  constexpr auto M = ModuleId::exposure;
  bool changed = ctl.switch_(M, index_of(M, "auto_exposure"), "Auto exposure", s.enable_auto);
  changed |= ctl.choice(M, index_of(M, "auto_exposure_mode"), "Metering", METERING_OPTIONS, s.auto_method);
  changed |= ctl.slider(M, index_of(M, "input_ev"), s.input_ev,
                        SliderSpec{.step = 0.1f,
                                   .label = "Input EV",
                                   .unit = " EV",
                                   .short_name = "EV",
                                   .decimals = 1,
                                   .min = -5.0f,
                                   .max = 5.0f,
                                   .signed_readout = true},
                        defaults.input_ev);
  // The range is lopsided, three stops down and six up, unlike the input slider's five either way,
  // so the two specs cannot be shared.
  changed |= ctl.slider(M, index_of(M, "film_ev"), s.film_offset_ev,
                        SliderSpec{.step = 0.1f,
                                   .label = "Film Exposure Offset",
                                   .unit = " EV",
                                   .decimals = 1,
                                   .min = -3.0f,
                                   .max = 6.0f,
                                   .signed_readout = true},
                        defaults.film_offset_ev);
  return changed;
}

// The third argument is the picture's reference balance, not a fixed default, so the default of
// the temperature and tint sliders changes with the picture.
bool white_balance_body(Ctl& ctl, settings::WhiteBalanceParams& p, const settings::WhiteBalanceParams& reference) {
  constexpr auto M = ModuleId::white_balance;
  // Equal steps in kelvin are not equal steps in colour; the reciprocal is closer to that. From
  // 2000 to 2500 K and from 5000 to 10000 K the reciprocal moves by the same 0.0001, although the
  // kelvin distances are 500 and 5000.
  bool changed = ctl.slider(M, index_of(M, "white_balance_temperature"), p.temperature_k,
                            SliderSpec{.origin = settings::NEUTRAL_TEMPERATURE_K,
                                       .scale = SliderScale::reciprocal(settings::NEUTRAL_TEMPERATURE_K),
                                       .label = "Temperature",
                                       .unit = " K",
                                       .short_name = "",
                                       .track = TrackPaint::colour_ramp(0),
                                       .min = 1800.0f,
                                       .max = 12000.0f},
                            reference.temperature_k);
  // The origin and the default are separate values here: the origin is fixed at 16, while the
  // default is whatever tint the reference holds.
  changed |= ctl.slider(M, index_of(M, "white_balance_tint"), p.tint,
                        SliderSpec{.origin = 16.0f,
                                   .step = 1.0f,
                                   .label = "Tint",
                                   .short_name = "",
                                   .track = TrackPaint::colour_ramp(1),
                                   .min = -150.0f,
                                   .max = 150.0f,
                                   .signed_readout = true},
                        reference.tint);
  changed |= ctl.advanced([&] {
    return ctl.captioned("Channel multipliers", [&] {
      const SliderSpec red{.label = "Red", .decimals = 3, .min = 0.2f, .max = 3.0f};
      // Copies of the red spec, so the three multipliers share one range from 0.2 to 3 and three
      // decimals. A change to the red spec reaches all of them.
      SliderSpec green = red, blue = red;
      green.label = "Green";
      blue.label = "Blue";
      // The multipliers' own default, 1: the as-shot temperature and tint carry the
      // as-shot balance wherever that light lies within their sliders' reach.
      const settings::WhiteBalanceParams record{};
      bool c = ctl.slider(M, index_of(M, "white_balance_red"), p.red, red, record.red);
      c |= ctl.slider(M, index_of(M, "white_balance_green"), p.green, green, record.green);
      c |= ctl.slider(M, index_of(M, "white_balance_blue"), p.blue, blue, record.blue);
      return c;
    });
  });
  return changed;
}

// As with the other switched modules, the switch itself is outside the faded section. Mix and the
// rows after it keep their values while HDR is off.
bool hdr_body(Ctl& ctl, HdrSettings& s, const HdrSettings& defaults) {
  constexpr auto M = ModuleId::hdr;
  bool changed = ctl.switch_(M, index_of(M, "hdr_enabled"), "HDR", s.enabled);
  changed |= fade_unless(ctl, s.enabled, [&] {
    bool c = ctl.slider(M, index_of(M, "hdr_mix"), s.mix,
                        SliderSpec{.label = "Mix", .min = 0.0f, .max = 1.0f, .percent = true}, defaults.mix);
    c |= ctl.slider(
        M, index_of(M, "hdr_shadow_lift"), s.shadow_lift,
        SliderSpec{
            .label = "Shadow lift", .unit = " EV", .short_name = "Lift", .decimals = 1, .min = 0.0f, .max = 4.0f},
        defaults.shadow_lift);
    c |= ctl.slider(M, index_of(M, "hdr_highlight_recovery"), s.highlight_recovery,
                    SliderSpec{.label = "Highlight recovery",
                               .unit = " EV",
                               .short_name = "Recovery",
                               .decimals = 1,
                               .min = 0.0f,
                               .max = 4.0f},
                    defaults.highlight_recovery);
    c |= ctl.slider(
        M, index_of(M, "hdr_width"), s.width_ev,
        SliderSpec{
            .label = "Blend width", .unit = " EV", .short_name = "Width", .decimals = 1, .min = 0.8f, .max = 5.6f},
        defaults.width_ev);
    c |= ctl.advanced([&] {
      // The number of levels is a whole number, so it goes through whole_slider and steps by 1
      // from 3 to 9, unlike the fractional rows around it.
      bool a = ctl.whole_slider(M, index_of(M, "hdr_scales"), s.levels, defaults.levels,
                                SliderSpec{.step = 1.0f, .label = "Scales", .min = 3.0f, .max = 9.0f});
      a |= ctl.slider(M, index_of(M, "hdr_saturation"), s.saturation,
                      SliderSpec{.label = "Saturation", .short_name = "Sat", .decimals = 2, .min = 0.7f, .max = 1.0f},
                      defaults.saturation);
      a |= ctl.slider(
          M, index_of(M, "hdr_local_contrast"), s.local_contrast,
          SliderSpec{.label = "Local contrast", .short_name = "Clarity", .decimals = 2, .min = 0.0f, .max = 1.0f},
          defaults.local_contrast);
      return a;
    });
    return c;
  });
  return changed;
}

// Edits the viewing record alone. The caption "Border" belongs to iso_border_percent and "Margin"
// to main_area_margin, which are separate fields with separate units, a percentage and pixels.
bool interface_body(Ctl& ctl, settings::ViewingParams& p, const settings::ViewingParams& defaults) {
  constexpr auto M = ModuleId::interface;
  bool changed = ctl.choice(M, index_of(M, "fade"), "Full image fade-in", FADE_OPTIONS, p.fade);
  changed |= ctl.switch_(M, index_of(M, "neutral_accent"), "Neutral accent", p.neutral_accent);
  // Tied to the switch just above; when that row is hidden the sentence would otherwise end up
  // under the fade choice.
  if (ctl.drew_last) ctl.note("Replaces every yellow with plain light grey. Nothing changes shape or weight.");
  changed |= ctl.advanced([&] {
    bool c = ctl.switch_(M, index_of(M, "nearest_neighbour_zoom"), "Nearest-neighbour zoom", p.zoom_nearest);
    c |= ctl.switch_(M, index_of(M, "iso_viewing"), "ISO 12646 viewing", p.enable_iso_viewing_conditions);
    c |= ctl.slider(M, index_of(M, "iso_border"), p.iso_border_percent,
                    SliderSpec{.step = 0.1f, .label = "Border", .unit = "%", .decimals = 1, .min = 0.0f, .max = 10.0f},
                    defaults.iso_border_percent);
    c |= ctl.slider(M, index_of(M, "viewport_margin"), p.main_area_margin,
                    SliderSpec{.step = 1.0f, .label = "Margin", .unit = " px", .min = 0.0f, .max = 50.0f},
                    defaults.main_area_margin);
    return c;
  });
  return changed;
}

// Holds references into three records, so copying the struct copies no settings: each copy still
// edits the same records, which must outlive it.
struct PerformanceFields {
  settings::PerformanceParams& params;
  ResolutionMode& clean_resolution;  // the decode resolution of InputParams
  ResolutionMode& export_resolution;
  settings::Precision& export_precision;
};

// The limits table edits fields of the Input and Export records as well as the performance record.
// That is why the body takes PerformanceFields instead of one record, and why its module is a
// class of its own and not a RecordModule.
bool performance_body(Ctl& ctl, PerformanceFields& f, const settings::PerformanceParams& defaults) {
  constexpr auto M = ModuleId::performance;
  // The limits table: rows Draft, Clean, Export under Resolution and Precision. The
  // export resolution cell is the Export module's resolution control. The cells work on
  // the stored bytes, which are written back together when any cell changed.
  std::array<std::uint8_t, 6> bytes{
      static_cast<std::uint8_t>(f.params.preview_resolution), static_cast<std::uint8_t>(f.params.draft_precision),
      static_cast<std::uint8_t>(f.clean_resolution),          static_cast<std::uint8_t>(f.params.clean_precision),
      static_cast<std::uint8_t>(f.export_resolution),         static_cast<std::uint8_t>(f.export_precision)};
  // Even bytes are resolutions and odd bytes are precisions, two for each row. The cells work on
  // the local array, so neither the array nor the order of its six entries can change without the
  // write-back below changing too.
  std::array<MatrixRow, 3> rows{{
      {{"Draft res", RESOLUTION_OPTIONS, RESOLUTION_TABLE, bytes[0], id_of(M, "draft_resolution")},
       {"Draft prec", PRECISION_OPTIONS, PRECISION_TABLE, bytes[1], id_of(M, "draft_precision")},
       "Draft"},
      {{"Clean res", RESOLUTION_OPTIONS, RESOLUTION_TABLE, bytes[2], id_of(M, "clean_resolution")},
       {"Clean prec", PRECISION_OPTIONS, PRECISION_TABLE, bytes[3], id_of(M, "clean_precision")},
       "Clean"},
      {{"Export res", RESOLUTION_OPTIONS, RESOLUTION_TABLE, bytes[4], id_of(ModuleId::export_, "export_resolution")},
       {"Export prec", PRECISION_OPTIONS, PRECISION_TABLE, bytes[5], id_of(M, "export_precision")},
       "Export"},
  }};
  bool changed = ctl.matrix("Resolution", "Precision", rows);
  // All six are written back, but a cell nobody touched still holds the byte it began with. A
  // stored Sixteenth in one row therefore survives a change in another, although no option stands
  // for it.
  if (changed) {
    f.params.preview_resolution = static_cast<ResolutionMode>(bytes[0]);
    f.params.draft_precision = static_cast<settings::Precision>(bytes[1]);
    // This is Input's decode resolution. Picking "1/2" is position 2, the table gives 1, and since
    // that is not Full the "Half-resolution decode" switch of Input then shows on.
    f.clean_resolution = static_cast<ResolutionMode>(bytes[2]);
    f.params.clean_precision = static_cast<settings::Precision>(bytes[3]);
    f.export_resolution = static_cast<ResolutionMode>(bytes[4]);
    f.export_precision = static_cast<settings::Precision>(bytes[5]);
  }
  // Set by the matrix: it is false when all six cells are hidden, and the explanation is then left
  // out with the table. It has to be tested before another control runs.
  if (ctl.drew_last)
    ctl.note("These are limits, not targets: the render never goes finer than the setting, but it can go coarser "
             "when that is enough.");
  changed |= ctl.advanced([&] {
    settings::PerformanceParams& p = f.params;
    // The "Cache" switch riding the whole number of cached results per stage.
    bool c = ctl.switch_slider(
        M, index_of(M, "cache_enabled"), p.enable_cache, M, index_of(M, "cache_entries"), p.cache_entries_per_stage,
        SliderSpec{.step = 1.0f, .label = "Cache", .unit = " per stage", .min = 1.0f, .max = 8.0f, .marks = 7},
        defaults.cache_entries_per_stage);
    // Refers to the cache row just above. An absent cache text is replaced by a fixed sentence, so
    // the row has a note under it whenever it is drawn.
    if (ctl.drew_last) ctl.note(ctl.app().cache_text.empty() ? "Cache: empty" : ctl.app().cache_text);
    c |= ctl.switch_(M, index_of(M, "buffer_pooling"), "Buffer pooling", p.enable_buffer_pooling);
    if (ctl.drew_last) ctl.note("Reallocates every frame when off.");
    c |= ctl.switch_(M, index_of(M, "gpu"), "GPU acceleration", p.gpu);
    c |= ctl.switch_(M, index_of(M, "frame_meter"), "Frame meter", p.frame_meter);
    return c;
  });
  return changed;
}

// --- module objects ---

// A module over one record: reset writes `defaults`, is_modified compares every field
// with them, and the record is the module's JSON value.
template <class R, bool (*Body)(Ctl&, R&, const R&)>
class RecordModule final : public Module {
 public:
  // Keeps a reference to the live record and its own copy of the defaults. The record must outlive
  // the module; the defaults may be a temporary.
  RecordModule(R& record, R defaults) : record_(record), defaults_(std::move(defaults)) {}
  // The body is a template argument, so each alias further down is a distinct type tied to one
  // record type and one body, and a body whose parameters do not fit the record does not compile.
  bool ui(Ctl& ctl) override { return Body(ctl, record_, defaults_); }
  // Assigns the whole record, so a field added to it later is reset without a change here,
  // including fields that have no control in the body.
  void reset() override { record_ = defaults_; }
  bool is_modified() const override { return !record::equal(record_, defaults_); }
  Result<json::Value> to_json() const override { return record_to_json(record_); }
  Status apply_json(const json::Value& patch) override { return record_apply_json(record_, patch); }

 private:
  R& record_;
  R defaults_;
};

// Presents ExportParams and the overwrite flag of the behaviour record as one module. Reset,
// comparison, JSON and the body must all cover both; a plain RecordModule over ExportParams would
// miss the flag.
class ExportModule final : public Module {
 public:
  ExportModule(settings::ExportParams& params, settings::BehaviourParams& behaviour)
      : params_(params), behaviour_(behaviour) {}
  bool ui(Ctl& ctl) override { return export_body(ctl, params_, behaviour_.export_overwrite); }
  void reset() override {
    params_ = settings::ExportParams{};
    // Only this flag is reset. The behaviour record's other fields do not belong to this module
    // and must stay as they are.
    behaviour_.export_overwrite = false;
  }
  bool is_modified() const override {
    // False is the value that reset gives the flag, so a set flag alone makes the module modified
    // even when ExportParams equals its defaults.
    return !record::equal(params_, settings::ExportParams{}) || behaviour_.export_overwrite;
  }
  Result<json::Value> to_json() const override { return record_to_json(wire()); }
  Status apply_json(const json::Value& patch) override {
    settings::ExportWire w = wire();
    // The patch goes into the combined value first. If it fails, the function returns before
    // either assignment below, so the two records cannot end up half updated.
    if (Status s = record_apply_json(w, patch); !s) return s;
    params_ = w.params;
    // The single field is copied back instead of the whole behaviour record, which keeps a patch
    // to this module from writing the behaviour fields it does not own.
    behaviour_.export_overwrite = w.behaviour.export_overwrite;
    return {};
  }

 private:
  // Built anew on each call from the two live records, so to_json gives their present values and a
  // patch starts from them.
  settings::ExportWire wire() const { return settings::ExportWire{params_, behaviour_}; }
  settings::ExportParams& params_;
  settings::BehaviourParams& behaviour_;
};

// Reset takes the picture's reference white balance; the module is modified while any of
// the five values differs from it.
class WhiteBalanceModule final : public Module {
 public:
  // The parameters are held by reference and the reference balance by value, so edits reach the
  // live record while the values compared against stay fixed for the life of the module.
  WhiteBalanceModule(settings::WhiteBalanceParams& params, const settings::WhiteBalanceParams& reference)
      : params_(params), reference_(reference) {}
  bool ui(Ctl& ctl) override { return white_balance_body(ctl, params_, reference_); }
  // Takes the reference's multipliers along with its temperature and tint. The multiplier sliders
  // in the body use 1 as their default instead, so resetting one slider and resetting the module
  // can give different numbers.
  void reset() override { params_ = reference_; }
  bool is_modified() const override { return !record::equal(params_, reference_); }
  Result<json::Value> to_json() const override { return record_to_json(params_); }
  Status apply_json(const json::Value& patch) override { return record_apply_json(params_, patch); }

 private:
  settings::WhiteBalanceParams& params_;
  settings::WhiteBalanceParams reference_;
};

// Binds PerformanceParams and the three render-limit fields of other records; only
// PerformanceParams is reset, compared and carried as JSON.
class PerformanceModule final : public Module {
 public:
  explicit PerformanceModule(PerformanceFields fields) : fields_(fields) {}
  // The defaults are a temporary that lives until the body returns, which is long enough because
  // the body only reads from it during the call.
  bool ui(Ctl& ctl) override { return performance_body(ctl, fields_, settings::PerformanceParams{}); }
  // Leaves the Clean resolution and the two export limits alone. They go back to their defaults
  // with the Input and Export modules, whose records hold them.
  void reset() override { fields_.params = settings::PerformanceParams{}; }
  // Follows the same split: changing an Export cell in the limits table marks the Export module as
  // modified and not this one.
  bool is_modified() const override { return !record::equal(fields_.params, settings::PerformanceParams{}); }
  Result<json::Value> to_json() const override { return record_to_json(fields_.params); }
  Status apply_json(const json::Value& patch) override { return record_apply_json(fields_.params, patch); }

 private:
  PerformanceFields fields_;
};

// The window's action numbers the pages' buttons ask for.
constexpr std::uint8_t kColourPatternAction = 19;
constexpr std::uint8_t kGreyPatternAction = 20;
constexpr std::uint8_t kProfileSourcesAction = 21;
constexpr std::uint8_t kLicenceAction = 22;

// The result is false because no setting is edited; a click on either pattern reaches the window
// through clicked_action.
bool debug_body(Ctl& ctl) {
  static constexpr std::array<controls::ButtonDef, 2> kButtons{{
      {{kColourPatternAction, 0}, "swatches", "Color Pattern"},
      {{kGreyPatternAction, 0}, "circle-half", "Gray Pattern"},
  }};
  ctl.buttons(kButtons);
  return false;
}

bool about_body(Ctl& ctl) {
  // Notes are added only while drawing the full sidebar. The buttons after this block need no such
  // test, since Ctl::buttons returns early by itself in the other cases.
  if (ctl.mode() == controls::Mode::Draw && !ctl.has_visible_list()) {
    // Static, so the text is joined once on the first drawing and not on each pass.
    static const std::string name = std::string("Talvane ") + TALVANE_VERSION;
    ctl.note(name);
    ctl.note("The film and paper profiles are built by Talvane's own profile generator from the measurement "
             "folders of its data tree: the manufacturers' published data-sheet curves of each stock, as "
             "digitised in the spectral_film_lut repository, and the ISO 5-3 Status A and Status M "
             "densitometer responses.");
    ctl.note("Profile sources: data/SOURCES.md");
    ctl.note("Talvane is free software under the MIT licence; its licence file (Licence below) also holds "
             "the notices of the measurement data, icons and fonts it carries. Exported pictures carry an sRGB "
             "display profile that Talvane builds itself.");
    ctl.note("Capture sharpening follows the capture sharpening of RawTherapee by Ingo Weyrich.");
  }
  static constexpr std::array<controls::ButtonDef, 2> kButtons{{
      {{kProfileSourcesAction, 0}, "info", "Profile sources"},
      {{kLicenceAction, 0}, "scroll", "Licence"},
  }};
  ctl.buttons(kButtons);
  return false;
}

// Modules, Debug and About: pages that bind nothing. Their value is null, and only a
// patch that leaves it null applies.
class PageModule final : public Module {
 public:
  // The body may be null for a page with nothing to draw here. The expected text is kept as a
  // view, so the caller has to pass something that lasts as long as the module, such as a string
  // literal.
  explicit PageModule(std::string_view expected, bool (*body)(Ctl&) = nullptr) : expected_(expected), body_(body) {}
  bool ui(Ctl& ctl) override { return body_ ? body_(ctl) : false; }
  void reset() override {}
  bool is_modified() const override { return false; }
  Result<json::Value> to_json() const override { return json::Value(); }
  Status apply_json(const json::Value& patch) override {
    const json::Value merged = merge_json(json::Value(), patch);
    const json::Tokens tokens = json::Tokens::of_value(merged);
    json::Cursor c(tokens);
    // Null is a single token, so looking at the first one settles the matter. Any other value is
    // refused with an error that names the expected type, and nothing is written in either case.
    if (c.peek().kind == json::TokenKind::null) return {};
    return fail(json::detail::invalid_type(c, c.peek(), expected_));
  }

 private:
  std::string_view expected_;  // "unit struct ModuleList" and the like
  bool (*body_)(Ctl&);
};

using InputModule = RecordModule<settings::InputParams, input_body>;
using CropModule = RecordModule<settings::CropRatioParams, crop_body>;
using DenoiseModule = RecordModule<settings::ChromaDenoiseParams, denoise_body>;
using CaptureSharpenModule = RecordModule<settings::CaptureSharpenParams, capture_sharpen_body>;
using ExposureModule = RecordModule<ExposureSettings, exposure_body>;
using HdrModule = RecordModule<HdrSettings, hdr_body>;
using InterfaceModule = RecordModule<settings::ViewingParams, interface_body>;

// RecordModule calls its body with the defaults as a third argument, which lut_export_body has no
// use for. This adapter drops it; reset and comparison still use the defaults held by the module.
bool lut_export_module_body(Ctl& ctl, settings::LutExportParams& p, const settings::LutExportParams&) {
  return lut_export_body(ctl, p);
}
using LutExportModule = RecordModule<settings::LutExportParams, lut_export_module_body>;

}  // namespace

// Builds the module for the id on the stack and calls f with it once. The object is gone when the
// call returns, so f must not keep a reference to it. Edits last because the modules write into
// the records of the context.
void bind_app_module(ModuleId id, ModuleContext& ctx, ModuleCallback f) {
  AppParams& p = ctx.params;
  switch (id) {
    case ModuleId::input: {
      InputModule m(p.input, settings::InputParams{});
      return f(m);
    }
    case ModuleId::crop: {
      // The crop record sits in the context itself and not in AppParams like most records here.
      CropModule m(ctx.crop, settings::CropRatioParams{});
      return f(m);
    }
    case ModuleId::denoise: {
      DenoiseModule m(p.denoise, settings::ChromaDenoiseParams{});
      return f(m);
    }
    case ModuleId::capture_sharpen: {
      CaptureSharpenModule m(p.capture_sharpen, settings::CaptureSharpenParams{});
      return f(m);
    }
    case ModuleId::export_: {
      // Two records go in, because the overwrite flag lives with the behaviour settings.
      ExportModule m(p.export_params, p.behaviour);
      return f(m);
    }
    case ModuleId::lut_export: {
      LutExportModule m(p.lut_export, settings::LutExportParams{});
      return f(m);
    }
    case ModuleId::exposure: {
      // The record type picks the stage's settings out of ctx.stages. The result binds to the
      // module's reference, so edits land in the stage's own record.
      ExposureModule m(
          stage_record<ExposureSettings>(ctx.stages),
          ExposureSettings{});
      return f(m);
    }
    case ModuleId::white_balance: {
      // The reference comes from the context, so what counts as unmodified depends on the picture
      // and not on WhiteBalanceParams' own defaults.
      WhiteBalanceModule m(p.white_balance, ctx.white_balance_reference);
      return f(m);
    }
    case ModuleId::hdr: {
      HdrModule m(stage_record<HdrSettings>(ctx.stages),
                  HdrSettings{});
      return f(m);
    }
    case ModuleId::interface: {
      InterfaceModule m(p.viewing, settings::ViewingParams{});
      return f(m);
    }
    case ModuleId::performance: {
      // The order follows the members of PerformanceFields. The two resolutions have the same
      // type, so swapping them would compile and exchange the Clean and Export rows without a
      // message.
      PerformanceModule m(PerformanceFields{p.performance, p.input.resolution_mode, p.export_params.resolution,
                                            p.export_params.precision});
      return f(m);
    }
    case ModuleId::modules: {
      // No body is passed, so ui() draws nothing and reports no change.
      PageModule m("unit struct ModuleList");
      return f(m);
    }
    case ModuleId::debug: {
      PageModule m("unit struct Debug", debug_body);
      return f(m);
    }
    case ModuleId::about: {
      PageModule m("unit struct About", about_body);
      return f(m);
    }
    // An id from another group ends here, and so does a new one without a case. Otherwise the
    // function would return without calling f, and the caller would not learn that nothing was
    // bound.
    default: fatal("the application group binds only its own modules");
  }
}

}  // namespace talvane::sidebar::modules
