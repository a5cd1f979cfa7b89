#include "presets/look.hpp"

#include <set>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "film_data/profile.hpp"
#include "json/read.hpp"
#include "film_simulation/stages/optical_stage.hpp"
#include "film_simulation/stages/selective_stage.hpp"
#include "presets/look_fixture.hpp"
#include "presets/module_settings.hpp"
#include "presets/preset.hpp"
#include "support/temp_dir.hpp"

namespace talvane::presets {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::LiveSettings;

std::set<ModuleId> all_look_modules() { return {LOOK_MODULES.begin(), LOOK_MODULES.end()}; }

std::vector<ModuleId> modified(LiveSettings& s) {
  std::vector<ModuleId> out;
  for (ModuleId id : LOOK_MODULES)
    if (module_is_modified(id, s.ctx)) out.push_back(id);
  return out;
}

json::Value object(std::string_view text) { return *json::parse(text); }

TEST(Look, CaptureWriteReadApplyKeepsTheSettingsHash) {
  LiveSettings edited;
  edited.edit_widely();
  Result<Look> look = capture_look(edited.ctx, all_look_modules());
  ASSERT_TRUE(look) << look.error();

  talvane::testing::TempDir dir;
  Preset preset;
  preset.name = "Everything";
  preset.modules = *look;
  ASSERT_TRUE(Preset::write(dir / "p.json", preset));
  Result<Preset> back = Preset::read(dir / "p.json");
  ASSERT_TRUE(back) << back.error();

  LiveSettings fresh;
  ASSERT_NE(fresh.hash(), edited.hash());
  EXPECT_TRUE(apply_look(fresh.ctx, back->modules, true).empty());
  EXPECT_EQ(fresh.hash(), edited.hash());
  for (ModuleId id : LOOK_MODULES)
    EXPECT_EQ(*module_settings_json(id, fresh.ctx), *module_settings_json(id, edited.ctx)) << module_key(id);
  EXPECT_EQ(fresh.crop.custom_ratio_w, 5.1f);
}

TEST(Look, EmptyLook) {
  LiveSettings s;
  s.edit_widely();
  const std::uint64_t edited = s.hash();
  const std::vector<ModuleId> before = modified(s);
  EXPECT_TRUE(apply_look(s.ctx, Look{}, false).empty());
  EXPECT_EQ(s.hash(), edited);
  EXPECT_EQ(modified(s), before);

  EXPECT_TRUE(apply_look(s.ctx, Look{}, true).empty());
  EXPECT_TRUE(modified(s).empty());
  EXPECT_EQ(s.hash(), LiveSettings().hash());
  EXPECT_TRUE(capture_look(s.ctx, {})->empty());
}

TEST(Look, ModulesOutsideTheLookSetAreRefused) {
  LiveSettings s;
  Look look;
  look[ModuleId::export_] = object(R"({"params": {"jpeg_quality": 50}, "behaviour": {"export_overwrite": true}})");
  look[ModuleId::grain] = object(R"({"enable_grain": true})");
  EXPECT_THAT(apply_look(s.ctx, look, false), ElementsAre(LookError{"not a look", ModuleId::export_}));
  EXPECT_TRUE(s.grain().enable_grain);
  EXPECT_EQ(s.params.export_params.jpeg_quality, 95);
}

// A preset within the file cap can carry thousands of bands written compactly; applied,
// its band list is refused as too long and the frame keeps its own, so that no frame
// record of megabytes is stored from it.
TEST(Look, APresetOfTooManyBandsLeavesTheBandsAsTheyWere) {
  std::string bands;
  for (int i = 0; i < 16000; ++i) bands += i == 0 ? "[true]" : ",[true]";
  const std::string text = R"({"name": "many", "modules": {"selective": {"enabled": true, "bands": [)" + bands + "]}}}";
  ASSERT_LT(text.size(), MAX_PRESET_FILE_BYTES);
  Result<Preset> preset = preset_from_text(text);
  ASSERT_TRUE(preset) << preset.error();

  LiveSettings s;
  EXPECT_THAT(apply_look(s.ctx, preset->modules, false),
              ElementsAre(LookError{"at most 64 bands, not 16000", ModuleId::selective}));
  const auto& selective = s.stage<film_simulation::stages::SelectiveSettings>();
  EXPECT_FALSE(selective.enabled);
  EXPECT_TRUE(selective.bands.empty());
}

TEST(Look, WholeLookMergesIntoTheCarriedModules) {
  LiveSettings s;
  s.edit_widely();
  Look look;
  look[ModuleId::grain] = object(R"({"grain_blur": 2.5})");
  EXPECT_TRUE(apply_look(s.ctx, look, true).empty());
  EXPECT_THAT(modified(s), ElementsAre(ModuleId::grain));
  EXPECT_EQ(s.grain().grain_blur, 2.5f);
  EXPECT_TRUE(s.grain().enable_grain);  // kept from the live settings
  EXPECT_EQ(s.grain().grain_amount, 0.37f);
  EXPECT_FALSE(s.sharpen().enabled);
  EXPECT_EQ(s.params.film_stock, "kodak_gold_200");
}

// A look's values reach the settings as they are stored, beyond what their controls
// offer too: the stages bound the work such values ask for.
TEST(Look, ValuesReachTheSettingsAsTheyAreStored) {
  LiveSettings s;
  Look look;
  look[ModuleId::capture_sharpen] = object(R"({"enabled": true, "radius": 1e20, "iterations": 1e30})");
  look[ModuleId::denoise] = object(R"({"radius": 3e9, "strength": -1e20, "threshold": 40.5})");
  look[ModuleId::optical] = object(R"({"halation": {"halation_n_bounces": 4000000000}})");
  look[ModuleId::grain] = object(R"({"grain_amount": 1e-45})");
  EXPECT_TRUE(apply_look(s.ctx, look, false).empty());
  EXPECT_EQ(s.params.capture_sharpen.radius, 1e20f);
  EXPECT_EQ(s.params.capture_sharpen.iterations, 1e30f);
  EXPECT_EQ(s.params.denoise.radius, 3e9f);
  EXPECT_EQ(s.params.denoise.strength, -1e20f);
  EXPECT_EQ(s.params.denoise.threshold, 40.5f);
  EXPECT_EQ(s.stage<film_simulation::stages::OpticalSettings>().halation.halation_n_bounces, 4000000000u);
  EXPECT_EQ(s.grain().grain_amount, 1e-45f);
}

TEST(Look, UnreadableValueKeepsTheModuleAndTheOthersApply) {
  LiveSettings s;
  s.edit_widely();
  Look look;
  look[ModuleId::grain] = json::Value(5);
  look[ModuleId::sharpen] = object(R"({"amount": 0.25})");
  const std::vector<LookError> errors = apply_look(s.ctx, look, false);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].module, ModuleId::grain);
  EXPECT_THAT(errors[0].message, HasSubstr("invalid type: integer 5"));
  EXPECT_EQ(s.grain().grain_amount, 0.37f);
  EXPECT_TRUE(s.grain().enable_grain);
  EXPECT_EQ(s.sharpen().amount, 0.25f);
}

