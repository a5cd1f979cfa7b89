// Apply passes, reset, modified marks and JSON of the application group.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "film_simulation/stages/exposure_stage.hpp"
#include "film_simulation/stages/hdr_stage.hpp"
#include "json/value.hpp"
#include "sidebar/ctl.hpp"
#include "sidebar/modules/module.hpp"
#include "support/module_checks.hpp"
#include "support/module_fixture.hpp"

namespace talvane::sidebar::modules {
namespace {

using controls::ApplyEntry;
using controls::ControlSpec;
using controls::Ctl;
using controls::CtlOp;
using controls::OpKind;
using film_simulation::stages::ExposureSettings;
using film_simulation::stages::HdrSettings;
using settings::ResolutionMode;
using testing::Applied;
using testing::apply;
using testing::describe;
using testing::entry;
using testing::ModuleFixture;
using testing::modified;
using testing::reset;

// Drives the application group's modules over a ModuleFixture and checks what each pass leaves
// behind. Keyed entries go through apply, which reports changed, errors, specs and all_discrete;
// the tests then read the parameter records directly, because several rows write a field that
// another module owns. The modified and reset helpers cover the change mark, and with_module
// reaches the JSON calls. Described rows are looked up through spec_of, which returns a pointer
// into the vector it was given, or null when no key matches, so that vector must outlive the
// pointer.
const ControlSpec* spec_of(const std::vector<ControlSpec>& specs, std::string_view key) {
  for (const ControlSpec& s : specs)
    if (s.id.key() == key) return &s;
  return nullptr;
}

// Choice p of the resolution control stores 3 - p; a stored Sixteenth (which no
// position stores) is described with no selection and survives passes that do not set it.
TEST(AppModulesApply, ExportResolutionTableAndSixteenth) {
  // Indexed by the position sent, in the order of the option list: position 0 is 1/8 and position
  // 3 is Full.
  const ResolutionMode by_position[] = {ResolutionMode::Eighth, ResolutionMode::Quarter, ResolutionMode::Half,
                                        ResolutionMode::Full};
  for (std::uint64_t p = 0; p < 4; ++p) {
    // A new fixture per position, started from Sixteenth, gives the field a value that none of the
    // four choices stores, so the comparison below cannot pass on a leftover.
    ModuleFixture fx;
    fx.params.export_params.resolution = ResolutionMode::Sixteenth;
    const Applied a = apply(fx, ModuleId::export_, {entry("export_resolution", CtlOp::of_choice(p))});
    EXPECT_TRUE(a.changed);
    EXPECT_EQ(a.all_discrete, 1);
    EXPECT_EQ(fx.params.export_params.resolution, by_position[p]) << p;
  }

  ModuleFixture fx;
  fx.params.export_params.resolution = ResolutionMode::Sixteenth;
  // The same control appears in two modules, so both descriptions have to cope with a stored value
  // that has no position.
  for (ModuleId id : {ModuleId::export_, ModuleId::performance}) {
    // The vector is held in a local because spec_of returns a pointer into it, which is read after
    // this statement ends.
    const auto specs = describe(fx, id).specs;
    const ControlSpec* s = spec_of(specs, "export_resolution");
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(s->selected.has_value());
  }
  // One pass through each module that shows the resolution row, each aimed at a different row.
  // Writing the control's selection back on every pass would replace Sixteenth here.
  apply(fx, ModuleId::export_, {entry("export_quality", CtlOp::of_num(80.0f))});
  apply(fx, ModuleId::performance, {entry("draft_precision", CtlOp::of_choice(0))});
  EXPECT_EQ(fx.params.export_params.resolution, ResolutionMode::Sixteenth);
  EXPECT_EQ(fx.params.export_params.jpeg_quality, 80);

  // Position 4 is the first one past the end, as the options run from 0 to 3. The refusal has
  // three parts: changed stays false, the error lists the valid positions, and the stored value is
  // left alone.
  const Applied refused = apply(fx, ModuleId::export_, {entry("export_resolution", CtlOp::of_choice(4))});
  EXPECT_FALSE(refused.changed);
  EXPECT_EQ(refused.errors, std::vector<std::string>{"export_resolution has no option 4\noptions: 0 1/8, 1 1/4, 2 1/2, 3 Full"});
  EXPECT_EQ(fx.params.export_params.resolution, ResolutionMode::Sixteenth);
}

TEST(AppModulesApply, ConversionsOfWholeNumberRows) {
  // num is the slider value as sent, and stored is the whole number expected in the field
  // afterwards.
  struct Case {
    std::string_view key;
    float num;
    std::uint64_t stored;
  };
  // Halves round away from zero: 4.5 gives 5 and 2.5 gives 3, where rounding to even would give 4
  // and 2. Clamping follows the field's type, so a quality of 300 becomes 255 although the slider
  // stops at 100, and 1e10 becomes 4294967295 in the u32. A count of 100 is kept as sent, far past
  // the cache slider's 8.
  const Case cases[] = {
      // Rounded, then held to the field's own range (a byte, u32, u64), not the slider's.
      {"export_quality", 99.5f, 100}, {"export_quality", 300.0f, 255}, {"export_quality", -4.0f, 0},
      {"hdr_scales", 4.5f, 5},        {"hdr_scales", 4.49f, 4},        {"hdr_scales", -2.0f, 0},
      {"hdr_scales", 1e10f, std::numeric_limits<std::uint32_t>::max()},
      {"cache_entries", 5.6f, 6},     {"cache_entries", -3.0f, 0},     {"cache_entries", 2.5f, 3},
      {"cache_entries", 100.0f, 100},
  };
  for (const Case& c : cases) {
    ModuleFixture fx;
    const auto id = controls::control_from_key(c.key);
    const ModuleId module = id->module_id();
    const Applied a = apply(fx, module, {entry(c.key, CtlOp::of_num(c.num))});
    EXPECT_TRUE(a.changed) << c.key;
    // A slider value makes the pass report 0 here, where a pass made up of choices reports 1.
    EXPECT_EQ(a.all_discrete, 0) << c.key;
    // Wide enough for the byte, u32 and u64 fields, so one comparison serves all three.
    std::uint64_t got = 0;
    // The last branch takes every key not named before it, so a case with a new key needs its own
    // branch or it would be compared with the cache count.
    if (c.key == "export_quality") got = fx.params.export_params.jpeg_quality;
    else if (c.key == "hdr_scales") got = fx.stage<HdrSettings>().levels;
    else got = fx.params.performance.cache_entries_per_stage;
    EXPECT_EQ(got, c.stored) << c.key << " " << c.num;
  }
}

// The cache row acts on values only, like a switch-with-slider row.
TEST(AppModulesApply, CacheRowTakesValuesOnly) {
  ModuleFixture fx;
  Applied a = apply(fx, ModuleId::performance, {entry("cache_enabled", CtlOp::of_flag(false))});
  EXPECT_TRUE(a.changed);
  EXPECT_FALSE(fx.params.performance.enable_cache);
  // Switching the cache off keeps the count of 4, so switching it on again finds the earlier
  // setting.
  EXPECT_EQ(fx.params.performance.cache_entries_per_stage, 4u);

  // Draw and Spec entries carry no value. In an Apply pass they neither change a field nor collect
  // a spec, and they leave all_discrete at 1.
  a = apply(fx, ModuleId::performance,
            {entry("cache_entries", CtlOp::of(OpKind::Draw)), entry("cache_enabled", CtlOp::of(OpKind::Spec))});
  EXPECT_FALSE(a.changed);
  EXPECT_EQ(a.all_discrete, 1);
  EXPECT_TRUE(a.specs.empty());
}

// A two-state switch stands for a field with five values. On lowers Full to Half but keeps a
// resolution that is already reduced; off returns to Full from whatever was stored.
TEST(AppModulesApply, HalfResolutionDecodeSwitchesAnEnum) {
  struct Case {
    ResolutionMode before;
    bool flag;
    ResolutionMode after;
  };
  const Case cases[] = {
      {ResolutionMode::Full, true, ResolutionMode::Half},
      {ResolutionMode::Quarter, true, ResolutionMode::Quarter},
      {ResolutionMode::Sixteenth, true, ResolutionMode::Sixteenth},
      {ResolutionMode::Eighth, false, ResolutionMode::Full},
      {ResolutionMode::Full, false, ResolutionMode::Full},
  };
  for (const Case& c : cases) {
    ModuleFixture fx;
    fx.params.input.resolution_mode = c.before;
    // The switch shows on for every reduced resolution, not just Half, so Quarter and Sixteenth
    // read as on too. The temporary vector lives until the end of this full expression, which
    // keeps the pointer from spec_of valid.
    EXPECT_TRUE(spec_of(describe(fx, ModuleId::input).specs, "half_resolution_decode")->state ==
                (c.before != ResolutionMode::Full));
    const Applied a = apply(fx, ModuleId::input, {entry("half_resolution_decode", CtlOp::of_flag(c.flag))});
    // changed is true even where before and after are equal, as with Quarter and true. It
    // therefore reports that a value was taken, not that the field now differs.
    EXPECT_TRUE(a.changed);
    EXPECT_EQ(fx.params.input.resolution_mode, c.after) << static_cast<int>(c.before) << " " << c.flag;
  }
}

TEST(AppModulesApply, CropOrientationNegatesTheLandscapeFlag) {
  ModuleFixture fx;
  // Position 1 is Portrait and stores false in ratio_landscape; position 0 is Landscape and stores
  // true. The description between the two passes checks that reading applies the same negation as
  // writing, or the row would show the opposite of what was picked.
  apply(fx, ModuleId::crop, {entry("crop_orientation", CtlOp::of_choice(1))});
  EXPECT_FALSE(fx.crop.ratio_landscape);
  EXPECT_EQ(spec_of(describe(fx, ModuleId::crop).specs, "crop_orientation")->selected, 1u);
  apply(fx, ModuleId::crop, {entry("crop_orientation", CtlOp::of_choice(0))});
  EXPECT_TRUE(fx.crop.ratio_landscape);
  // The custom sides take values while the preset is not Custom.
  apply(fx, ModuleId::crop, {entry("crop_custom_width", CtlOp::of_num(7.25f))});
  EXPECT_EQ(fx.crop.custom_ratio_w, 7.25f);
}

// Choices store through their tables; values reach rows inside dimmed and Advanced
// sections whatever their condition; out-of-range positions are refused.
TEST(AppModulesApply, ChoicesAndSectionRows) {
  ModuleFixture fx;
  // With Dht chosen, the DCB rows have no bearing on the current algorithm, yet the pass below
  // must still store dcb_iterations.
  fx.params.input.demosaic.algorithm = settings::DemosaicAlgorithm::Dht;
  fx.params.input.resolution_mode = ResolutionMode::Half;
  Applied a = apply(fx, ModuleId::input,
                    {entry("wavelet_denoise", CtlOp::of_num(50.0f)), entry("dcb_iterations", CtlOp::of_num(3.0f)),
                     entry("still_gamma", CtlOp::of_choice(2)), entry("highlight_mode", CtlOp::of_choice(0))});
  EXPECT_TRUE(a.changed);
  EXPECT_EQ(fx.params.input.demosaic.wavelet_threshold, 50.0f);
  EXPECT_EQ(fx.params.input.demosaic.dcb_iterations, 3.0f);
  EXPECT_EQ(fx.params.input.still_gamma, settings::InputGamma::CanonLog2);
  EXPECT_EQ(fx.params.input.highlight_mode, settings::HighlightMode::Blend);
  EXPECT_FALSE(fx.params.input.still_from_file) << "a value given to Interpret as is a choice";

  // Even the default space, given, is chosen over what a file declares.
  ModuleFixture chosen;
  // Position 0 equals the value the field already holds, so the choice cannot be recognised by
  // comparing gamuts. It has to be recorded separately, which chosen_still_space shows by
  // returning a value here and none for untouched parameters.
  apply(chosen, ModuleId::input, {entry("still_gamut", CtlOp::of_choice(0))});
  EXPECT_TRUE(chosen.params.input.chosen_still_space().has_value());
  EXPECT_FALSE(settings::InputParams{}.chosen_still_space().has_value()) << "untouched, each file decides";

  a = apply(fx, ModuleId::input, {entry("demosaic", CtlOp::of_choice(6))});
  EXPECT_EQ(fx.params.input.demosaic.algorithm, settings::DemosaicAlgorithm::Dcb);
  // Both positions are one past their lists, 9 after 0 to 8 and 3 after 0 to 2. Each refused entry
  // adds its own error, in entry order, so the first does not hide the second.
  a = apply(fx, ModuleId::input, {entry("demosaic", CtlOp::of_choice(9)), entry("fbdd_denoise", CtlOp::of_choice(3))});
  EXPECT_FALSE(a.changed);
  EXPECT_EQ(a.errors, (std::vector<std::string>{"demosaic has no option 9\noptions: 0 Auto, 1 RCD, 2 Linear, 3 VNG, 4 PPG, 5 AHD, 6 DCB, 7 DHT, 8 AAHD",
                                                "fbdd_denoise has no option 3\noptions: 0 Off, 1 Light, 2 Full"}));
  EXPECT_EQ(fx.params.input.demosaic.algorithm, settings::DemosaicAlgorithm::Dcb);

  // Position 1 of the output gammas is sRGB, and position 2 of the sizes is the 65-point table,
  // stored as Fine.
  apply(fx, ModuleId::lut_export, {entry("lut_output_gamma", CtlOp::of_choice(1)), entry("lut_size", CtlOp::of_choice(2))});
  EXPECT_EQ(fx.params.lut_export.output_gamma, settings::OutputGamma::Srgb);
  EXPECT_EQ(fx.params.lut_export.size, settings::LutExportSize::Fine);

  // A strength is stored while denoising is off and does not switch it on.
  apply(fx, ModuleId::denoise, {entry("denoise_strength", CtlOp::of_num(1.7f))});
  EXPECT_EQ(fx.params.denoise.strength, 1.7f);
  EXPECT_FALSE(fx.params.denoise.enabled);

  apply(fx, ModuleId::hdr, {entry("hdr_local_contrast", CtlOp::of_num(0.9f))});
  EXPECT_EQ(fx.stage<HdrSettings>().local_contrast, 0.9f);

  apply(fx, ModuleId::exposure, {entry("auto_exposure_mode", CtlOp::of_choice(0)), entry("film_ev", CtlOp::of_num(9.0f))});
  EXPECT_EQ(fx.stage<ExposureSettings>().auto_method, film_simulation::stages::AutoExposureMethod::Median);
  EXPECT_EQ(fx.stage<ExposureSettings>().film_offset_ev, 9.0f) << "beyond the slider's range";
}

// Each cell writes its own field through the resolution table; the export resolution
// cell reaches the Export module's setting.
TEST(AppModulesApply, PerformanceLimitsTable) {
  ModuleFixture fx;
  // Five cells write into three records: draft_resolution lands in performance.preview_resolution,
  // clean_resolution in the Input record's resolution_mode, and both export cells in
  // export_params. Precision lists Full first, so position 0 stores Full and position 1 stores
  // Half.
  Applied a = apply(fx, ModuleId::performance,
                    {entry("draft_resolution", CtlOp::of_choice(0)), entry("clean_resolution", CtlOp::of_choice(2)),
                     entry("clean_precision", CtlOp::of_choice(0)), entry("export_resolution", CtlOp::of_choice(1)),
                     entry("export_precision", CtlOp::of_choice(1))});
  EXPECT_TRUE(a.changed);
  EXPECT_EQ(a.all_discrete, 1);
  EXPECT_EQ(fx.params.performance.preview_resolution, ResolutionMode::Eighth);
  // draft_precision was not part of the pass, so it keeps its default of Half.
  EXPECT_EQ(fx.params.performance.draft_precision, settings::Precision::Half);
  EXPECT_EQ(fx.params.input.resolution_mode, ResolutionMode::Half);
  EXPECT_EQ(fx.params.performance.clean_precision, settings::Precision::Full);
  EXPECT_EQ(fx.params.export_params.resolution, ResolutionMode::Quarter);
  EXPECT_EQ(fx.params.export_params.precision, settings::Precision::Half);

  // A good entry and a refused one in the same pass: the resolution is stored, while the
  // precision, which has positions 0 and 1, reports an error and keeps its value. The message is
  // worded differently from that of the other choice rows.
  a = apply(fx, ModuleId::performance,
            {entry("draft_resolution", CtlOp::of_choice(3)), entry("draft_precision", CtlOp::of_choice(2))});
  EXPECT_EQ(fx.params.performance.preview_resolution, ResolutionMode::Full);
  EXPECT_EQ(a.errors, std::vector<std::string>{"value is not one of this control's options\noptions of draft_precision: 0 Full, 1 Half"});
  EXPECT_EQ(fx.params.performance.draft_precision, settings::Precision::Half);

  // A Spec entry in an Apply pass does nothing to a table cell.
  const std::vector<ApplyEntry> spec_entry{entry("clean_resolution", CtlOp::of(OpKind::Spec))};
  // The Ctl is built by hand here so that the return value of module_body can be checked directly.
  Ctl spec_ctl = Ctl::apply(spec_entry);
  EXPECT_FALSE(module_body(ModuleId::performance, fx.ctx, spec_ctl));
  EXPECT_TRUE(spec_ctl.specs.empty());
}

// A value of the wrong kind ends the process instead of adding to errors, unlike a position out of
// range. GoogleTest runs suites whose names end in DeathTest before the others.
TEST(AppModulesApplyDeathTest, WrongKindsStop) {
  // The threadsafe style starts the test binary again for each death check instead of just
  // forking, which avoids inheriting locks held by other threads. It must be set before the first
  // EXPECT_DEATH.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    std::string_view key;
    CtlOp op;
    const char* message;
  };
  // The messages are regular expressions searched for in the child's error output, hence the
  // escaped brackets and dot. The Num patterns stop after the first digits, so they do not depend
  // on how the rest of the float is printed.
  const Case cases[] = {
      {"hdr_scales", CtlOp::of_flag(true), "hdr_scales is declared as a slider, but a Flag\\(true\\) arrived for it"},
      {"cache_enabled", CtlOp::of_num(1.0f), "cache_enabled is declared as a switch, but a Num\\(1"},
      {"cache_entries", CtlOp::of_choice(2), "cache_entries is declared as a slider, but a Choice\\(2\\) arrived for it"},
      {"draft_resolution", CtlOp::of_num(0.5f), "draft_resolution is declared as a segmented control, but a Num\\(0\\.5"},
      {"export_format", CtlOp::of_flag(false),
       "export_format is declared as a segmented control, but a Flag\\(false\\) arrived for it"},
  };
  for (const Case& c : cases) {
    ModuleFixture fx;
    const auto id = controls::control_from_key(c.key);
    const ModuleId module = id->module_id();
    const std::vector<ApplyEntry> entries{entry(c.key, c.op)};
    // The body runs in a child process, so the parent's fixture is untouched and the loop can go
    // on to the next case.
    EXPECT_DEATH(
        {
          Ctl ctl = Ctl::apply(entries);
          module_body(module, fx.ctx, ctl);
        },
        c.message);
  }
}

TEST(AppModulesState, ResetAndModified) {
  // A change to one field of each module makes it modified, and its reset clears it.
  struct Case {
    ModuleId id;
    std::string_view key;
    CtlOp op;
  };
  // Each value must differ from the module's default or the mark would never appear. That is why
  // capture_auto_radius, which starts on, is sent false, while the other switches are sent true.
  const Case cases[] = {
      {ModuleId::input, "demosaic", CtlOp::of_choice(1)},
      {ModuleId::crop, "crop_ratio", CtlOp::of_choice(6)},
      {ModuleId::denoise, "denoise_enabled", CtlOp::of_flag(true)},
      {ModuleId::capture_sharpen, "capture_auto_radius", CtlOp::of_flag(false)},
      {ModuleId::export_, "export_overwrite", CtlOp::of_flag(true)},
      {ModuleId::lut_export, "lut_destination", CtlOp::of_choice(1)},
      {ModuleId::exposure, "input_ev", CtlOp::of_num(0.5f)},
      {ModuleId::white_balance, "white_balance_green", CtlOp::of_num(1.1f)},
      {ModuleId::hdr, "hdr_scales", CtlOp::of_num(7.0f)},
      {ModuleId::interface, "viewport_margin", CtlOp::of_num(80.0f)},
      {ModuleId::performance, "frame_meter", CtlOp::of_flag(true)},
  };
  for (const Case& c : cases) {
    ModuleFixture fx;
    SCOPED_TRACE(c.key);
    // Checked before the change as well, so that a module which reports modified all the time
    // fails here.
    EXPECT_FALSE(modified(fx, c.id));
    apply(fx, c.id, {entry(c.key, c.op)});
    EXPECT_TRUE(modified(fx, c.id));
    reset(fx, c.id);
    EXPECT_FALSE(modified(fx, c.id));
  }
}

TEST(AppModulesState, WhiteBalanceFollowsItsReference) {
  ModuleFixture fx;
  // Moving the reference alone makes the module modified, although no parameter was touched: the
  // comparison is with the picture's reference, not with fixed defaults. Reset then copies the
  // reference, including 0.8 for blue.
  fx.ctx.white_balance_reference = {6100.0f, -4.0f, 1.25f, 1.0f, 0.8f};
  EXPECT_TRUE(modified(fx, ModuleId::white_balance));
  reset(fx, ModuleId::white_balance);
  EXPECT_EQ(fx.params.white_balance.temperature_k, 6100.0f);
  EXPECT_EQ(fx.params.white_balance.blue, 0.8f);
  EXPECT_FALSE(modified(fx, ModuleId::white_balance));
  // NaN is unordered, so a comparison built from less-than and greater-than would miss it. It has
  // to count as modified.
  fx.params.white_balance.tint = std::nanf("");
  EXPECT_TRUE(modified(fx, ModuleId::white_balance));
}

// Performance compares and resets its own record only; the decode resolution it edits
// belongs to Input.
TEST(AppModulesState, PerformanceLeavesTheFieldsOfOtherRecords) {
  ModuleFixture fx;
  // Both cells sit in the Performance table but write elsewhere: position 1 stores Quarter in the
  // Input record and Half in the Export record. The mark therefore appears on those two modules.
  apply(fx, ModuleId::performance,
        {entry("clean_resolution", CtlOp::of_choice(1)), entry("export_precision", CtlOp::of_choice(1))});
  EXPECT_FALSE(modified(fx, ModuleId::performance));
  EXPECT_TRUE(modified(fx, ModuleId::input));
  EXPECT_TRUE(modified(fx, ModuleId::export_));
  // A field of Performance's own record is changed so that reset has work to do. The count returns
  // to 4 while the two foreign values from the pass above stay.
  fx.params.performance.cache_entries_per_stage = 2;
  reset(fx, ModuleId::performance);
  EXPECT_EQ(fx.params.performance.cache_entries_per_stage, 4u);
  EXPECT_EQ(fx.params.input.resolution_mode, ResolutionMode::Quarter);
  EXPECT_EQ(fx.params.export_params.precision, settings::Precision::Half);
}

TEST(AppModulesJson, ExportWireCarriesBothRecords) {
  ModuleFixture fx;
  fx.params.behaviour.export_overwrite = true;
  // with_module passes the module to the callback and returns the callback's result, here the
  // serialised value or its error.
  const auto value = with_module(ModuleId::export_, fx.ctx, [](Module& m) { return m.to_json(); });
  ASSERT_TRUE(value.has_value());
  const json::Object* o = value->if_object();
  ASSERT_NE(o, nullptr);
  // Exactly two members, behaviour and params. The first carries the overwrite flag alone, not the
  // rest of the behaviour record.
  ASSERT_EQ(o->size(), 2u);
  EXPECT_EQ(*o->find("behaviour"), json::Value(json::Object::from_members({{"export_overwrite", true}})));
  EXPECT_EQ(*o->find("params")->if_object()->find("resolution"), json::Value("Full"));

  auto apply_json = [&](const json::Value& patch) {
    return with_module(ModuleId::export_, fx.ctx, [&](Module& m) { return m.apply_json(patch); });
  };
  // A patch of one member keeps the rest.
  EXPECT_TRUE(apply_json(json::Object::from_members(
      {{"params", json::Object::from_members({{"jpeg_quality", 80}, {"resolution", "Sixteenth"}})}})));
  // The patch had no behaviour member, so the flag set at the start survives. JSON can also store
  // Sixteenth, which no position of the control can.
  EXPECT_EQ(fx.params.export_params.jpeg_quality, 80);
  EXPECT_EQ(fx.params.export_params.resolution, ResolutionMode::Sixteenth);
  EXPECT_TRUE(fx.params.behaviour.export_overwrite);
  // A failed read changes nothing.
  const Status bad = apply_json(json::Object::from_members(
      {{"behaviour", json::Object::from_members({{"export_overwrite", false}})},
       {"params", json::Object::from_members({{"jpeg_quality", 300}})}}));
  // The behaviour half of the patch is valid and comes first, so this catches a reader that writes
  // as it goes. 300 does not fit a u8 and is refused here, whereas the slider path clamps it to
  // 255.
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().find("expected u8"), std::string::npos) << bad.error();
  EXPECT_EQ(fx.params.export_params.jpeg_quality, 80);
  EXPECT_TRUE(fx.params.behaviour.export_overwrite);
}

