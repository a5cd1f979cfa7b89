// The settings record's text form: the flattened members, the record's own members and
// the sidebar, read from and written to the settings file's text.
#include <gtest/gtest.h>

#include <string>

#include "film_simulation/log_capture.hpp"
#include "record/equality.hpp"
#include "settings/settings.hpp"

namespace talvane::settings {
namespace {

Settings read_ok(std::string_view text) {
  const auto r = settings_from_text(text);
  EXPECT_TRUE(r) << text << ": " << r.error();
  return r ? *r : Settings{};
}

std::string compact_members(const Settings& s) {
  std::string text = settings_to_text(s).value();
  std::string out;
  for (char c : text)
    if (c != '\n' && c != ' ') out.push_back(c);
  return out;
}

TEST(SettingsRecord, EmptyObjectReadsAsTheDefaultsWithHalfWorkingResolution) {
  const Settings s = read_ok("{}");
  EXPECT_EQ(s.working_resolution, ResolutionMode::Half);
  EXPECT_TRUE(record::equal(s.viewing, ViewingParams{}));
  EXPECT_TRUE(record::equal(s.performance, PerformanceParams{}));
  EXPECT_FALSE(s.last_dir || s.last_file || s.window_size);
  EXPECT_TRUE(compact_members(s).starts_with(
            R"({"enable_iso_viewing_conditions":false,"iso_border_percent":3.0,"main_area_margin":0.0,)"
            R"("zoom_nearest":false,"fade":"Smooth","show_tone_curve":true,"neutral_accent":true,"last_dir":null,)"
            R"("last_file":null,"window_size":null,"export_overwrite":false,"preview_resolution":"Half",)"
            R"("draft_precision":"Half","clean_precision":"Half","cache_entries_per_stage":4,"enable_cache":true,)"))
      << compact_members(s);
  EXPECT_NE(compact_members(s).find(R"("gpu":true,"frame_meter":false,"working_resolution":"Half","sidebar":{)"),
            std::string::npos);
}

TEST(SettingsRecord, MembersReadByTheirRules) {
  {
    const Settings s = read_ok(R"({"gpu": false, "fade": {"Slow": null}, "theme": "dark"})");
    EXPECT_FALSE(s.performance.gpu);
    EXPECT_EQ(s.viewing.fade, FadeMode::Slow);
    EXPECT_NE(compact_members(s).find(R"("fade":"Slow")"), std::string::npos);
    EXPECT_EQ(compact_members(s).find("theme"), std::string::npos);
  }
  {
    const Settings s = read_ok(R"({"iso_border_percent": 5, "window_size": [1600, 1000], "last_file": "/p/a.raw"})");
    EXPECT_EQ(s.viewing.iso_border_percent, 5.0f);
    EXPECT_EQ(s.window_size, (std::array<float, 2>{1600.0f, 1000.0f}));
    EXPECT_EQ(s.last_file, std::filesystem::path("/p/a.raw"));
    EXPECT_FALSE(s.last_dir);
    EXPECT_NE(compact_members(s).find(R"("iso_border_percent":5.0,)"), std::string::npos);
  }
  EXPECT_FALSE(read_ok(R"({"window_size": null})").window_size);
  EXPECT_EQ(read_ok(R"({"working_resolution": "Sixteenth"})").working_resolution, ResolutionMode::Sixteenth);
  EXPECT_TRUE(read_ok(R"({"sidebar": {"seeded": true}})").sidebar.seeded);
}

TEST(SettingsRecord, ASingleWrongMemberMakesTheTextUnreadable) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"[]", "invalid type: sequence, expected struct Settings at line 1 column 1"},
      {"null", "invalid type: unit value, expected struct Settings at line 1 column 4"},
      {R"({"gpu": "yes"})", "invalid type: string \"yes\", expected a boolean at line 1 column 13"},
      {R"({"iso_border_percent": "3"})", "invalid type: string \"3\", expected f32 at line 1 column 26"},
      {R"({"cache_entries_per_stage": 4.0})", "invalid type: floating point 4.0, expected u64 at line 1 column 31"},
      {R"({"cache_entries_per_stage": -1})", "invalid value: integer -1, expected u64 at line 1 column 30"},
      {R"({"fade": "smooth"})",
       "unknown variant `smooth`, expected one of `Instant`, `Smooth`, `Slow` at line 1 column 17"},
      {R"({"window_size": [1600]})", "invalid length 1, expected a tuple of size 2 at line 1 column 22"},
      {R"({"window_size": [1600, 1000, 1]})",
       "invalid length 3, expected fewer elements in array at line 1 column 31"},
      {R"({"sidebar": null})", "invalid type: unit value, expected struct SidebarState at line 1 column 16"},
      {R"({"last_dir": 3})", "invalid type: integer 3, expected path string at line 1 column 14"},
      {R"({"working_resolution": "sixteenth"})",
       "unknown variant `sixteenth`, expected one of `Full`, `Half`, `Quarter`, `Eighth`, `Sixteenth` at line 1 "
       "column 34"},
      {R"({"gpu": true} x)", "trailing characters at line 1 column 15"},
      // The record reads its working resolution straight from the text, as the text
      // reader says its faults.
      {R"({"working_resolution": 1})", "expected value at line 1 column 24"},
      {R"({"working_resolution": {}})", "expected value at line 1 column 25"},
      {R"({"working_resolution": {"Half": null, "Full": null}})", "expected value at line 1 column 44"},
      {R"({"working_resolution": {"Half": true}})", "invalid type: boolean true, expected unit at line 1 column 36"},
  };
  for (const Case& c : cases) {
    const auto r = settings_from_text(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error(), c.error) << c.text;
  }
}