// A module of a stored look that does not read stays in the look written back, as it
// was stored, until the user edits that module.
TEST(Look, ModulesThatDidNotReadAreKeptUntilEdited) {
  LiveSettings s;
  s.edit_widely();
  const json::Value future = object(R"({"grain_statistics": "FutureModel", "grain_amount": 0.5})");
  Look stored;
  stored[ModuleId::grain] = future;
  stored[ModuleId::sharpen] = object(R"({"amount": 0.25})");
  UnreadModules unread;
  unread.take(s.ctx, stored, apply_look(s.ctx, stored, true));
  EXPECT_THAT(unread.labels(), ElementsAre("Grain"));

  const Result<Look> live = capture_look(s.ctx, {ModuleId::sharpen});
  ASSERT_TRUE(live);
  const std::optional<Look> kept = unread.keep_in(s.ctx, *live);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->at(ModuleId::grain), future);
  EXPECT_EQ(kept->at(ModuleId::sharpen), live->at(ModuleId::sharpen));
  // A look that is otherwise empty still carries it.
  const std::optional<Look> alone = unread.keep_in(s.ctx, std::nullopt);
  ASSERT_TRUE(alone);
  EXPECT_EQ(alone->size(), 1u);

  s.grain().grain_amount = 0.9f;  // the user edits the module: the edit is the look now
  EXPECT_EQ(unread.keep_in(s.ctx, *live), live);
  EXPECT_TRUE(unread.empty());

  // Applying a look that reads in full forgets what an earlier one left.
  unread.take(s.ctx, stored, apply_look(s.ctx, stored, true));
  EXPECT_FALSE(unread.empty());
  unread.take(s.ctx, *live, apply_look(s.ctx, *live, true));
  EXPECT_TRUE(unread.empty());
}