TEST(AppModulesJson, RecordsPatchMemberByMember) {
  ModuleFixture fx;
  auto apply_json = [&](ModuleId id, const json::Value& patch) {
    return with_module(id, fx.ctx, [&](Module& m) { return m.apply_json(patch); });
  };
  EXPECT_TRUE(apply_json(ModuleId::hdr, json::Object::from_members({{"levels", 8}})));
  EXPECT_EQ(fx.stage<HdrSettings>().levels, 8u);
  EXPECT_EQ(fx.stage<HdrSettings>().mix, 1.0f);
  // The text in input_ev fails the whole patch, so the valid enable_auto member beside it must not
  // be stored and the flag stays true.
  const Status bad = apply_json(ModuleId::exposure, json::Object::from_members({{"input_ev", "bright"}, {"enable_auto", false}}));
  EXPECT_FALSE(bad);
  EXPECT_TRUE(fx.stage<ExposureSettings>().enable_auto);
  // Performance carries PerformanceParams alone.
  const auto perf = with_module(ModuleId::performance, fx.ctx, [](Module& m) { return m.to_json(); });
  ASSERT_TRUE(perf.has_value());
  EXPECT_EQ(perf->if_object()->size(), 8u);
  EXPECT_EQ(*perf->if_object()->find("preview_resolution"), json::Value("Half"));
}

