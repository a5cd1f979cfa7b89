/*
 * Checks how JSON patches combine with JSON values and with settings records. merge_json works on
 * two parsed values and returns the result, while record_apply_json writes into a record and
 * reports whether it could. Both keep what the patch leaves out.
 */
#include "sidebar/modules/module_json.hpp"

#include <gtest/gtest.h>

#include "settings/params.hpp"

namespace talvane::sidebar::modules {
namespace {

json::Value parsed(std::string_view text) { return json::parse(text).value(); }

TEST(MergeJson, PatchesObjectsKeyByKeyAndReplacesEverythingElse) {
  // Each row is base, patch, wanted result. A null in the patch is stored as a value and does not
  // remove the key.
  const std::array<std::tuple<std::string_view, std::string_view, std::string_view>, 6> cases{{
      {R"({"a": 1, "b": {"c": 2, "d": 3}})", R"({"b": {"d": 4}})", R"({"a": 1, "b": {"c": 2, "d": 4}})"},
      {R"({"a": [1, 2, 3]})", R"({"a": [9]})", R"({"a": [9]})"},
      {R"({"a": 1})", R"({"a": null})", R"({"a": null})"},
      {R"({"a": 1})", R"({})", R"({"a": 1})"},
      {"5", R"({"x": 1})", R"({"x": 1})"},
      {R"({"x": 1})", "5", "5"},
  }};
  for (const auto& [base, patch, want] : cases)
    EXPECT_EQ(merge_json(parsed(base), parsed(patch)), parsed(want)) << base << " + " << patch;
}

TEST(RecordApplyJson, ChangesOnlyWhatThePatchCarriesAndNothingOnError) {
  settings::ChromaDenoiseParams p;
  p.radius = 50.0f;
  ASSERT_TRUE(record_apply_json(p, parsed(R"({"enabled": true})")));
  EXPECT_TRUE(p.enabled);
  EXPECT_EQ(p.radius, 50.0f);

  const auto before = p;
  // The readable "enabled": false must be dropped along with the bad strength.
  EXPECT_FALSE(record_apply_json(p, parsed(R"({"strength": "strong", "enabled": false})")));
  EXPECT_TRUE(p.enabled);
  EXPECT_EQ(p.strength, before.strength);

  // Excluded keys never reach the record.
  ASSERT_TRUE(record_apply_json(p, parsed(R"({"enabled": false, "radius": 9})"), {"radius"}));
  EXPECT_FALSE(p.enabled);
  EXPECT_EQ(p.radius, 50.0f);
  // The same kind of exclusion list hides keys on output.
  const json::Value v = record_to_json(p, {"radius", "strength"});
  ASSERT_NE(v.if_object(), nullptr);
  EXPECT_EQ(v.if_object()->find("radius"), nullptr);
  EXPECT_NE(v.if_object()->find("threshold"), nullptr);
}

}  // namespace
}  // namespace talvane::sidebar::modules