// What a stored look holds beyond what this program reads is kept too: a member that
// names no module, and a module's members its settings do not have (the module reads,
// so the viewport says nothing of it). The module's own edit replaces its value; the
// unknown member, which nothing edits, stays.
TEST(Look, WhatALookHoldsBeyondTheSettingsIsKept) {
  LiveSettings s;
  const Result<Look> read = Look::from_json_source(
      object(R"({"future_module": {"x": 1}, "film_density": {"future_field": 2}, "sharpen": {"amount": 0.25}})"));
  ASSERT_TRUE(read);
  ASSERT_EQ(read->size(), 2u);
  EXPECT_EQ(read->unknown, json::Object::from_members({{"future_module", object(R"({"x": 1})")}}));
  UnreadModules unread;
  unread.take(s.ctx, *read, apply_look(s.ctx, *read, true));
  EXPECT_TRUE(unread.labels().empty()) << "nothing failed to read";
  EXPECT_FALSE(unread.empty());

  const std::optional<Look> kept = unread.keep_in(s.ctx, std::nullopt);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->unknown, read->unknown);
  EXPECT_EQ(kept->at(ModuleId::film_density), read->at(ModuleId::film_density));
  EXPECT_FALSE(kept->contains(ModuleId::sharpen)) << "read whole: the live look carries it";

  // Editing the module: its value is the edit's from then on.
  json::Value density = *module_settings_json(ModuleId::film_density, s.ctx);
  json::Object* members = density.if_object();
  ASSERT_TRUE(members && !members->empty());
  for (const auto& [key, value] : *members)
    if (const json::Number* n = value.if_number()) {
      json::Value edit = json::Object::from_members({{key, n->as_double() + 0.125}});
      ASSERT_TRUE(apply_module_json(ModuleId::film_density, s.ctx, edit));
      break;
    }
  const std::optional<Look> edited = unread.keep_in(s.ctx, std::nullopt);
  ASSERT_TRUE(edited);
  EXPECT_FALSE(edited->contains(ModuleId::film_density));
  EXPECT_EQ(edited->unknown, read->unknown);
}

TEST(Look, PresetContentsKeepThePresetsOwnValues) {
  LiveSettings s;
  s.edit_widely();
  Look old_look;
  old_look[ModuleId::grain] = object(R"({"grain_amount": 2.0})");
  old_look[ModuleId::scanner] = object(R"({"tone_toe": 0.5})");
  Result<Look> contents = preset_contents(s.ctx, old_look, {ModuleId::grain, ModuleId::exposure});
  ASSERT_TRUE(contents) << contents.error();
  ASSERT_EQ(contents->size(), 2u);
  EXPECT_EQ(contents->at(ModuleId::grain), old_look.at(ModuleId::grain));
  EXPECT_EQ(contents->at(ModuleId::exposure), *module_settings_json(ModuleId::exposure, s.ctx));
}

TEST(Look, ProfileForStock) {
  auto loaded = std::make_shared<const film_data::Profile>(film_data::Profile{film_data::ProfileInfo{"kodak_gold_200"}, {}});
  EXPECT_EQ(profile_for_stock("kodak_gold_200", loaded), loaded);
  std::shared_ptr<const film_data::Profile> other = profile_for_stock("kodak_portra_400", loaded);
  ASSERT_TRUE(other);
  EXPECT_EQ(other->info.stock, "kodak_portra_400");
  EXPECT_FALSE(profile_for_stock("no_such_stock", nullptr));
}

TEST(Look, ShortLabels) {
  EXPECT_EQ(module_short_label(ModuleId::capture_sharpen), "Capture");
  EXPECT_EQ(module_short_label(ModuleId::white_balance), "WB");
  EXPECT_EQ(module_short_label(ModuleId::paper_development), "Paper Dev");
  EXPECT_EQ(module_short_label(ModuleId::about), "About");
  EXPECT_FALSE(is_look_module(ModuleId::export_));
  EXPECT_TRUE(is_look_module(ModuleId::sharpen));
}

}  // namespace
}  // namespace talvane::presets