TEST(AppModulesJson, PagesHoldNull) {
  ModuleFixture fx;
  // The name paired with each page is the type name its error message must quote; for modules it
  // is ModuleList, which differs from the id.
  const std::pair<ModuleId, std::string_view> pages[] = {{ModuleId::modules, "ModuleList"},
                                                         {ModuleId::debug, "Debug"},
                                                         {ModuleId::about, "About"}};
  for (const auto& [id, name] : pages) {
    // The callback returns nothing, as the ASSERT macros require. A failed ASSERT leaves this
    // callback, and the loop still goes on to the next page.
    with_module(id, fx.ctx, [&](Module& m) {
      EXPECT_FALSE(m.is_modified());
      m.reset();
      Ctl ctl = Ctl::describe();
      EXPECT_FALSE(m.ui(ctl));
      const auto v = m.to_json();
      ASSERT_TRUE(v.has_value());
      EXPECT_TRUE(v->is_null());
      // Null, the value to_json gives, is accepted back, while even an empty object is refused.
      EXPECT_TRUE(m.apply_json(json::Value()));
      const Status s = m.apply_json(json::Object{});
      ASSERT_FALSE(s);
      EXPECT_EQ(s.error(), fmt::format("invalid type: map, expected unit struct {}", name));
    });
  }
}

}  // namespace
}  // namespace talvane::sidebar::modules