// A number member that holds null (as a record written with a non-finite value would)
// keeps its default with a warning; the rest of the file is kept.
TEST(SettingsRecord, StrayNullsKeepTheirDefaults) {
  film_simulation::testing::LogCapture json_log("talvane::json");
  film_simulation::testing::LogCapture settings_log("talvane::settings");
  const Settings s =
      read_ok(R"({"iso_border_percent": null, "main_area_margin": 4, "window_size": [null, 800], "gpu": false,)"
              R"( "neutral_accent": false, "zoom_nearest": true, "main_area_margin": 1e39})");
  EXPECT_EQ(s.viewing.iso_border_percent, 3.0f);
  EXPECT_EQ(s.viewing.main_area_margin, 4.0f) << "a later member beyond a float leaves the earlier one";
  EXPECT_TRUE(s.viewing.zoom_nearest);
  EXPECT_FALSE(s.viewing.neutral_accent);
  EXPECT_EQ(s.viewing.main_area_margin, 4.0f);
  EXPECT_FALSE(s.window_size);
  EXPECT_FALSE(s.performance.gpu);
  EXPECT_NE(json_log.text().find("`iso_border_percent` keeps its default"), std::string::npos);
  EXPECT_NE(settings_log.text().find("window size is no pair of finite numbers"), std::string::npos);
}

// A file edited by hand that names a key twice keeps the later member, at any depth; the
// rest of the file is kept.
TEST(SettingsRecord, AKeyWrittenTwiceTakesItsLaterValue) {
  const Settings s = read_ok(
      R"({"gpu": true, "fade": "Slow", "gpu": false, "last_file": "/a.raw", "last_file": "/b.raw",)"
      R"( "sidebar": {"seeded": false}, "sidebar": {"seeded": true, "seeded": false, "seeded": true}})");
  EXPECT_FALSE(s.performance.gpu);
  EXPECT_EQ(s.viewing.fade, FadeMode::Slow);
  EXPECT_EQ(s.last_file, std::filesystem::path("/b.raw"));
  EXPECT_TRUE(s.sidebar.seeded);
}

TEST(SettingsRecord, PathsThatAreNotUtf8CannotBeWritten) {
  Settings s;
  s.last_file = std::filesystem::path(std::string("/photos/\xff.raw"));
  const auto text = settings_to_text(s);
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error(), "path contains invalid UTF-8 characters");
}

}  // namespace
}  // namespace talvane::settings
