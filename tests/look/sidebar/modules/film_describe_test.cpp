// What the film group's bodies describe over the headless defaults, control by control,
// against tables written from the module descriptions.
#include <gtest/gtest.h>

#include <array>
#include <initializer_list>
#include <set>
#include <string_view>
#include <vector>

#include "film_simulation/stages/colorize_stage.hpp"
#include "sidebar/controls/control_id.hpp"
#include "sidebar/ctl.hpp"
#include "sidebar/modules/module.hpp"
#include "sidebar/theme/tokens.hpp"
#include "support/module_checks.hpp"
#include "support/module_fixture.hpp"

namespace talvane::sidebar::modules {
namespace {

using controls::ControlSpec;
using controls::ModuleId;
using controls::SliderScale;
using controls::SliderSpec;
using controls::SpecKind;
using controls::TrackPaint;
using controls::TrackPaintKind;
using testing::Described;
using testing::describe;
using testing::expect_described;
using testing::ExpectedControl;

// The enlarger's filter tracks differ in hue alone, so the rest of the record is fixed here. The
// expected hues hold while the design tokens are in force, because the module reads its hues from
// there.
constexpr TrackPaint filter_ramp(float hue) { return TrackPaint{TrackPaintKind::ColourRamp, 2, hue, {}}; }

// The eleven diffusion-filter records of a host, main part (on/off, strength, family)
// and advanced part (the rest), keys spelled out by the caller.
std::vector<ExpectedControl> diffusion_main(std::uint8_t first, std::string_view enabled, std::string_view strength,
                                   std::string_view family) {
  // The three indices follow on from first: the optical module passes 17 and gets 17, 18 and 19,
  // the enlarger passes 9 and gets 9, 10 and 11. The casts are needed because adding to a
  // std::uint8_t yields an int, which braces refuse to narrow. Strength is on a log scale, so its
  // range has to start above zero.
  return {
      {.index = first, .key = enabled, .kind = SpecKind::Switch, .label = "Diff", .state = false},
      {.index = static_cast<std::uint8_t>(first + 1),
       .key = strength,
       .kind = SpecKind::Slider,
       .slider = {.scale = SliderScale::log(), .label = "Diffusion", .short_name = "Diff", .decimals = 3,
                  .min = 0.125f, .max = 2.0f},
       .default_value = 0.5f},
      {.index = static_cast<std::uint8_t>(first + 2),
       .key = family,
       .kind = SpecKind::Choice,
       .label = "Filter",
       .options = {"Glimmer", "BPM", "Mist", "Bloom"},
       .selected = 1},
  };
}

// Keys: size, warmth, core, core size, halo, halo size, bloom, bloom size.
std::vector<ExpectedControl> diffusion_rows(std::uint8_t first, const std::array<std::string_view, 8>& keys) {
  // Offsets 3 to 10 continue where diffusion_main stops, so both helpers must be given the same
  // first. With 17 these rows take 20 to 27, with 9 they take 12 to 19.
  const auto at = [&](int offset) { return static_cast<std::uint8_t>(first + offset); };
  // The common part of the Core, Halo and Bloom sliders; the label is filled in per row below.
  const SliderSpec strength_of = {.decimals = 2, .min = 0.0f, .max = 4.0f};
  // For the size rows of the core, halo and bloom, which start at 0.1. The overall Size row has
  // the same label but starts at 0, so it is written out separately.
  const SliderSpec size = {.label = "Size", .decimals = 2, .min = 0.1f, .max = 4.0f};
  auto strength = [&](std::string_view label) {
    // Works on a copy, so the label set for one row does not carry over to the next.
    SliderSpec s = strength_of;
    s.label = label;
    return s;
  };
  // After size and warmth, the keys alternate between a strength and its size. The position in
  // keys is the offset less 3: keys[4], the halo strength, is at offset 7. Two keys passed in the
  // wrong order would be paired with the wrong slider.
  return {
      {.index = at(3), .key = keys[0], .kind = SpecKind::Slider,
       .slider = {.label = "Size", .decimals = 2, .min = 0.0f, .max = 4.0f}, .default_value = 1.0f},
      {.index = at(4), .key = keys[1], .kind = SpecKind::Slider,
       .slider = {.label = "Halo warmth", .short_name = "Warm", .decimals = 2, .min = -1.5f, .max = 1.5f,
                  .signed_readout = true},
       .default_value = 0.0f},
      {.index = at(5), .key = keys[2], .kind = SpecKind::Slider, .slider = strength("Core"),
       .default_value = 1.0f},
      {.index = at(6), .key = keys[3], .kind = SpecKind::Slider, .slider = size,
       .default_value = 1.0f},
      {.index = at(7), .key = keys[4], .kind = SpecKind::Slider, .slider = strength("Halo"),
       .default_value = 1.0f},
      {.index = at(8), .key = keys[5], .kind = SpecKind::Slider, .slider = size,
       .default_value = 1.0f},
      {.index = at(9), .key = keys[6], .kind = SpecKind::Slider, .slider = strength("Bloom"),
       .default_value = 1.0f},
      {.index = at(10), .key = keys[7], .kind = SpecKind::Slider, .slider = size,
       .default_value = 1.0f},
  };
}

std::vector<ExpectedControl> concat(std::initializer_list<std::vector<ExpectedControl>> parts) {
  // Joins the parts in the order given, which is the order of the rows and not of the indices: a
  // host's diffusion rows come in two parts with other rows between them. Elements are copied
  // because an initializer_list gives const access.
  std::vector<ExpectedControl> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(FilmDescribe, FilmStock) {
  testing::ModuleFixture fx;
  // The stock row is checked by the display name of the stored stock. The parameters hold an
  // identifier instead, such as kodak_portra_160 in the apply tests.
  expect_described(describe(fx, ModuleId::film_stock).specs, ModuleId::film_stock,
                   {{.index = 0, .key = "film_stock", .kind = SpecKind::StockChoice, .stock_name = "Kodak Gold 200"}});
}

TEST(FilmDescribe, Spectral) {
  testing::ModuleFixture fx;
  // Selected positions count from 0, so 2 means 64³ here, whereas the enlarger's table starts at
  // 1, 36³. Gamut compression is described as a switch even though the setting behind it is an
  // enumeration. Members not named in a record keep the defaults of ExpectedControl.
  expect_described(describe(fx, ModuleId::spectral).specs, ModuleId::spectral,
                   {
                       {.index = 0, .key = "spectral_lut", .kind = SpecKind::Switch, .label = "LUT approximation",
                        .state = true},
                       {.index = 1, .key = "spectral_scene_light", .kind = SpecKind::Switch, .label = "Scene light"},
                       {.index = 2, .key = "spectral_lut_resolution", .kind = SpecKind::Choice,
                        .label = "LUT resolution", .options = {"16³", "36³", "64³", "121³"}, .selected = 2},
                       {.index = 3, .key = "spectral_lut_interpolation", .kind = SpecKind::Choice,
                        .label = "Interpolation", .options = {"Trilinear", "Tetrahedral"}, .selected = 1},
                       {.index = 4, .key = "spectral_gamut_compression", .kind = SpecKind::Switch,
                        .label = "Gamut compress input", .state = true},
                       {.index = 5, .key = "spectral_adaptation_surface", .kind = SpecKind::Switch,
                        .label = "Log-exposure surface", .state = true},
                   });
}

TEST(FilmDescribe, Optical) {
  testing::ModuleFixture fx;
  // Shared by scatter_scale and halation_scale. It reaches 8, while the diffusion filter's Size
  // rows, with the same label, end at 4.
  const SliderSpec size{.label = "Size", .decimals = 2, .min = 0.0f, .max = 8.0f};
  // A switch and the slider it belongs to are two records with neighbouring indices, 0 and 1 for
  // blur, 2 and 3 for halation, and the switch comes first. Halation is on a log scale and so
  // starts at 0.05, where lens blur can start at 0.
  const auto main_rows = std::vector<ExpectedControl>{
      {.index = 0, .key = "lens_blur_enabled", .kind = SpecKind::Switch, .label = "Blur"},
      {.index = 1, .key = "lens_blur", .kind = SpecKind::Slider,
       .slider = {.label = "Lens blur", .unit = " µm", .short_name = "Blur", .decimals = 1, .min = 0.0f, .max = 30.0f},
       .default_value = 5.0f},
      {.index = 2, .key = "halation_enabled", .kind = SpecKind::Switch, .label = "Halo"},
      {.index = 3, .key = "halation", .kind = SpecKind::Slider,
       .slider = {.scale = SliderScale::log(), .label = "Halation", .short_name = "Halo", .decimals = 2,
                  .min = 0.05f, .max = 20.0f},
       .default_value = 1.0f},
      {.index = 4, .key = "scatter_amount", .kind = SpecKind::Slider,
       .slider = {.label = "Scatter", .short_name = "Scat", .min = 0.0f, .max = 1.0f, .percent = true},
       .default_value = 1.0f},
      {.index = 5, .key = "boost_ev", .kind = SpecKind::Slider,
       .slider = {.label = "Highlight boost", .unit = " EV", .short_name = "Boost", .decimals = 1, .min = 0.0f,
                  .max = 12.0f},
       .default_value = 0.0f},
  };
  // Indices 6 to 16, which run on from the main rows although the diffusion switch, strength and
  // family are described in between. The three triples are checked for identity and kind, with no
  // slider to compare. Bounces moves in whole steps from 1 to 6; an applied value is not held to
  // that range.
  const auto advanced_head = std::vector<ExpectedControl>{
      {.index = 6, .key = "boost_range", .kind = SpecKind::Slider,
       .slider = {.label = "Range", .decimals = 2, .min = 0.0f, .max = 1.0f}, .default_value = 0.3f},
      {.index = 7, .key = "protect_ev", .kind = SpecKind::Slider,
       .slider = {.label = "Protect", .unit = " EV", .decimals = 1, .min = 0.0f, .max = 8.0f}, .default_value = 4.0f},
      {.index = 8, .key = "boost_ceiling", .kind = SpecKind::Slider,
       .slider = {.label = "Reach", .unit = " EV", .decimals = 1, .min = 1.0f, .max = 14.0f}, .default_value = 8.0f},
      {.index = 9, .key = "scatter_scale", .kind = SpecKind::Slider, .slider = size, .default_value = 1.0f},
      {.index = 10, .key = "scatter_core", .kind = SpecKind::Triple},
      {.index = 11, .key = "scatter_tail", .kind = SpecKind::Triple},
      {.index = 12, .key = "scatter_tail_weight", .kind = SpecKind::Triple},
      {.index = 13, .key = "halation_scale", .kind = SpecKind::Slider, .slider = size, .default_value = 1.0f},
      {.index = 14, .key = "halation_bounces", .kind = SpecKind::Slider,
       .slider = {.step = 1.0f, .label = "Bounces", .decimals = 0, .min = 1.0f, .max = 6.0f}, .default_value = 3.0f},
      {.index = 15, .key = "halation_decay", .kind = SpecKind::Slider,
       .slider = {.label = "Bounce decay", .decimals = 2, .min = 0.0f, .max = 1.0f}, .default_value = 0.5f},
      {.index = 16, .key = "halation_renormalize", .kind = SpecKind::Switch, .label = "Renormalize", .state = true},
  };
  // The diffusion filter takes eleven indices from 17, up to 27, so these rows resume at 28.
  const auto advanced_tail = std::vector<ExpectedControl>{
      {.index = 28, .key = "film_format", .kind = SpecKind::Slider,
       .slider = {.step = 1.0f, .label = "Format", .unit = " mm", .decimals = 0, .min = 8.0f, .max = 100.0f},
       .default_value = 36.0f},
      {.index = 29, .key = "fast_optical", .kind = SpecKind::Switch, .label = "Fast optical (decimated)",
       .state = true},
  };
  // Both diffusion helpers get 17, since they number one block of eleven. In row order the indices
  // run 0 to 5, 17 to 19, 6 to 16, 20 to 27, then 28 and 29: thirty records without a gap. A
  // control added before the block would shift 17 and the tail's indices together.
  expect_described(describe(fx, ModuleId::optical).specs, ModuleId::optical,
                   concat({main_rows, diffusion_main(17, "diffusion_enabled", "diffusion", "diffusion_family"),
                           advanced_head, diffusion_rows(17, {"diffusion_size", "diffusion_warmth", "diffusion_core",
                                              "diffusion_core_size", "diffusion_halo", "diffusion_halo_size",
                                              "diffusion_bloom", "diffusion_bloom_size"}), advanced_tail}));
}

TEST(FilmDescribe, FilmDensity) {
  testing::ModuleFixture fx;
  // The ratio and saturation sliders of a channel have the same label and hue, so red is tinted
  // 195 in both. They differ in range: 0 to 2 for a ratio, 0.1 to 4 for a saturation.
  const auto ratio = [](std::string_view label, float hue) {
    return SliderSpec{.label = label, .decimals = 2, .track = TrackPaint::tinted(hue), .min = 0.0f, .max = 2.0f};
  };
  const auto saturation = [](std::string_view label, float hue) {
    return SliderSpec{.label = label, .decimals = 2, .track = TrackPaint::tinted(hue), .min = 0.1f, .max = 4.0f};
  };
  // Common base of the five gamma rows below the overall one. The empty label is replaced by the
  // two helpers that follow.
  const SliderSpec gamma{.label = "", .decimals = 2, .min = 0.25f, .max = 2.0f};
  // For the red, green and blue rows, whose tracks blend between two colours. The six numbers are
  // passed on unchanged, and the third and sixth, the hues, lie 180 apart, as in 25 and 205.
  const auto channel_gamma = [&](std::string_view label, std::array<float, 6> lch) {
    SliderSpec s = gamma;
    s.label = label;
    s.track = TrackPaint::blended(lch);
    return s;
  };
  // For Fast and Slow, which belong to no colour channel and keep the track a SliderSpec starts
  // with.
  const auto plain_gamma = [&](std::string_view label) {
    SliderSpec s = gamma;
    s.label = label;
    return s;
  };
  // Here the rows run in index order, 0 to 19. Records 14 to 19 are the shared chemistry rows,
  // which the chemistry rows test also lists for this module, so a change to their ranges, labels
  // or tracks has to be made in both tables. The overall film_gamma, index 2, is the module's own
  // row and has the short name γ.
  expect_described(
      describe(fx, ModuleId::film_density).specs, ModuleId::film_density,
      {
          {.index = 0, .key = "dir_enabled", .kind = SpecKind::Switch, .label = "DIR", .state = true},
          {.index = 1, .key = "dir_amount", .kind = SpecKind::Slider,
           .slider = {.label = "DIR", .decimals = 2, .min = 0.0f, .max = 2.0f}, .default_value = 1.0f},
          {.index = 2, .key = "film_gamma", .kind = SpecKind::Slider,
           .slider = {.label = "Gamma", .short_name = "γ", .decimals = 2, .min = 0.25f, .max = 2.0f},
           .default_value = 1.0f},
          {.index = 3, .key = "dir_samelayer", .kind = SpecKind::Slider,
           .slider = {.label = "Same layer", .short_name = "Same", .decimals = 2, .min = 0.0f, .max = 2.0f},
           .default_value = 1.0f},
          {.index = 4, .key = "dir_interlayer", .kind = SpecKind::Slider,
           .slider = {.label = "Interlayer", .short_name = "Inter", .decimals = 2, .min = 0.0f, .max = 2.0f},
           .default_value = 1.0f},
          {.index = 5, .key = "dir_ratio_red", .kind = SpecKind::Slider, .slider = ratio("Red", 195.0f),
           .default_value = 1.0f},
          {.index = 6, .key = "dir_ratio_green", .kind = SpecKind::Slider, .slider = ratio("Green", 330.0f),
           .default_value = 1.0f},
          {.index = 7, .key = "dir_ratio_blue", .kind = SpecKind::Slider, .slider = ratio("Blue", 95.0f),
           .default_value = 1.0f},
          {.index = 8, .key = "dir_saturation_red", .kind = SpecKind::Slider, .slider = saturation("Red", 195.0f),
           .default_value = 1.0f},
          {.index = 9, .key = "dir_saturation_green", .kind = SpecKind::Slider, .slider = saturation("Green", 330.0f),
           .default_value = 1.0f},
          {.index = 10, .key = "dir_saturation_blue", .kind = SpecKind::Slider, .slider = saturation("Blue", 95.0f),
           .default_value = 1.0f},
          {.index = 11, .key = "dir_diffusion", .kind = SpecKind::Slider,
           .slider = {.step = 1.0f, .label = "Core", .unit = " µm", .decimals = 0, .min = 0.0f, .max = 50.0f},
           .default_value = 20.0f},
          {.index = 12, .key = "dir_diffusion_tail", .kind = SpecKind::Slider,
           .slider = {.step = 5.0f, .label = "Tail", .unit = " µm", .decimals = 0, .min = 0.0f, .max = 500.0f},
           .default_value = 200.0f},
          {.index = 13, .key = "dir_diffusion_tail_weight", .kind = SpecKind::Slider,
           .slider = {.label = "Tail weight", .short_name = "Tail wt", .decimals = 3, .min = 0.0f, .max = 0.5f},
           .default_value = 0.03f},
          {.index = 14, .key = "film_exhaustion", .kind = SpecKind::Slider,
           .slider = {.label = "Developer exhaustion", .short_name = "Exhaust", .decimals = 2, .min = 0.0f,
                      .max = 1.0f},
           .default_value = 0.0f},
          {.index = 15, .key = "film_gamma_fast", .kind = SpecKind::Slider, .slider = plain_gamma("Fast"),
           .default_value = 1.0f},
          {.index = 16, .key = "film_gamma_slow", .kind = SpecKind::Slider, .slider = plain_gamma("Slow"),
           .default_value = 1.0f},
          {.index = 17, .key = "film_gamma_red", .kind = SpecKind::Slider,
           .slider = channel_gamma("Red", {0.79f, 0.10f, 25.0f, 0.79f, 0.09f, 205.0f}), .default_value = 1.0f},
          {.index = 18, .key = "film_gamma_green", .kind = SpecKind::Slider,
           .slider = channel_gamma("Green", {0.79f, 0.10f, 145.0f, 0.79f, 0.09f, 325.0f}), .default_value = 1.0f},
          {.index = 19, .key = "film_gamma_blue", .kind = SpecKind::Slider,
           .slider = channel_gamma("Blue", {0.79f, 0.10f, 265.0f, 0.79f, 0.09f, 85.0f}), .default_value = 1.0f},
      });
}

TEST(FilmDescribe, Grain) {
  testing::ModuleFixture fx;
  // The last three rows run backwards by index, 9, 8, 7: luma, texture, statistics. An index is a
  // control's identity, not its place in the panel. Two rows are labelled Sharpen, the
  // grain_acutance slider and the grain_texture choice, so the key is what tells them apart.
  // Amount is logarithmic and starts at 0.01 instead of 0.
  expect_described(
      describe(fx, ModuleId::grain).specs, ModuleId::grain,
      {
          {.index = 0, .key = "grain_enabled", .kind = SpecKind::Switch, .label = "Grain", .state = false},
          {.index = 1, .key = "grain_amount", .kind = SpecKind::Slider,
           .slider = {.scale = SliderScale::log(), .label = "Amount", .short_name = "Amt", .decimals = 2,
                      .track = TrackPaint::grain_texture(), .min = 0.01f, .max = 8.0f},
           .default_value = 1.0f},
          {.index = 2, .key = "grain_mix", .kind = SpecKind::Slider,
           .slider = {.label = "Mix", .min = 0.0f, .max = 1.0f, .percent = true}, .default_value = 1.0f},
          {.index = 3, .key = "grain_blur", .kind = SpecKind::Slider,
           .slider = {.label = "Blur", .unit = " µm", .decimals = 1, .min = 0.0f, .max = 20.0f},
           .default_value = 5.34f},
          {.index = 4, .key = "grain_acutance", .kind = SpecKind::Slider,
           .slider = {.label = "Sharpen", .decimals = 2, .min = 0.0f, .max = 3.0f}, .default_value = 1.5f},
          {.index = 5, .key = "grain_acutance_size", .kind = SpecKind::Slider,
           .slider = {.label = "Radius", .unit = " µm", .decimals = 1, .min = 0.5f, .max = 20.0f},
           .default_value = 4.2f},
          {.index = 6, .key = "grain_particle_size", .kind = SpecKind::Slider,
           .slider = {.step = 1.0f, .label = "Particle", .decimals = 0, .min = 0.0f, .max = 64.0f},
           .default_value = 16.0f},
          {.index = 9, .key = "grain_luma", .kind = SpecKind::Slider,
           .slider = {.label = "Luma", .min = 0.0f, .max = 1.0f, .percent = true}, .default_value = 0.0f},
          {.index = 8, .key = "grain_texture", .kind = SpecKind::Choice, .label = "Sharpen",
           .options = {"Image+grain", "Grain only"}, .selected = 0},
          {.index = 7, .key = "grain_statistics", .kind = SpecKind::Choice, .label = "Statistics",
           .options = {"Exact", "Fast", "Gauss"}, .selected = 2},
      });
}

TEST(FilmDescribe, Enlarger) {
  testing::ModuleFixture fx;
  // Filter values go either way from zero, so the range is symmetric and the readout shows its
  // sign. The head and the preflash use the same builder and so must agree in range, unit and hue.
  const auto filter = [](std::string_view label, float hue) {
    return SliderSpec{.label = label, .unit = " CC", .decimals = 1, .track = filter_ramp(hue), .min = -20.0f,
                      .max = 20.0f, .signed_readout = true};
  };
  // Exposure and the three filters of the head, indices 0 to 3. The filters name no default, so
  // the one in ExpectedControl stands.
  const auto main_rows = std::vector<ExpectedControl>{
      {.index = 0, .key = "print_exposure", .kind = SpecKind::Slider,
       .slider = {.label = "Exposure", .short_name = "Exp", .decimals = 2, .min = 0.1f, .max = 3.0f},
       .default_value = 1.0f},
      {.index = 1, .key = "dichroic_yellow", .kind = SpecKind::Slider, .slider = filter("Yellow", 95.0f)},
      {.index = 2, .key = "dichroic_magenta", .kind = SpecKind::Slider, .slider = filter("Magenta", 330.0f)},
      {.index = 3, .key = "dichroic_cyan", .kind = SpecKind::Slider, .slider = filter("Cyan", 200.0f)},
  };
  // Indices 4 and 5, yet they are described after the diffusion switch, strength and family, which
  // start at 9.
  const auto switches = std::vector<ExpectedControl>{
      {.index = 4, .key = "print_exposure_normalization", .kind = SpecKind::Switch,
       .label = "Normalize print exposure", .state = true},
      {.index = 5, .key = "print_exposure_compensation", .kind = SpecKind::Switch,
       .label = "Compensate print exposure", .state = true},
  };
  // The preflash has yellow and magenta filters but no cyan. Its exposure repeats the head's label
  // and short name on a much finer range, 0 to 0.05 with three decimals. The indices jump from 8
  // to 20 because 9 to 19 belong to the diffusion filter.
  const auto preflash_and_table = std::vector<ExpectedControl>{
      {.index = 6, .key = "preflash_exposure", .kind = SpecKind::Slider,
       .slider = {.label = "Exposure", .short_name = "Exp", .decimals = 3, .min = 0.0f, .max = 0.05f}},
      {.index = 7, .key = "preflash_yellow", .kind = SpecKind::Slider, .slider = filter("Yellow", 95.0f)},
      {.index = 8, .key = "preflash_magenta", .kind = SpecKind::Slider, .slider = filter("Magenta", 330.0f)},
      {.index = 20, .key = "enlarger_lut", .kind = SpecKind::Switch, .label = "LUT approximation", .state = true},
      {.index = 21, .key = "enlarger_lut_resolution", .kind = SpecKind::Choice, .label = "LUT resolution",
       .options = {"16³", "36³", "64³", "121³"}, .selected = 1},
      {.index = 22, .key = "enlarger_lut_interpolation", .kind = SpecKind::Choice, .label = "Interpolation",
       .options = {"Trilinear", "Tetrahedral"}, .selected = 1},
  };
  // Four head rows, three diffusion rows, two switches, eight more diffusion rows and six at the
  // end make 23 records, indices 0 to 22. Both diffusion helpers are given 9, and the print_ keys
  // keep this filter apart from the optical module's.
  expect_described(
      describe(fx, ModuleId::enlarger).specs, ModuleId::enlarger,
      concat({main_rows, diffusion_main(9, "print_diffusion_enabled", "print_diffusion", "print_diffusion_family"),
              switches, diffusion_rows(9, {"print_diffusion_size", "print_diffusion_warmth", "print_diffusion_core",
                                 "print_diffusion_core_size", "print_diffusion_halo", "print_diffusion_halo_size",
                                 "print_diffusion_bloom", "print_diffusion_bloom_size"}), preflash_and_table}));
}

// The filter tracks take their hues from the live tokens, the preflash's as the head's.
TEST(FilmDescribe, EnlargerFilterHuesFollowTheTokens) {
  testing::ModuleFixture fx;
  // Starts from a copy of the design tokens, so that nothing but the three hues differs. The new
  // values, 60, 300 and 180, are unlike the 95, 330 and 200 expected under the design, so a hue
  // fixed in the module would show.
  theme::Tokens t = theme::Tokens::DESIGN;
  t.metric.enlarger_yellow = 60.0f;
  t.metric.enlarger_magenta = 300.0f;
  t.metric.enlarger_cyan = 180.0f;
  theme::TOKENS.replace(t);
  // Has to run between the two replace calls, as the hues are read while the module is described.
  const Described d = describe(fx, ModuleId::enlarger);
  // Put back before anything is compared. TOKENS is shared by the tests in the process, and the
  // Enlarger test expects the design's hues.
  theme::TOKENS.replace(theme::Tokens::DESIGN);
  std::vector<std::pair<std::uint8_t, float>> hues;
  // Picks out the filter sliders by their track kind, so the other rows need no listing here. A
  // filter that lost its ramp would be missing from the list and fail the comparison.
  for (const ControlSpec& c : d.specs)
    if (c.slider.track.kind == TrackPaintKind::ColourRamp) hues.emplace_back(c.id.index, c.slider.track.hue);
  // Indices 1 to 3 are the head's yellow, magenta and cyan. 7 and 8 are the preflash's yellow and
  // magenta, which must repeat 60 and 300.
  EXPECT_EQ(hues, (std::vector<std::pair<std::uint8_t, float>>{{1, 60.0f}, {2, 300.0f}, {3, 180.0f}, {7, 60.0f},
                                                                  {8, 300.0f}}));
}

TEST(FilmDescribe, SelectiveAndColorizeDescribeTheirSwitchAndBandCount) {
  testing::ModuleFixture fx;
  const Described selective = describe(fx, ModuleId::selective);
  expect_described(selective.specs, ModuleId::selective,
                   {{.index = 0, .key = "selective_enabled", .kind = SpecKind::Switch, .label = "Selective"}});
  // The headless defaults hold no bands. The count is reported beside the specs, not as controls.
  EXPECT_EQ(selective.band_count, 0u);

  // Two bands are added before describing, to show that the count follows the settings.
  fx.stage<film_simulation::stages::ColorizeSettings>().bands.resize(2);
  const Described colorize = describe(fx, ModuleId::colorize);
  // Still a single switch with two bands present: bands raise band_count and add no records to
  // specs.
  expect_described(colorize.specs, ModuleId::colorize,
                   {{.index = 0, .key = "colorize_enabled", .kind = SpecKind::Switch, .label = "Colorize"}});
  EXPECT_EQ(colorize.band_count, 2u);
}

// Every control the key table gives a film module is described exactly once (the
// triples as Triple records), and its key reads back to its identity.
TEST(FilmDescribe, EveryKeyOfTheGroupIsDescribedOnce) {
  testing::ModuleFixture fx;
  // The modules of the film group, named one by one; a module added to the group is not covered
  // until it is listed here.
  for (ModuleId kind : {ModuleId::film_stock, ModuleId::spectral, ModuleId::optical, ModuleId::film_density,
                          ModuleId::grain, ModuleId::enlarger, ModuleId::selective, ModuleId::colorize}) {
    const auto specs = describe(fx, kind).specs;
    // Cast to int so that the failure message shows a number, as a scoped enumeration does not
    // print as one by itself.
    SCOPED_TRACE(static_cast<int>(kind));
    // Stops the whole test on a mismatch, so later modules are not looked at. Going on would make
    // little sense, since the gap check below relies on this count.
    ASSERT_EQ(specs.size(), controls::control_count(kind));
    // Being ordered, the set also gives the highest index, from its last element.
    std::set<std::uint8_t> seen;
    for (const ControlSpec& s : specs) {
      EXPECT_EQ(s.id.module_id(), kind);
      // insert reports false when the index is already there, so a control described twice fails
      // here with its key.
      EXPECT_TRUE(seen.insert(s.id.index).second) << s.id.key();
      // Turns the identity into its key and back. The lookup gives an optional, and an empty one
      // is unequal to any identity, so a key missing from the table fails too.
      EXPECT_EQ(controls::control_from_key(s.id.key()), s.id) << s.id.key();
    }
    // With no index repeated, a highest index one below the count means there are no gaps. Grain
    // has ten records described out of order, with 9 as its highest index, so 9 + 1 equals 10.
    EXPECT_EQ(*seen.rbegin() + 1u, specs.size());
  }
}

}  // namespace
}  // namespace talvane::sidebar::modules
