/*
 * Exercises the settings modules through their ids alone: resetting, patching from JSON, reading
 * back as JSON and visiting. Each test starts from its own LiveSettings and passes its context to
 * these functions, then checks the outcome on the same settings. Patches are merged into the live
 * values, so the JSON read before a refused patch must equal the JSON read after it.
 */
#include "presets/module_settings.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "json/read.hpp"
#include "presets/look_fixture.hpp"

namespace talvane::presets {
namespace {

using ::testing::HasSubstr;
using settings::ModuleId;
using testing::LiveSettings;

json::Value parsed(std::string_view text) { return *json::parse(text); }

TEST(ModuleSettings, ResetLeavesEveryModuleUnmodified) {
  LiveSettings s;
  s.edit_widely();
  // edit_widely leaves export and performance alone, so these two lines give the loop something to
  // undo there.
  s.params.export_params.jpeg_quality = 50;
  s.params.performance.gpu = false;
  for (std::size_t i = 0; i < settings::MODULE_COUNT; ++i) {
    const auto id = static_cast<ModuleId>(i);
    reset_module(id, s.ctx);
    EXPECT_FALSE(module_is_modified(id, s.ctx)) << module_key(id);
  }
}

TEST(ModuleSettings, PatchesMergeAndFailuresChangeNothing) {
  LiveSettings s;
  s.edit_widely();
  ASSERT_TRUE(apply_module_json(ModuleId::grain, s.ctx, parsed(R"({"grain_amount": 0.5})")));
  EXPECT_EQ(s.grain().grain_amount, 0.5f);
  EXPECT_TRUE(s.grain().enable_grain);

  const json::Value grain = *module_settings_json(ModuleId::grain, s.ctx);
  Status refused = apply_module_json(ModuleId::grain, s.ctx, json::Value());
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error(), HasSubstr("invalid type"));
  EXPECT_EQ(*module_settings_json(ModuleId::grain, s.ctx), grain);

  // Fields another module carries stay out of reach.
  ASSERT_TRUE(apply_module_json(ModuleId::enlarger, s.ctx, parsed(R"({"route": "ScanRaw", "dichroic_y": 10})")));
  // The patch succeeds and dichroic_y is taken, but its route is passed over: edit_widely's
  // ScanInverted stays.
  EXPECT_EQ(s.enlarger().route, film_simulation::stages::NegativeOutput::ScanInverted);
  EXPECT_EQ(s.enlarger().dichroic_y, 10.0f);
  ASSERT_TRUE(apply_module_json(ModuleId::paper_stock, s.ctx, parsed(R"({"stock": "kodak_endura_premier"})")));
  EXPECT_EQ(s.params.paper_stock, "kodak_endura_premier");
  EXPECT_EQ(s.enlarger().route, film_simulation::stages::NegativeOutput::ScanInverted);

  // The film stock is a bare string, unlike the paper's object, and an unknown name is stored
  // unchecked.
  ASSERT_TRUE(apply_module_json(ModuleId::film_stock, s.ctx, json::Value("no_such_stock")));
  EXPECT_EQ(s.params.film_stock, "no_such_stock");
  // Null is a value this module accepts; even an empty object is refused.
  EXPECT_TRUE(apply_module_json(ModuleId::modules, s.ctx, json::Value()));
  refused = apply_module_json(ModuleId::modules, s.ctx, json::Value(json::Object{}));
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error(), HasSubstr("invalid type: map"));
}

TEST(ModuleSettings, VisitorSeesTheBoundModule) {
  LiveSettings s;
  int calls = 0;
  visit_module_settings(ModuleId::sharpen, s.ctx, [&](sidebar::modules::Module& m) {
    ++calls;
    m.reset();
    EXPECT_FALSE(m.is_modified());
  });
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace talvane::presets
