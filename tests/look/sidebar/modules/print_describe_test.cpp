// What the print group's bodies describe over the headless defaults, control by control,
// against tables written from the module descriptions.
#include <gtest/gtest.h>

#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "sidebar/controls/control_id.hpp"
#include "sidebar/ctl.hpp"
#include "sidebar/modules/module.hpp"
#include "support/module_checks.hpp"
#include "support/module_fixture.hpp"

namespace talvane::sidebar::modules {
namespace {

using controls::ControlSpec;
using controls::ModuleId;
using controls::SliderSpec;
using controls::SpecKind;
using controls::TrackPaint;
using testing::describe;
using testing::expect_described;
using testing::ExpectedControl;

// The stock row is a StockChoice, so the table gives the name of the default paper instead of the
// option list and selected index that Choice rows carry. Fields a row does not name keep their
// ExpectedControl defaults, which is why a Switch row can leave out its slider.
TEST(PrintDescribe, PaperStock) {
  testing::ModuleFixture fx;
  expect_described(describe(fx, ModuleId::paper_stock).specs, ModuleId::paper_stock,
                   {
                       {.index = 0, .key = "paper_enabled", .kind = SpecKind::Switch, .label = "Print", .state = true},
                       {.index = 1,
                        .key = "paper_stock",
                        .kind = SpecKind::StockChoice,
                        .stock_name = "Kodak Supra Endura"},
                   });
}

// The module's switch is off by default, yet the table lists the four other controls with their
// own defaults, such as contrast at 1.5 and the shadow ramp on. The description therefore must not
// depend on the module being enabled.
TEST(PrintDescribe, NegativeConversion) {
  testing::ModuleFixture fx;
  // Flare's limits are in stored units and factor carries the scale: 0.01 times 1000 is 10, which
  // fits the per mille unit. Changing the factor without the unit, or giving the limits in per
  // mille, would make the row disagree with itself.
  expect_described(
      describe(fx, ModuleId::negative_conversion).specs, ModuleId::negative_conversion,
      {
          {.index = 0,
           .key = "negative_conversion_enabled",
           .kind = SpecKind::Switch,
           .label = "Negative Conversion",
           .state = false},
          {.index = 1,
           .key = "negative_conversion_exposure",
           .kind = SpecKind::Slider,
           .slider = {.label = "Exposure", .short_name = "EV", .decimals = 2, .min = -2.0f, .max = 2.0f},
           .default_value = 0.0f},
          {.index = 2,
           .key = "negative_conversion_contrast",
           .kind = SpecKind::Slider,
           .slider = {.label = "Contrast", .short_name = "Con", .decimals = 2, .min = 0.5f, .max = 2.0f},
           .default_value = 1.5f},
          {.index = 3,
           .key = "negative_conversion_shadow_ramp",
           .kind = SpecKind::Switch,
           .label = "Shadow Ramp",
           .state = true},
          {.index = 4,
           .key = "negative_conversion_flare",
           .kind = SpecKind::Slider,
           .slider = {.label = "Flare",
                      .unit = " ‰",
                      .short_name = "Flr",
                      .decimals = 1,
                      .min = 0.0f,
                      .max = 0.01f,
                      .factor = 1000.0f},
           .default_value = 0.0f},
      });
}

// All seven controls are sliders. Gamma, Fast, Slow and the three channels share the range 0.25 to
// 2 with a default of 1; exhaustion alone runs from 0 to 1 and starts at 0.
TEST(PrintDescribe, PaperDevelopment) {
  testing::ModuleFixture fx;
  // Paper channel tracks run from the complement's hue to the channel's own.
  const auto channel = [](std::uint8_t index, std::string_view key, std::string_view label, float from, float to) {
    // Builds one channel row from what differs between channels: index, key, label and the two
    // hues, each the third value of its colour triple. The hues of a call lie 180 apart, such as
    // 205 and 25 for red, so both ends have to change together.
    return ExpectedControl{.index = index,
                  .key = key,
                  .kind = SpecKind::Slider,
                  .slider = {.label = label,
                             .decimals = 2,
                             .track = TrackPaint::blended({0.78f, 0.10f, from, 0.80f, 0.12f, to}),
                             .min = 0.25f,
                             .max = 2.0f},
                  .default_value = 1.0f};
  };
  expect_described(
      describe(fx, ModuleId::paper_development).specs, ModuleId::paper_development,
      {
          {.index = 0,
           .key = "print_gamma",
           .kind = SpecKind::Slider,
           .slider = {.label = "Gamma", .short_name = "γ", .decimals = 2, .min = 0.25f, .max = 2.0f},
           .default_value = 1.0f},
          {.index = 1,
           .key = "print_exhaustion",
           .kind = SpecKind::Slider,
           .slider = {.label = "Developer exhaustion", .short_name = "Exhaust", .decimals = 2, .min = 0.0f, .max = 1.0f},
           .default_value = 0.0f},
          {.index = 2,
           .key = "print_gamma_fast",
           .kind = SpecKind::Slider,
           .slider = {.label = "Fast", .decimals = 2, .min = 0.25f, .max = 2.0f},
           .default_value = 1.0f},
          {.index = 3,
           .key = "print_gamma_slow",
           .kind = SpecKind::Slider,
           .slider = {.label = "Slow", .decimals = 2, .min = 0.25f, .max = 2.0f},
           .default_value = 1.0f},
          channel(4, "print_gamma_red", "Red", 205.0f, 25.0f),
          channel(5, "print_gamma_green", "Green", 325.0f, 145.0f),
          channel(6, "print_gamma_blue", "Blue", 85.0f, 265.0f),
      });
}

// An index names the control inside its module and need not match its place in the list: Contrast
// comes first with index 4, Black second with index 0. Reordering rows must keep each index with
// its key.
TEST(PrintDescribe, Scanner) {
  testing::ModuleFixture fx;
  // The slider is taken by value and moved into the row, so a call can write it as a braced
  // literal holding just the fields that differ from SliderSpec's defaults.
  const auto plain = [](std::uint8_t index, std::string_view key, SliderSpec spec, float def) {
    return ExpectedControl{.index = index, .key = key, .kind = SpecKind::Slider, .slider = std::move(spec), .default_value = def};
  };
  const auto sw = [](std::uint8_t index, std::string_view key, std::string_view label, bool state) {
    return ExpectedControl{.index = index, .key = key, .kind = SpecKind::Switch, .label = label, .state = state};
  };
  // In Choice rows selected counts from zero into options, so 1 expects "36³" for the LUT
  // resolution and "Tetrahedral" for the interpolation. The signed readout goes with the two EV
  // sliders, whose ranges cross zero.
  expect_described(
      describe(fx, ModuleId::scanner).specs, ModuleId::scanner,
      {
          plain(4, "tone_contrast",
                {.origin = 1.0f, .step = 0.01f, .label = "Contrast", .decimals = 2, .min = 0.25f, .max = 2.0f}, 1.0f),
          sw(0, "correct_print_black", "Black", false),
          plain(8, "print_black_level", {.label = "Black", .decimals = 3, .min = 0.0f, .max = 0.2f}, 0.01f),
          // Advanced.
          plain(1, "slide_exposure",
                {.step = 0.05f,
                 .label = "Exposure",
                 .unit = " EV",
                 .decimals = 2,
                 .min = -2.0f,
                 .max = 3.0f,
                 .signed_readout = true},
                0.0f),
          sw(7, "tone_curve", "Show curve", true),
          plain(6, "tone_toe", {.step = 0.05f, .label = "Toe", .decimals = 2, .min = 1.0f, .max = 6.0f}, 1.0f),
          plain(5, "tone_shoulder", {.step = 0.05f, .label = "Shoulder", .decimals = 2, .min = 1.0f, .max = 6.0f},
                1.0f),
          plain(2, "tone_pivot_source",
                {.step = 0.01f, .label = "Pivot source", .decimals = 2, .min = 0.05f, .max = 0.8f}, 0.46f),
          plain(3, "tone_pivot_offset",
                {.step = 0.05f,
                 .label = "Pivot offset",
                 .unit = " EV",
                 .decimals = 2,
                 .min = -1.5f,
                 .max = 1.5f,
                 .signed_readout = true},
                0.0f),
          sw(9, "correct_print_white", "White", false),
          plain(10, "print_white_level", {.label = "White", .decimals = 3, .min = 0.8f, .max = 1.0f}, 0.98f),
          sw(11, "gamut_compression", "Gamut compress", true),
          {.index = 12,
           .key = "gamut_space",
           .kind = SpecKind::Choice,
           .label = "Gamut compress",
           .options = {"OkLab", "CAM16"},
           .selected = 0},
          sw(13, "gamut_highlight_roll_off", "Highlight roll-off", false),
          sw(14, "scanner_lut", "LUT approximation", true),
          {.index = 15,
           .key = "scanner_lut_resolution",
           .kind = SpecKind::Choice,
           .label = "LUT resolution",
           .options = {"16³", "36³", "64³", "121³"},
           .selected = 1},
          {.index = 16,
           .key = "scanner_lut_interpolation",
           .kind = SpecKind::Choice,
           .label = "Interpolation",
           .options = {"Trilinear", "Tetrahedral"},
           .selected = 1},
      });
}

// The radius default of 0.0375 has more digits than the slider's two decimals show, so the table
// must hold the stored value and not the rounded reading.
TEST(PrintDescribe, Sharpen) {
  testing::ModuleFixture fx;
  expect_described(
      describe(fx, ModuleId::sharpen).specs, ModuleId::sharpen,
      {
          {.index = 0, .key = "sharpen_enabled", .kind = SpecKind::Switch, .label = "Sharpen", .state = false},
          {.index = 1,
           .key = "sharpen_amount",
           .kind = SpecKind::Slider,
           .slider = {.label = "Amount", .short_name = "Amt", .decimals = 2, .min = 0.0f, .max = 1.0f},
           .default_value = 0.7f},
          {.index = 2,
           .key = "sharpen_radius",
           .kind = SpecKind::Slider,
           .slider = {.label = "Radius", .unit = "%", .short_name = "R", .decimals = 2, .min = 0.01f, .max = 0.1f},
           .default_value = 0.0375f},
          {.index = 3,
           .key = "sharpen_luma_mix",
           .kind = SpecKind::Slider,
           .slider = {.label = "Chroma / Luma", .decimals = 2, .min = 0.0f, .max = 1.0f},
           .default_value = 1.0f},
      });
}

// Every control of the key table is described exactly once, and its key leads back to it.
TEST(PrintDescribe, DescribesEveryKeyOnce) {
  for (ModuleId kind : {ModuleId::paper_stock, ModuleId::negative_conversion, ModuleId::paper_development,
                          ModuleId::scanner, ModuleId::sharpen}) {
    testing::ModuleFixture fx;
    // A multiset keeps duplicates: an index described twice has count 2, where a plain set would
    // hide it.
    std::multiset<std::uint8_t> indices;
    for (const ControlSpec& s : describe(fx, kind).specs) {
      // The multiset stores bare indices, so the owner is checked here. Otherwise another module's
      // control with the same index could stand in for a missing one.
      EXPECT_EQ(s.id.module_id(), kind);
      // Comparing the lookup's result directly with the id makes an unknown key a failed
      // expectation rather than a bad dereference.
      EXPECT_EQ(controls::control_from_key(s.id.key()), s.id) << s.id.key();
      indices.insert(s.id.index);
    }
    // From here on a failure also prints the module's number, since the counts alone do not tell
    // which module they belong to.
    SCOPED_TRACE(static_cast<int>(kind));
    // The size check and the loop need each other. With five controls, indices 0, 1, 1, 3, 4 pass
    // the size check but fail the loop, at 1 with count 2 and at 2 with count 0; indices 0 to 4
    // plus a 7 would pass the loop but fail here.
    ASSERT_EQ(indices.size(), controls::control_count(kind));
    for (std::uint8_t i = 0; i < controls::control_count(kind); ++i) EXPECT_EQ(indices.count(i), 1u) << int(i);
  }
}

}  // namespace
}  // namespace talvane::sidebar::modules
