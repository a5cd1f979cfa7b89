/*
 * Tests the path from a key and a number to a changed setting: the number is converted by the kind
 * of control the module describes, and the resulting operation is applied through that module. The
 * tests run the steps alone and together, then read the fixture's stages and parameters to see
 * what was written. They also cover refusals, whether a run held only discrete changes, and which
 * modules differ from their defaults. The registry test ties it together by matching the key table
 * against what the modules describe.
 */
#include "sidebar/panel/apply.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <set>

#include "film_simulation/stages/density_stage.hpp"
#include "film_simulation/stages/enlarger_stage.hpp"
#include "film_simulation/stages/grain_stage.hpp"
#include "film_simulation/stages/hdr_stage.hpp"
#include "sidebar/panel/headless.hpp"
#include "support/module_fixture.hpp"

namespace talvane::sidebar::panel {
namespace {

using controls::ApplyEntry;
using controls::ControlId;
using controls::CtlOp;
using controls::ModuleId;
using modules::ModuleId;
namespace stages = film_simulation::stages;

// Calling value() on an unknown key throws, so a misspelled key fails the test at once instead of
// testing the wrong control.
ControlId key(std::string_view k) { return controls::control_from_key(k).value(); }

TEST(SpecSliderDefault, TheFirstSliderOfTheControl) {
  testing::ModuleFixture f;
  const auto grain = module_head(ModuleId::grain, f.ctx).specs;
  const auto amount = spec_slider_default(grain, key("grain_amount"));
  ASSERT_TRUE(amount);
  // The expected default is read from the same specs, so a new default needs no change here. The
  // ASSERT before it matters: a found slider proves that find_if will not return end().
  EXPECT_EQ(*amount, std::ranges::find_if(grain, [](const controls::ControlSpec& s) {
                       return s.id == key("grain_amount");
                     })->default_value);
  EXPECT_FALSE(spec_slider_default(grain, key("grain_enabled"))) << "a switch has no slider default";
  EXPECT_FALSE(spec_slider_default({}, key("grain_amount")));
}

TEST(FindSpec, ConvertsTheNumberByTheDescribedKind) {
  testing::ModuleFixture f;
  std::vector<controls::ControlSpec> specs;
  // These four modules together supply the kinds the cases need: slider, switch, choice, film
  // stock and triple.
  for (ModuleId id : {ModuleId::grain, ModuleId::crop, ModuleId::film_stock, ModuleId::optical})
    for (auto& s : module_head(id, f.ctx).specs) specs.push_back(s);
  struct Case {
    std::string_view key;
    float value;
    CtlOp want;
  };
  // A switch is on for anything that does not equal zero, so -0.0 is off and NaN, unequal to
  // everything, is on. A choice is clamped instead of wrapped: 1e30 becomes UINT64_MAX and -1e20
  // becomes 0. No upper limit from the option list applies at this step.
  const Case cases[] = {
      {"grain_amount", 100.0f, CtlOp::of_num(100.0f)},
      {"grain_enabled", 0.7f, CtlOp::of_flag(true)},
      {"grain_enabled", 0.0f, CtlOp::of_flag(false)},
      {"grain_enabled", -0.0f, CtlOp::of_flag(false)},
      {"grain_enabled", std::numeric_limits<float>::quiet_NaN(), CtlOp::of_flag(true)},
      {"crop_ratio", 2.0f, CtlOp::of_choice(2)},
      {"crop_ratio", 1e30f, CtlOp::of_choice(UINT64_MAX)},
      // Negatives and NaN name the first option; a fraction is truncated toward zero.
      {"crop_ratio", -3.0f, CtlOp::of_choice(0)},
      {"crop_ratio", -1e20f, CtlOp::of_choice(0)},
      {"crop_ratio", 2.9f, CtlOp::of_choice(2)},
      {"crop_ratio", std::numeric_limits<float>::quiet_NaN(), CtlOp::of_choice(0)},
      {"crop_ratio", 1e-45f, CtlOp::of_choice(0)},
      {"film_stock", 6.0f, CtlOp::of_choice(6)},
      {"film_stock", 19.99f, CtlOp::of_choice(19)},
  };
  for (const Case& c : cases) {
    // The result has two layers. The outer one fails when the control cannot take a single number;
    // the inner one is empty when the specs do not contain the control, as with hdr_mix at the
    // end. Both must hold before the entry is read.
    const auto entry = find_spec(specs, nullptr, NamedValue{key(c.key), c.value});
    ASSERT_TRUE(entry && *entry) << c.key;
    EXPECT_EQ((*entry)->op.kind, c.want.kind) << c.key;
    EXPECT_EQ((*entry)->op.num, c.want.num) << c.key;
    EXPECT_EQ((*entry)->op.flag, c.want.flag) << c.key << " " << c.value;
    EXPECT_EQ((*entry)->op.choice, c.want.choice) << c.key << " " << c.value;
  }
  const auto triple = find_spec(specs, nullptr, NamedValue{key("scatter_core"), 1.0f});
  ASSERT_FALSE(triple);
  EXPECT_EQ(triple.error(), "--set: scatter_core takes no single value");

  // Claiming removes every identity of the control, FilmStock's whatever their index byte.
  std::vector<ControlId> unclaimed{ControlId{9, 3}, key("grain_amount"), ControlId{9, 0}};
  // The request uses index 7, which is not in the list, yet both entries with module byte 9 go and
  // grain_amount stays. The other calls pass nullptr and claim nothing.
  ASSERT_TRUE(find_spec(specs, &unclaimed, NamedValue{ControlId{9, 7}, 1.0f}));
  EXPECT_EQ(unclaimed, std::vector<ControlId>{key("grain_amount")});
  EXPECT_FALSE(*find_spec(specs, nullptr, NamedValue{key("hdr_mix"), 1.0f}));
}

TEST(ApplySetControls, WritesThroughTheControlsAndTheFirstValueWins) {
  testing::ModuleFixture f;
  // The second grain_amount must not overwrite the first, so 0.5 is expected and not 0.9. The
  // other entries reach a stage, the film parameters and the export settings in the same pass.
  const std::vector<NamedValue> values{{key("grain_amount"), 0.5f},
                                       {key("grain_amount"), 0.9f},
                                       {key("dir_enabled"), 0.0f},
                                       {key("film_stock"), 0.0f},
                                       {key("export_resolution"), 0.0f},
                                       {key("hdr_enabled"), 1.0f}};
  ASSERT_TRUE(apply_set_controls(f.ctx, values));
  EXPECT_EQ(f.stage<stages::GrainSettings>().grain_amount, 0.5f);
  EXPECT_FALSE(f.stage<stages::DensitySettings>().enable_dir);
  EXPECT_EQ(f.params.film_stock, "kodak_portra_160");
  EXPECT_EQ(f.params.export_params.resolution, settings::ResolutionMode::Eighth);
  EXPECT_TRUE(f.stage<stages::HdrSettings>().enabled);
  EXPECT_TRUE(apply_set_controls(f.ctx, {}));

  // Conversion alone would accept 9 as a choice; the refusal comes when it is applied, as the
  // ratio's options end at 6. The message lists the options and the preset stays Free.
  const std::vector<NamedValue> refused{{key("crop_ratio"), 9.0f}};
  const auto r = apply_set_controls(f.ctx, refused);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "crop_ratio has no option 9\noptions: 0 Free, 1 1:1, 2 4:3, 3 3:2, 4 16:9, 5 5:4, 6 Custom");
  EXPECT_EQ(f.crop.aspect_preset, settings::AspectPreset::Free);

