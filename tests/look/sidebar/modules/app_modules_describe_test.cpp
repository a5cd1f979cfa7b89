// What the application group's bodies describe over the headless defaults, control by
// control, against tables written from the module descriptions.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string_view>
#include <vector>

#include "sidebar/ctl.hpp"
#include "sidebar/modules/module.hpp"
#include "support/module_checks.hpp"
#include "support/module_fixture.hpp"

namespace talvane::sidebar::modules {
namespace {

using controls::ControlId;
using controls::ControlSpec;
using controls::ModuleId;
using controls::SliderScale;
using controls::SliderSpec;
using controls::SpecKind;
using controls::TrackPaint;
using testing::describe;
using testing::expect_described;
using testing::ModuleFixture;

// Checks what each application module describes when nothing has been edited. Most tests build a
// ModuleFixture, run describe for one module and hand the specs to expect_described with a
// hand-written table of keys, kinds, options, ranges and current values. Rows use designated
// initialisers, so a member left out takes its type's default. The option lists at the top are
// shared between tables, and their order matters because selected is a position in them. The last
// two tests look at identities instead: pages give no specs, and each control key turns up once
// and reads back.
const std::vector<std::string_view> GAMUTS{"DWG", "Cinema", "2020", "709"};
// Shared by the still image's gamma and the LUT input gamma. Position 2 is CLog2, the entry that
// the apply test stores as CanonLog2.
const std::vector<std::string_view> INPUT_GAMMAS{"DI", "CLog", "CLog2", "CLog3", "sRGB"};
// Coarsest first, so Full is position 3. The stored enum runs the other way, which is why a
// default of Full is expected as 3 and a default of Half as 2.
const std::vector<std::string_view> RESOLUTIONS{"1/8", "1/4", "1/2", "Full"};
// Full comes first here, the reverse of the resolution list, so a selection of 0 means Full
// precision but 1/8 resolution.
const std::vector<std::string_view> PRECISIONS{"Full", "Half"};

TEST(AppModulesDescribe, Input) {
  ModuleFixture fx;
  // The range is 0.005 either side of 1, or 100 steps of 0.0001. Four decimals are needed for a
  // single step to show in the readout.
  const SliderSpec ca{.step = 0.0001f, .label = "CA Red", .decimals = 4, .min = 0.995f, .max = 1.005f};
  // Red and blue must agree in everything but the label, so blue starts as a copy and a change to
  // the range is made once.
  SliderSpec ca_blue = ca;
  ca_blue.label = "CA Blue";
  // Rows are described whatever their section's condition: the two DCB rows are here although the
  // selected algorithm is Auto. Two rows share the label Highlight Recovery, a switch and a
  // choice, so the key and not the label tells them apart. The highlight mode starts at position
  // 1, Inpaint, and both colour rows start at position 0, DWG and DI.
  expect_described(
      describe(fx, ModuleId::input).specs, ModuleId::input,
      {
          {.key = "view_mode", .kind = SpecKind::Choice, .label = "View", .options = {"RAW", "Graded", "Film"}, .selected = 2},
          {.key = "highlight_recovery", .kind = SpecKind::Switch, .label = "Highlight Recovery", .state = true},
          {.key = "highlight_mode", .kind = SpecKind::Choice, .label = "Highlight Recovery",
           .options = {"Blend", "Inpaint"}, .selected = 1},
          {.key = "half_resolution_decode", .kind = SpecKind::Switch, .label = "Half-resolution decode"},
          {.key = "interpolation", .kind = SpecKind::Choice, .label = "Demosaic quality", .options = {"Draft", "Full"},
           .selected = 0},
          {.key = "demosaic", .kind = SpecKind::ChoiceGrid,
           .options = {"Auto", "RCD", "Linear", "VNG", "PPG", "AHD", "DCB", "DHT", "AAHD"}, .selected = 0},
          {.key = "dcb_iterations", .kind = SpecKind::Slider,
           .slider = SliderSpec{.step = 1.0f, .label = "DCB Iterations", .min = 0.0f, .max = 5.0f}},
          {.key = "dcb_enhance", .kind = SpecKind::Switch, .label = "DCB Color Enhance"},
          {.key = "fbdd_denoise", .kind = SpecKind::Choice, .label = "FBDD Denoise", .options = {"Off", "Light", "Full"},
           .selected = 0},
          {.key = "four_color_rgb", .kind = SpecKind::Switch, .label = "Four-color RGB"},
          {.key = "green_matching", .kind = SpecKind::Switch, .label = "Green Matching"},
          {.key = "wavelet_denoise", .kind = SpecKind::Slider,
           .slider = SliderSpec{.step = 10.0f, .label = "Wavelet Denoise", .min = 0.0f, .max = 1000.0f}},
          {.key = "median_passes", .kind = SpecKind::Slider,
           .slider = SliderSpec{.step = 1.0f, .label = "Median Filter", .min = 0.0f, .max = 5.0f}},
          {.key = "highlight_ceiling", .kind = SpecKind::Slider,
           .slider = SliderSpec{.step = 0.01f, .label = "Highlight Ceiling", .decimals = 2, .min = 0.0f, .max = 1.0f},
           .value = 0.75f, .default_value = 0.75f},
          {.key = "ca_red", .kind = SpecKind::Slider, .slider = ca, .value = 1.0f, .default_value = 1.0f},
          {.key = "ca_blue", .kind = SpecKind::Slider, .slider = ca_blue, .value = 1.0f, .default_value = 1.0f},
          {.key = "still_gamut", .kind = SpecKind::Choice, .label = "Gamut", .options = GAMUTS, .selected = 0},
          {.key = "still_gamma", .kind = SpecKind::Choice, .label = "Gamma", .options = INPUT_GAMMAS, .selected = 0},
      });
}

TEST(AppModulesDescribe, CropDenoiseCaptureSharpen) {
  ModuleFixture fx;
  // Half steps from 1 to 16 need one decimal. The defaults below make a 4 by 3 ratio, and both
  // sides share this slider apart from the label.
  const SliderSpec width{.step = 0.5f, .label = "Width", .decimals = 1, .min = 1.0f, .max = 16.0f};
  SliderSpec height = width;
  height.label = "Height";
  // The custom sides are described although the selected ratio is Free, not Custom. Orientation
  // starts at position 0, Landscape, which matches a ratio_landscape flag that is true.
  expect_described(
      describe(fx, ModuleId::crop).specs, ModuleId::crop,
      {
          {.key = "crop_ratio", .kind = SpecKind::ChoiceGrid,
           .options = {"Free", "1:1", "4:3", "3:2", "16:9", "5:4", "Custom"}, .selected = 0},
          {.key = "crop_orientation", .kind = SpecKind::Choice, .label = "Orientation",
           .options = {"Landscape", "Portrait"}, .selected = 0},
          {.key = "crop_custom_width", .kind = SpecKind::Slider, .slider = width, .value = 4.0f, .default_value = 4.0f},
          {.key = "crop_custom_height", .kind = SpecKind::Slider, .slider = height, .value = 3.0f, .default_value = 3.0f},
      });
  // Strength is stored as a factor from 0 to 2 and marked as a percentage, so its range is written
  // in factors and not as 0 to 200. Radius is the one slider here with a scale of its own and
  // names no step. On a plain logarithmic mapping 32 lies about 44% of the way from 8 to 192,
  // against 13% on a linear one, which leaves more travel for small radii.
  expect_described(
      describe(fx, ModuleId::denoise).specs, ModuleId::denoise,
      {
          {.key = "denoise_enabled", .kind = SpecKind::Switch, .label = "Denoise"},
          {.key = "denoise_strength", .kind = SpecKind::Slider,
           .slider = SliderSpec{.step = 0.05f, .label = "Strength", .min = 0.0f, .max = 2.0f, .percent = true},
           .value = 1.0f, .default_value = 1.0f},
          {.key = "denoise_radius", .kind = SpecKind::Slider,
           .slider = SliderSpec{.scale = SliderScale::log(), .label = "Radius", .unit = " px", .min = 8.0f, .max = 192.0f},
           .value = 32.0f, .default_value = 32.0f},
          {.key = "denoise_threshold", .kind = SpecKind::Slider,
           .slider = SliderSpec{.step = 1.0f, .label = "Threshold", .min = 1.0f, .max = 100.0f},
           .value = 25.0f, .default_value = 25.0f},
      });
  // The automatic switch and the manual slider are separate controls with the same label, Radius.
  // The slider is described with its 0.75 even while the switch is on, so the manual value is kept
  // and not replaced by an automatic one. The contrast row leaves out both value and
  // default_value, so both come from the row type's defaults.
  expect_described(
      describe(fx, ModuleId::capture_sharpen).specs, ModuleId::capture_sharpen,
      {
          {.key = "capture_enabled", .kind = SpecKind::Switch, .label = "Capture Sharpen"},
          {.key = "capture_auto_radius", .kind = SpecKind::Switch, .label = "Radius", .state = true},
          {.key = "capture_radius", .kind = SpecKind::Slider,
           .slider = SliderSpec{.step = 0.05f, .label = "Radius", .unit = " px", .decimals = 2, .min = 0.1f, .max = 2.0f},
           .value = 0.75f, .default_value = 0.75f},
          {.key = "capture_iterations", .kind = SpecKind::Slider,
           .slider = SliderSpec{.step = 1.0f, .label = "Iterations", .min = 1.0f, .max = 100.0f},
           .value = 20.0f, .default_value = 20.0f},
          {.key = "capture_contrast", .kind = SpecKind::Slider,
           .slider = SliderSpec{.step = 1.0f, .label = "Contrast", .min = 0.0f, .max = 100.0f}},
      });
}

// Both modules draw on the shared lists, but the positions differ by row: gamut 0 is DWG on the
// LUT's input side, and gamut 3 is 709 on its output side.
TEST(AppModulesDescribe, ExportAndLut) {
  ModuleFixture fx;
  // Quality is described although the selected format is PNG. The resolution control carries the
  // label Output Resolution here and Export res in the Performance table, with the same key, so a
  // label belongs to the place where the control is shown and not to the control.
  expect_described(
      describe(fx, ModuleId::export_).specs, ModuleId::export_,
      {
          {.key = "export_format", .kind = SpecKind::Choice, .options = {"PNG", "JPEG"}, .selected = 0},
          {.key = "export_quality", .kind = SpecKind::Slider,
           .slider = SliderSpec{.step = 1.0f, .label = "Quality", .unit = "%", .min = 1.0f, .max = 100.0f},
           .value = 95.0f, .default_value = 95.0f},
          {.key = "export_resolution", .kind = SpecKind::Choice, .label = "Output Resolution", .options = RESOLUTIONS,
           .selected = 3},
          {.key = "export_overwrite", .kind = SpecKind::Switch, .label = "Overwrite on export"},
      });
  // The input and output pairs repeat the labels Gamut and Gamma, so again the keys separate them.
  // The output gammas are a list of their own, with 2.4 at position 0 and sRGB at 1. The selected
  // size is position 1, the 33-point table.
  expect_described(
      describe(fx, ModuleId::lut_export).specs, ModuleId::lut_export,
      {
          {.key = "lut_input_gamut", .kind = SpecKind::Choice, .label = "Gamut", .options = GAMUTS, .selected = 0},
          {.key = "lut_input_gamma", .kind = SpecKind::Choice, .label = "Gamma", .options = INPUT_GAMMAS, .selected = 0},
          {.key = "lut_output_gamut", .kind = SpecKind::Choice, .label = "Gamut", .options = GAMUTS, .selected = 3},
          {.key = "lut_output_gamma", .kind = SpecKind::Choice, .label = "Gamma", .options = {"2.4", "sRGB"},
           .selected = 0},
          {.key = "lut_size", .kind = SpecKind::Choice, .label = "Points", .options = {"17", "33", "65"}, .selected = 1},
          {.key = "lut_destination", .kind = SpecKind::Choice, .label = "Folder", .options = {"Resolve", "Beside image"},
           .selected = 0},
      });
}

TEST(AppModulesDescribe, ExposureWhiteBalanceHdr) {
  ModuleFixture fx;
  // The two EV rows share step, unit and signed readout but not their range: input is symmetric at
  // 5 either way, while the film offset runs from -3 to 6. Metering starts at position 1, Center.
  expect_described(
      describe(fx, ModuleId::exposure).specs, ModuleId::exposure,
      {
          {.key = "auto_exposure", .kind = SpecKind::Switch, .label = "Auto exposure", .state = true},
          {.key = "auto_exposure_mode", .kind = SpecKind::Choice, .label = "Metering", .options = {"Median", "Center"},
           .selected = 1},
          {.key = "input_ev", .kind = SpecKind::Slider,
           .slider = SliderSpec{.step = 0.1f, .label = "Input EV", .unit = " EV", .short_name = "EV", .decimals = 1,
                                .min = -5.0f, .max = 5.0f, .signed_readout = true}},
          {.key = "film_ev", .kind = SpecKind::Slider,
           .slider = SliderSpec{.step = 0.1f, .label = "Film Exposure Offset", .unit = " EV", .decimals = 1,
                                .min = -3.0f, .max = 6.0f, .signed_readout = true}},
      });

  // Temperature and tint default to the picture's reference white balance, the
  // multipliers to their own 1.
  fx.ctx.white_balance_reference = {6100.0f, -4.0f, 1.25f, 1.0f, 0.8f};
  // Template for the three multipliers, which differ in label alone. Three decimals and no step
  // are given.
  const SliderSpec red{.label = "Red", .decimals = 3, .min = 0.2f, .max = 3.0f};
  SliderSpec green = red, blue = red;
  green.label = "Green";
  blue.label = "Blue";
  // Value and default differ on purpose in the first two rows, so a body that mixed them up would
  // fail. The slider origins, 5003 and 16, equal the current values and do not move with the
  // reference. Each multiplier's default stays 1, although a reset of the whole module copies the
  // reference's multipliers.
  expect_described(
      describe(fx, ModuleId::white_balance).specs, ModuleId::white_balance,
      {
          {.key = "white_balance_temperature", .kind = SpecKind::Slider,
           .slider = SliderSpec{.origin = 5003.0f, .scale = SliderScale::reciprocal(5003.0f), .label = "Temperature",
                                .unit = " K", .short_name = "", .track = TrackPaint::colour_ramp(0), .min = 1800.0f,
                                .max = 12000.0f},
           .value = 5003.0f, .default_value = 6100.0f},
          {.key = "white_balance_tint", .kind = SpecKind::Slider,
           .slider = SliderSpec{.origin = 16.0f, .step = 1.0f, .label = "Tint", .short_name = "",
                                .track = TrackPaint::colour_ramp(1), .min = -150.0f, .max = 150.0f,
                                .signed_readout = true},
           .value = 16.0f, .default_value = -4.0f},
          {.key = "white_balance_red", .kind = SpecKind::Slider, .slider = red, .value = 1.0f, .default_value = 1.0f},
          {.key = "white_balance_green", .kind = SpecKind::Slider, .slider = green, .value = 1.0f, .default_value = 1.0f},
          {.key = "white_balance_blue", .kind = SpecKind::Slider, .slider = blue, .value = 1.0f, .default_value = 1.0f},
      });

  // Scales is the one slider with a step, because its field holds a whole number; its range of 3
  // to 9 limits the slider, not the field, which accepts values outside it through an apply pass.
  // Saturation starts at the top of its range, so the slider can only lower it. Several rows give
  // a short name that is not a shortened label, such as Clarity for Local contrast, so both have
  // to be checked.
  expect_described(
      describe(fx, ModuleId::hdr).specs, ModuleId::hdr,
      {
          {.key = "hdr_enabled", .kind = SpecKind::Switch, .label = "HDR"},
          {.key = "hdr_mix", .kind = SpecKind::Slider,
           .slider = SliderSpec{.label = "Mix", .min = 0.0f, .max = 1.0f, .percent = true}, .value = 1.0f,
           .default_value = 1.0f},
          {.key = "hdr_shadow_lift", .kind = SpecKind::Slider,
           .slider = SliderSpec{.label = "Shadow lift", .unit = " EV", .short_name = "Lift", .decimals = 1, .min = 0.0f,
                                .max = 4.0f},
           .value = 1.5f, .default_value = 1.5f},
          {.key = "hdr_highlight_recovery", .kind = SpecKind::Slider,
           .slider = SliderSpec{.label = "Highlight recovery", .unit = " EV", .short_name = "Recovery", .decimals = 1,
                                .min = 0.0f, .max = 4.0f},
           .value = 1.5f, .default_value = 1.5f},
          {.key = "hdr_width", .kind = SpecKind::Slider,
           .slider = SliderSpec{.label = "Blend width", .unit = " EV", .short_name = "Width", .decimals = 1,
                                .min = 0.8f, .max = 5.6f},
           .value = 1.9f, .default_value = 1.9f},
          {.key = "hdr_scales", .kind = SpecKind::Slider,
           .slider = SliderSpec{.step = 1.0f, .label = "Scales", .min = 3.0f, .max = 9.0f}, .value = 6.0f,
           .default_value = 6.0f},
          {.key = "hdr_saturation", .kind = SpecKind::Slider,
           .slider = SliderSpec{.label = "Saturation", .short_name = "Sat", .decimals = 2, .min = 0.7f, .max = 1.0f},
           .value = 1.0f, .default_value = 1.0f},
          {.key = "hdr_local_contrast", .kind = SpecKind::Slider,
           .slider = SliderSpec{.label = "Local contrast", .short_name = "Clarity", .decimals = 2, .min = 0.0f,
                                .max = 1.0f},
           .value = 0.35f, .default_value = 0.35f},
      });
}

// Interface rows are compared first, then the Performance table, whose cells gather fields from
// three records. Draft resolution starts at position 2, or 1/2, while clean and export start at 3,
// or Full. For precision, draft and clean start at position 1, Half, and export at 0, Full. The
// cache slider's 7 marks equal the number of unit steps between 1 and 8.
TEST(AppModulesDescribe, InterfaceAndPerformance) {
  ModuleFixture fx;
  // Fade starts at the middle option, Smooth. The border's 3% is described alongside the ISO
  // viewing switch as a separate control. The margin slider ends at 50, which bounds the slider
  // and not what an apply pass may send.
  expect_described(
      describe(fx, ModuleId::interface).specs, ModuleId::interface,
      {
          {.key = "fade", .kind = SpecKind::Choice, .label = "Full image fade-in", .options = {"Instant", "Smooth", "Slow"},
           .selected = 1},
          {.key = "neutral_accent", .kind = SpecKind::Switch, .label = "Neutral accent", .state = true},
          {.key = "nearest_neighbour_zoom", .kind = SpecKind::Switch, .label = "Nearest-neighbour zoom"},
          {.key = "iso_viewing", .kind = SpecKind::Switch, .label = "ISO 12646 viewing"},
          {.key = "iso_border", .kind = SpecKind::Slider,
           .slider = SliderSpec{.step = 0.1f, .label = "Border", .unit = "%", .decimals = 1, .min = 0.0f, .max = 10.0f},
           .value = 3.0f, .default_value = 3.0f},
          {.key = "viewport_margin", .kind = SpecKind::Slider,
           .slider = SliderSpec{.step = 1.0f, .label = "Margin", .unit = " px", .min = 0.0f, .max = 50.0f}},
      });
  // The limits table row by row (resolution cell, then precision cell), then the
  // Advanced rows; the export resolution cell is the Export module's control.
  expect_described(
      describe(fx, ModuleId::performance).specs, ModuleId::performance,
      {
          {.key = "draft_resolution", .kind = SpecKind::Choice, .label = "Draft res", .options = RESOLUTIONS, .selected = 2},
          {.key = "draft_precision", .kind = SpecKind::Choice, .label = "Draft prec", .options = PRECISIONS, .selected = 1},
          {.key = "clean_resolution", .kind = SpecKind::Choice, .label = "Clean res", .options = RESOLUTIONS, .selected = 3},
          {.key = "clean_precision", .kind = SpecKind::Choice, .label = "Clean prec", .options = PRECISIONS, .selected = 1},
          {.key = "export_resolution", .kind = SpecKind::Choice, .label = "Export res", .options = RESOLUTIONS,
           .selected = 3},
          {.key = "export_precision", .kind = SpecKind::Choice, .label = "Export prec", .options = PRECISIONS,
           .selected = 0},
          {.key = "cache_enabled", .kind = SpecKind::Switch, .label = "Cache", .state = true},
          {.key = "cache_entries", .kind = SpecKind::Slider,
           .slider = SliderSpec{.step = 1.0f, .label = "Cache", .unit = " per stage", .min = 1.0f, .max = 8.0f, .marks = 7},
           .value = 4.0f, .default_value = 4.0f},
          {.key = "buffer_pooling", .kind = SpecKind::Switch, .label = "Buffer pooling", .state = true},
          {.key = "gpu", .kind = SpecKind::Switch, .label = "GPU acceleration", .state = true},
          {.key = "frame_meter", .kind = SpecKind::Switch, .label = "Frame meter"},
      });
}

TEST(AppModulesDescribe, PagesDescribeNothing) {
  ModuleFixture fx;
  // An empty result is the whole expectation: the three pages have no controls, and for that
  // reason they are missing from the list of ids in the next test.
  for (ModuleId id : {ModuleId::modules, ModuleId::debug, ModuleId::about}) EXPECT_TRUE(describe(fx, id).specs.empty());
}

// Each module with controls describes every control of its key table exactly once (the
// Performance table also carries the Export module's resolution cell), and every key
// reads back to its identity.
TEST(AppModulesDescribe, EveryKeyOnceAndRoundTrips) {
  ModuleFixture fx;
  // The modules that have controls. A new one has to be added by hand, since nothing here fails
  // when an id is left out.
  const ModuleId ids[] = {ModuleId::input,     ModuleId::crop,         ModuleId::denoise,
                              ModuleId::capture_sharpen, ModuleId::export_,  ModuleId::lut_export,
                              ModuleId::exposure,  ModuleId::white_balance, ModuleId::hdr,
                              ModuleId::interface, ModuleId::performance};
  for (ModuleId id : ids) {
    // Names the module in each failure below, as the loop's checks would otherwise look alike.
    SCOPED_TRACE(module_def(id).title);
    // Counts how often each of the module's own indexes was described. Controls that belong to
    // another module go to foreign instead, because their index is a position in the other
    // module's key table and would be mistaken for one here.
    std::map<std::uint8_t, int> seen;
    std::vector<ControlId> foreign;
    for (const ControlSpec& s : describe(fx, id).specs) {
      if (s.id.module_id() == id) ++seen[s.id.index];
      else foreign.push_back(s.id);
      // The key must lead back to the same module and index. This covers foreign controls too, so
      // export_resolution still resolves to Export when Performance describes it.
      EXPECT_EQ(controls::control_from_key(s.id.key()), s.id);
    }
    // Together with the two checks in the loop below, this proves full coverage: n distinct
    // indexes, all below n, must be exactly 0 to n - 1. For lut_export, six rows have to give the
    // indexes 0 to 5. A missing control makes the sizes differ, and a repeated one shows as a
    // count of 2.
    ASSERT_EQ(seen.size(), controls::control_count(id));
    for (const auto& [index, count] : seen) {
      EXPECT_LT(index, controls::control_count(id));
      EXPECT_EQ(count, 1) << ControlId::of(id, index).key();
    }
    // Performance describes eleven rows, ten of its own and one from elsewhere. The one allowed is
    // index 2 of Export, its resolution control. Comparing whole vectors also catches that cell
    // being described twice.
    if (id == ModuleId::performance)
      EXPECT_EQ(foreign, std::vector<ControlId>{ControlId::of(ModuleId::export_, 2)});
    else
      EXPECT_TRUE(foreign.empty());
  }
}

}  // namespace
}  // namespace talvane::sidebar::modules