  // A negative position takes the first option, a fraction the one below it.
  const std::vector<NamedValue> below{{key("crop_ratio"), -3.0f}, {key("lut_size"), 2.9f}, {key("film_stock"), -2.0f}};
  // Both fields are first moved away from the expected results, so a pass that wrote nothing could
  // not succeed.
  f.crop.aspect_preset = settings::AspectPreset::Custom;
  f.params.lut_export.size = settings::LutExportSize::Coarse;
  ASSERT_TRUE(apply_set_controls(f.ctx, below));
  EXPECT_EQ(f.crop.aspect_preset, settings::AspectPreset::Free);
  EXPECT_EQ(f.params.lut_export.size, settings::LutExportSize::Fine);
  EXPECT_EQ(f.params.film_stock, "kodak_portra_160");
  // A control that refuses without naming itself says which it was on the following line.
  const auto lut = apply_set_controls(f.ctx, std::vector<NamedValue>{{key("lut_input_gamma"), 5.0f}});
  ASSERT_FALSE(lut);
  EXPECT_EQ(lut.error(), "value is not one of this control's options\noptions of lut_input_gamma: 0 DI, 1 CLog, "
                         "2 CLog2, 3 CLog3, 4 sRGB");
}

TEST(ApplySetControls, AStoredVariantNoOptionOffersDoesNotStopThePass) {
  testing::ModuleFixture f;
  // The stored value is one the control's options do not offer. The module must still describe
  // itself, and position 3 must still replace the value with Full.
  f.params.export_params.resolution = settings::ResolutionMode::Sixteenth;
  const auto head = module_head(ModuleId::export_, f.ctx);
  EXPECT_FALSE(head.specs.empty());
  const std::vector<NamedValue> values{{key("export_resolution"), 3.0f}};
  ASSERT_TRUE(apply_set_controls(f.ctx, values));
  EXPECT_EQ(f.params.export_params.resolution, settings::ResolutionMode::Full);
}

TEST(ApplyModuleValues, GroupsByModuleAndCombinesTheChangeKinds) {
  testing::ModuleFixture f;
  // Grain appears on both sides of HDR, so its entries have to be applied even though they are not
  // adjacent.
  const std::vector<ApplyEntry> entries{{key("grain_enabled"), CtlOp::of_flag(true)},
                                        {key("hdr_enabled"), CtlOp::of_flag(true)},
                                        {key("grain_amount"), CtlOp::of_num(2.0f)}};
  const Applied mixed = apply_module_values(f.ctx, entries);
  // The flag has three states: 0 when a number is among the entries, as grain_amount is here, 1
  // when each entry is a switch or choice, and 2 when there were no entries.
  EXPECT_EQ(mixed.all_discrete, 0);
  EXPECT_TRUE(f.stage<stages::GrainSettings>().enable_grain);
  EXPECT_EQ(f.stage<stages::GrainSettings>().grain_amount, 2.0f);
  EXPECT_TRUE(f.stage<stages::HdrSettings>().enabled);

  const std::vector<ApplyEntry> discrete{{key("grain_enabled"), CtlOp::of_flag(false)},
                                         {key("crop_ratio"), CtlOp::of_choice(1)}};
  EXPECT_EQ(apply_module_values(f.ctx, discrete).all_discrete, 1);
  EXPECT_EQ(apply_module_values(f.ctx, {}).all_discrete, 2);
}

TEST(ApplyQueuedValues, FoldsTheRunIntoTheOutcome) {
  testing::ModuleFixture f;
  PanelOutcome outcome;
  outcome.all_discrete = true;
  // An empty run has to leave the outcome as it was, still true. The slider run below turns it
  // false.
  EXPECT_TRUE(apply_queued_values(f.ctx, ModuleId::grain, {}, outcome).empty());
  EXPECT_EQ(outcome.all_discrete, Discrete(true));
  const std::vector<ApplyEntry> slider{{key("grain_amount"), CtlOp::of_num(3.0f)}};
  apply_queued_values(f.ctx, ModuleId::grain, slider, outcome);
  EXPECT_EQ(outcome.all_discrete, Discrete(false));
  EXPECT_EQ(f.stage<stages::GrainSettings>().grain_amount, 3.0f);
}

TEST(ModifiedModules, KeepsTheGivenOrderAndDropsModulesAtTheirDefaults) {
  testing::ModuleFixture f;
  const std::vector<ModuleId> look{ModuleId::sharpen, ModuleId::grain, ModuleId::exposure, ModuleId::hdr};
  EXPECT_TRUE(modified_modules(look, f.ctx).empty());
  // HDR is changed before grain, yet grain comes first in the result because the order is that of
  // look.
  f.stage<stages::HdrSettings>().enabled = true;
  f.stage<stages::GrainSettings>().grain_amount = 2.0f;
  EXPECT_EQ(modified_modules(look, f.ctx), (std::vector<ModuleId>{ModuleId::grain, ModuleId::hdr}));
}

// Every key names a control, every control is described by exactly one module's Spec pass
// (the paired rows describing both halves), and each description's id prints back as its key.
TEST(ControlRegistry, EveryKeyRoundTripsAndIsDescribedOnce) {
  testing::ModuleFixture f;
  // The set holds views while each head dies at the end of its pass, so the text behind key() must
  // outlive the specs.
  std::set<std::string_view> described;
  std::size_t records = 0;
  for (const auto& tab : modules::tab_table())
    for (const auto& def : tab.modules) {
      const auto head = module_head(def.id, f.ctx);
      for (const auto& spec : head.specs) {
        // Performance's limits table also shows the Export module's resolution.
        if (def.id == ModuleId::performance && spec.id == key("export_resolution")) continue;
        // Counted after the skip above, so the resolution shown twice adds one record and not two.
        ++records;
        EXPECT_EQ(spec.id.module_id(), def.id) << spec.id.key();
        EXPECT_TRUE(described.insert(spec.id.key()).second) << "described twice: " << spec.id.key();
      }
    }
  std::size_t keys = 0;
  // Walks the other way, from the table to the descriptions, to find controls no module describes;
  // the loop above can only catch duplicates and wrong owners.
  for (std::size_t m = 0; m < controls::CONTROL_MODULE_COUNT; ++m)
    for (std::size_t i = 0; i < controls::control_count(static_cast<ModuleId>(m)); ++i) {
      const ControlId id = ControlId::of(static_cast<ModuleId>(m), static_cast<std::uint8_t>(i));
      ++keys;
      ASSERT_EQ(controls::control_from_key(id.key()), id) << id.key();
      EXPECT_TRUE(described.contains(id.key())) << "no module describes " << id.key();
    }
  // Adding or removing a control means updating both totals.
  EXPECT_EQ(keys, 201u);
  EXPECT_EQ(records, 201u);
}

TEST(HeadlessSettings, SetValuesLandInTheRenderParametersAndFurtherRecords) {
  auto d = settings::default_render_params();
  const std::vector<NamedValue> values{{key("paper_stock"), 5.0f}, {key("lut_size"), 2.0f},
                                       {key("export_overwrite"), 1.0f}, {key("denoise_enabled"), 1.0f},
                                       {key("white_balance_red"), 1.5f}};
  // This overload takes the render parameters in place of a fixture's context. One list writes to
  // both halves: paper, denoise and white balance land in params, the LUT size and the overwrite
  // switch in further.
  ASSERT_TRUE(apply_set_controls(d, values));
  EXPECT_EQ(d.params.paper_stock, "kodak_2383");
  EXPECT_EQ(d.further.lut_export.size, settings::LutExportSize::Fine);
  EXPECT_TRUE(d.further.behaviour.export_overwrite);
  EXPECT_TRUE(d.params.denoise.enabled);
  EXPECT_EQ(d.params.white_balance.red, 1.5f);
}

}  // namespace
}  // namespace talvane::sidebar::panel
