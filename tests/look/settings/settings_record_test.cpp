// The settings record's text form: the flattened members, the record's own members and
// the sidebar, read from and written to the settings file's text.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "film_simulation/log_capture.hpp"
#include "json/read.hpp"
#include "record/equality.hpp"
#include "settings/settings.hpp"

namespace talvane::settings {
namespace {

// A text that reads whole.
Settings read_ok(std::string_view text) {
  // A streamed message is evaluated when its check fails, not before, so r.error(), front() and
  // *r->cut are not touched on a good read.
  const auto r = read_settings_text(text);
  EXPECT_TRUE(r) << text << ": " << r.error();
  // EXPECT_ records a failure and goes on, and ASSERT_ cannot be used in a function that returns a
  // value. A failed read therefore has to leave here, before r is dereferenced below.
  if (!r) return Settings{};
  // Callers rely on this check too: whatever a test passes to read_ok is also shown to leave no
  // member unread, so an unknown key or a key written twice counts as a clean read.
  EXPECT_TRUE(r->unread.empty()) << text << ": " << r->unread.front().key << " " << r->unread.front().why;
  EXPECT_FALSE(r->cut) << text << ": " << *r->cut;
  return r->settings;
}

std::string compact_members_keeping(const Settings& s, std::span<const json::UnreadMember> kept) {
  // `kept` takes the unread members of an earlier read; the writer puts their stored values in
  // place of the settings' own.
  std::string text = settings_to_text(s, kept).value();
  std::string out;
  // Spaces and line breaks go so that the expected texts do not depend on the layout. Those inside
  // strings go as well, so an expected value must hold no space.
  for (char c : text)
    if (c != '\n' && c != ' ') out.push_back(c);
  return out;
}

std::string compact_members(const Settings& s) { return compact_members_keeping(s, {}); }

TEST(SettingsRecord, EmptyObjectReadsAsTheDefaultsWithHalfWorkingResolution) {
  const Settings s = read_ok("{}");
  EXPECT_EQ(s.working_resolution, ResolutionMode::Half);
  EXPECT_TRUE(record::equal(s.viewing, ViewingParams{}));
  EXPECT_TRUE(record::equal(s.performance, PerformanceParams{}));
  EXPECT_FALSE(s.last_dir || s.last_file || s.window_size);
  // This pins the order of the members as well as their values. Floats are written with a decimal
  // part (3.0) and counts without one (4), and an optional that is not set is written as null, not
  // left out.
  EXPECT_TRUE(compact_members(s).starts_with(
            R"({"enable_iso_viewing_conditions":false,"iso_border_percent":3.0,"main_area_margin":0.0,)"
            R"("zoom_nearest":false,"fade":"Smooth","show_tone_curve":true,"neutral_accent":true,"last_dir":null,)"
            R"("last_file":null,"window_size":null,"export_overwrite":false,"preview_resolution":"Half",)"
            R"("draft_precision":"Half","clean_precision":"Half","cache_entries_per_stage":4,"enable_cache":true,)"))
      << compact_members(s);
  // The performance members end with frame_meter; the record's own working_resolution comes after
  // them, and the sidebar's object after that.
  EXPECT_NE(compact_members(s).find(R"("gpu":true,"frame_meter":false,"working_resolution":"Half","sidebar":{)"),
            std::string::npos);
}

TEST(SettingsRecord, MembersReadByTheirRules) {
  {
    // A variant may also be given as a map of its name to null, and is written back as the plain
    // string. The unknown "theme" is no unread member, or read_ok would fail, and it is dropped on
    // writing.
    const Settings s = read_ok(R"({"gpu": false, "fade": {"Slow": null}, "theme": "dark"})");
    EXPECT_FALSE(s.performance.gpu);
    EXPECT_EQ(s.viewing.fade, FadeMode::Slow);
    EXPECT_NE(compact_members(s).find(R"("fade":"Slow")"), std::string::npos);
    EXPECT_EQ(compact_members(s).find("theme"), std::string::npos);
  }
  {
    // Whole numbers are accepted for float members: 5 reads as 5.0f and is written as 5.0.
    const Settings s = read_ok(R"({"iso_border_percent": 5, "window_size": [1600, 1000], "last_file": "/p/a.raw"})");
    EXPECT_EQ(s.viewing.iso_border_percent, 5.0f);
    EXPECT_EQ(s.window_size, (std::array<float, 2>{1600.0f, 1000.0f}));
    EXPECT_EQ(s.last_file, std::filesystem::path("/p/a.raw"));
    EXPECT_FALSE(s.last_dir);
    EXPECT_NE(compact_members(s).find(R"("iso_border_percent":5.0,)"), std::string::npos);
  }
  // Null is a valid value for an optional member: it reads as not set and is not listed as unread,
  // unlike null for a boolean in the table of bad members below.
  EXPECT_FALSE(read_ok(R"({"window_size": null})").window_size);
  EXPECT_EQ(read_ok(R"({"working_resolution": "Sixteenth"})").working_resolution, ResolutionMode::Sixteenth);
  EXPECT_TRUE(read_ok(R"({"sidebar": {"seeded": true}})").sidebar.seeded);
}

TEST(SettingsRecord, ATextThatHoldsNoObjectDoesNotRead) {
  struct Case {
    const char* text;
    const char* error;
  };
  // The columns count from 1 after a byte-order mark, so "[]" gives column 1 with the mark or
  // without it. An empty text fails at column 0, where nothing has been read.
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"[]", "invalid type: sequence, expected struct Settings at line 1 column 1"},
      {"null", "invalid type: unit value, expected struct Settings at line 1 column 4"},
      {"\xEF\xBB\xBF[]", "invalid type: sequence, expected struct Settings at line 1 column 1"},
      {"\xff\xfe", "expected value at line 1 column 1"},
  };
  for (const Case& c : cases) {
    const auto r = read_settings_text(c.text);
    // The loop must stop here on a text that reads, since r.error() below needs a failed result.
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error(), c.error) << c.text;
  }
}

// A file that holds one member of each part, and the test of each member as read.
struct Mark {
  const char* key;  // "sidebar.tab" for a member of the sidebar
  const char* json;
  // True when the file's value was read. Each mark's value has to differ from the member's
  // default, or the test could not tell a value that was kept from one that was lost.
  bool (*kept)(const Settings&);
};
const Mark kMarks[] = {
    {"fade", R"("Slow")", [](const Settings& s) { return s.viewing.fade == FadeMode::Slow; }},
    {"iso_border_percent", "7.0", [](const Settings& s) { return s.viewing.iso_border_percent == 7.0f; }},
    {"zoom_nearest", "true", [](const Settings& s) { return s.viewing.zoom_nearest; }},
    {"last_file", R"("/p/a.raw")", [](const Settings& s) { return s.last_file == std::filesystem::path("/p/a.raw"); }},
    {"window_size", "[1000, 700]",
     [](const Settings& s) { return s.window_size == std::array<float, 2>{1000.0f, 700.0f}; }},
    {"export_overwrite", "true", [](const Settings& s) { return s.behaviour.export_overwrite; }},
    {"gpu", "false", [](const Settings& s) { return !s.performance.gpu; }},
    {"cache_entries_per_stage", "9", [](const Settings& s) { return s.performance.cache_entries_per_stage == 9u; }},
    {"working_resolution", R"("Quarter")",
     [](const Settings& s) { return s.working_resolution == ResolutionMode::Quarter; }},
    {"sidebar.tab", R"("Film")", [](const Settings& s) { return s.sidebar.tab == sidebar::Tab::Film; }},
    {"sidebar.left_w", "400", [](const Settings& s) { return s.sidebar.left_w == 400.0f; }},
    {"sidebar.starred", R"(["grain_amount"])", [](const Settings& s) { return s.sidebar.starred.size() == 1; }},
    {"sidebar.open", R"({"grain": false})",
     [](const Settings& s) { return !s.sidebar.is_open(settings::ModuleId::grain); }},
};

// The text of kMarks, with `key` (a member of the file or of its sidebar) given `json`.
std::string marked_text(std::string_view key, std::string_view json) {
  // Two maps, one for the file and one for its sidebar, hold one value to a key. `json` therefore
  // replaces the mark of the same key instead of adding a second member, and the members come out
  // in alphabetical order, not in the record's.
  std::map<std::string, std::string> top, side;
  for (const Mark& m : kMarks) {
    // substr(8) drops the eight characters of "sidebar.", so "sidebar.tab" is stored as "tab" in
    // the side map.
    const std::string_view k = m.key;
    (k.starts_with("sidebar.") ? side[std::string(k.substr(8))] : top[std::string(k)]) = m.json;
  }
  (key.starts_with("sidebar.") ? side[std::string(key.substr(8))] : top[std::string(key)]) = json;
  // The values are JSON text already and go in unquoted. `out` holds just the brace before the
  // first member, so its size is 1 there and the comma starts with the second.
  const auto object = [](const std::map<std::string, std::string>& members) {
    std::string out = "{";
    for (const auto& [k, v] : members) out += (out.size() > 1 ? ", \"" : "\"") + k + "\": " + v;
    return out + "}";
  };
  // With the key "sidebar" itself, `json` stands for the whole member, as in "sidebar": null, and
  // the marks of the side map are left out of the text.
  if (!top.contains("sidebar")) top["sidebar"] = object(side);
  return object(top);
}

// One member that does not read costs that member alone: it keeps its default and is
// listed with the reader's text, and every other member keeps the file's value. A
// table of one bad value for every member of the file and of its sidebar.
TEST(SettingsRecord, OneBadMemberCostsThatMemberAlone) {
  struct Case {
    const char* key;
    const char* json;
    // A part of the reader's message, looked for with find(), so that the table need not repeat a
    // full list of variants or a position.
    const char* error;
  };
  // Each value is well-formed JSON with a wrong type, name, range or length, so the reading goes
  // on past it and `cut` stays empty. A fault deeper down is charged to the whole member:
  // {"grain": 1} is listed as sidebar.open, and [1, 2, 3] gives one entry for sidebar.starred, not
  // three.
  const Case cases[] = {
      {"enable_iso_viewing_conditions", R"("yes")", R"(invalid type: string "yes", expected a boolean)"},
      {"iso_border_percent", R"("3")", R"(invalid type: string "3", expected f32)"},
      {"main_area_margin", "[1]", "invalid type: sequence, expected f32"},
      {"zoom_nearest", "1", "invalid type: integer 1, expected a boolean"},
      {"fade", R"("smooth")", "unknown variant `smooth`, expected one of `Instant`, `Smooth`, `Slow`"},
      {"show_tone_curve", "null", "invalid type: unit value, expected a boolean"},
      {"neutral_accent", "{}", "invalid type: map, expected a boolean"},
      {"last_dir", "3", "invalid type: integer 3, expected path string"},
      {"last_file", "true", "invalid type: boolean true, expected path string"},
      {"window_size", R"({"w": 1})", "invalid type: map, expected a tuple of size 2"},
      {"window_size", "[1600]", "invalid length 1, expected a tuple of size 2"},
      {"export_overwrite", R"("no")", R"(invalid type: string "no", expected a boolean)"},
      {"preview_resolution", R"("half")", "unknown variant `half`"},
      {"draft_precision", "5", "invalid type: integer 5, expected string or map"},
      {"clean_precision", R"("Double")", "unknown variant `Double`"},
      {"cache_entries_per_stage", "4.0", "invalid type: floating point 4.0, expected u64"},
      {"cache_entries_per_stage", "-1", "invalid value: integer -1, expected u64"},
      {"enable_cache", R"("true")", R"(invalid type: string "true", expected a boolean)"},
      {"enable_buffer_pooling", "0", "invalid type: integer 0, expected a boolean"},
      {"gpu", R"("yes")", R"(invalid type: string "yes", expected a boolean)"},
      {"frame_meter", "[]", "invalid type: sequence, expected a boolean"},
      {"working_resolution", R"("sixteenth")", "unknown variant `sixteenth`"},
      {"working_resolution", "1", "expected value"},
      {"sidebar", "null", "invalid type: unit value, expected struct SidebarState"},
      {"sidebar.density", R"({"grain": "Dense"})", "unknown variant `Dense`"},
      {"sidebar.open", R"({"grain": 1})", "invalid type: integer 1, expected a boolean"},
      {"sidebar.visible", R"("all")", R"(invalid type: string "all", expected a map)"},
      {"sidebar.starred", "[1, 2, 3]", "invalid type: integer 1, expected a string"},
      {"sidebar.fav_groups", R"([{"name": 5}])", "invalid type: integer 5, expected a string"},
      {"sidebar.pinned", "{}", "invalid type: map, expected a sequence"},
      {"sidebar.bar_pinned", "[true]", "invalid type: boolean true, expected a string"},
      {"sidebar.head_dropped", R"([{"module": "grain"}])", "missing field `index`"},
      {"sidebar.preset_view", R"("grid")", "unknown variant `grid`"},
      {"sidebar.left_folded", R"(["Left"])", "unknown variant `Left`"},
      {"sidebar.left_accordion", R"("tall")", R"(invalid type: string "tall", expected f32)"},
      {"sidebar.left_presets", "[1]", "invalid type: sequence, expected f32"},
      {"sidebar.sheet_density", R"("huge")", "unknown variant `huge`"},
      {"sidebar.right_closed", R"("no")", R"(invalid type: string "no", expected a boolean)"},
      {"sidebar.left_closed", "1", "invalid type: integer 1, expected a boolean"},
      {"sidebar.left_w", R"("wide")", R"(invalid type: string "wide", expected f32)"},
      {"sidebar.right_w", "{}", "invalid type: map, expected f32"},
      {"sidebar.tab", R"("Settings")", "unknown variant `Settings`"},
      {"sidebar.seeded", R"("yes")", R"(invalid type: string "yes", expected a boolean)"},
  };
  {
    // The marks are first read with no bad member, next to an unknown key. A mark that fails in
    // the loop below is then lost to the bad member and not to the text that holds it.
    const Settings all = read_ok(marked_text("theme", R"("dark")"));
    for (const Mark& m : kMarks) EXPECT_TRUE(m.kept(all)) << m.key;
  }
  for (const Case& c : cases) {
    const std::string text = marked_text(c.key, c.json);
    const auto r = read_settings_text(text);
    ASSERT_TRUE(r) << text << ": " << r.error();
    EXPECT_FALSE(r->cut) << text;
    // Exactly one entry, and an ASSERT because the lines below index it. A member of the sidebar
    // is listed under its dotted key, as the table writes it.
    ASSERT_EQ(r->unread.size(), 1u) << text;
    EXPECT_EQ(r->unread[0].key, c.key);
    EXPECT_NE(r->unread[0].why.find(c.error), std::string::npos) << c.key << ": " << r->unread[0].why;
    ASSERT_TRUE(r->unread[0].stored) << c.key;
    // Both sides are compared as parsed values, so the spacing of the table's text does not
    // matter.
    EXPECT_EQ(*r->unread[0].stored, json::parse(c.json).value()) << c.key << ": kept as it stands";
    const std::string_view key = c.key;
    for (const Mark& m : kMarks) {
      const std::string_view mark = m.key;
      // A bad "sidebar.tab" resets that mark while sidebar.left_w must still be 400; a bad
      // "sidebar" resets all four sidebar marks. For a key without a mark, such as
      // main_area_margin, every mark must hold.
      if (mark == key || (key == "sidebar" && mark.starts_with("sidebar."))) {
        EXPECT_FALSE(m.kept(r->settings)) << c.key << " keeps its default";
        continue;
      }
      EXPECT_TRUE(m.kept(r->settings)) << c.key << " cost " << m.key;
    }
  }
}

// What is not the settings themselves: a leading byte-order mark is skipped; NUL bytes
// after the object, as a write cut short leaves them, are passed over; a string that is
// not UTF-8 costs its member alone, and a fault of the text ends the reading there with
// what came before it read.
TEST(SettingsRecord, ByteOrderMarkTrailingNulsBadUtf8AndACutText) {
  const std::string body = R"({"fade": "Slow", "gpu": false, "sidebar": {"tab": "Film", "left_w": 400}})";
  {
    const Settings s = read_ok("\xEF\xBB\xBF" + body);
    EXPECT_EQ(s.viewing.fade, FadeMode::Slow);
    EXPECT_FALSE(s.performance.gpu);
  }
  {
    // The length 5 is needed: without it the string would end at the first NUL. The newline before
    // the four NULs is not counted in trailing_nuls.
    const auto r = read_settings_text(body + std::string("\n\0\0\0\0", 5));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->trailing_nuls, 4u);
    EXPECT_FALSE(r->cut);
    EXPECT_TRUE(r->unread.empty());
    EXPECT_EQ(r->settings.sidebar.tab, sidebar::Tab::Film);
  }
  {
    const auto r = read_settings_text(body + " }");
    ASSERT_TRUE(r);
    // The body is 73 characters long and a space follows, so the extra brace stands at column 75.
    // The object was complete by then and its settings are kept, though the text is reported as
    // cut.
    EXPECT_EQ(r->cut, "trailing characters at line 1 column 75");
    EXPECT_EQ(r->settings.viewing.fade, FadeMode::Slow);
  }
  // The bad byte stands in a value, in a key and in a nested array in turn. Each goes between
  // zoom_nearest and the body, whose opening brace substr(1) drops, so members on both sides of it
  // are tested.
  for (const std::string& bad : {std::string("\"theme\": \"d\xff\", "), std::string("\"th\xffme\": 1, "),
                                 std::string("\"theme\": {\"a\": [\"\xc3\"]}, ")}) {
    const auto r = read_settings_text(R"({"zoom_nearest": true, )" + bad + body.substr(1));
    ASSERT_TRUE(r) << bad << ": " << r.error();
    EXPECT_TRUE(r->unread.empty()) << bad << ": an unknown member, passed over";
    EXPECT_FALSE(r->cut) << bad;
    EXPECT_TRUE(r->settings.viewing.zoom_nearest);
    EXPECT_EQ(r->settings.viewing.fade, FadeMode::Slow);
    EXPECT_EQ(r->settings.sidebar.left_w, 400.0f);
  }
  {
    const auto r = read_settings_text("{\"fade\": \"Sl\xffw\", \"last_file\": \"/p/\xe9.raw\", \"gpu\": false}");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->unread.size(), 2u);
    EXPECT_EQ(r->unread[0].key, "fade");
    // The bad byte is at column 13 and the closing quote at column 15: the fault is reported where
    // the string ends. The reader can then go on to the next member.
    EXPECT_EQ(r->unread[0].why, "invalid unicode code point at line 1 column 15");
    EXPECT_FALSE(r->unread[0].stored) << "no JSON text holds it";
    EXPECT_EQ(r->unread[1].key, "last_file");
    EXPECT_FALSE(r->settings.performance.gpu);
  }
  {
    const auto r = read_settings_text(R"({"fade": "Slow", "gpu": false,, "zoom_nearest": true})");
    ASSERT_TRUE(r);
    // Column 31 is the second comma, where a key should begin. Unlike a bad value, this leaves no
    // place to go on from, so zoom_nearest after it keeps its default.
    EXPECT_EQ(r->cut, "key must be a string at line 1 column 31");
    EXPECT_EQ(r->settings.viewing.fade, FadeMode::Slow);
    EXPECT_FALSE(r->settings.performance.gpu);
    EXPECT_FALSE(r->settings.viewing.zoom_nearest);
  }
  {
    // A fault inside the sidebar: its members before it read, and so do the file's.
    const auto r = read_settings_text(R"({"fade": "Slow", "sidebar": {"tab": "Film", "left_w": 4x}})");
    ASSERT_TRUE(r);
    ASSERT_TRUE(r->cut);
    EXPECT_EQ(r->settings.viewing.fade, FadeMode::Slow);
    EXPECT_EQ(r->settings.sidebar.tab, sidebar::Tab::Film);
  }
}

// A member that did not read is written back as it stands, in its place.
TEST(SettingsRecord, KeptMembersAreWrittenAsTheyStand) {
  const auto r = read_settings_text(R"({"gpu": "yes", "fade": "Slow", "sidebar": {"starred": [1, 2], "tab": "Film"}})");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->unread.size(), 2u);
  // The unread list of the read is handed straight to the writer, which is how a save keeps values
  // the reader could not use.
  const std::string text = compact_members_keeping(r->settings, r->unread);
  EXPECT_NE(text.find(R"("frame_meter":false,)"), std::string::npos);
  // The neighbours show that the kept value takes the member's usual place and is not added at the
  // end; the next check does the same inside the sidebar.
  EXPECT_NE(text.find(R"("enable_buffer_pooling":true,"gpu":"yes","frame_meter")"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("visible":{},"starred":[1,2],"fav_groups")"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("tab":"Film")"), std::string::npos) << text;
  // Without the list the default is written instead, since the settings hold no trace of the text
  // "yes".
  EXPECT_EQ(compact_members(r->settings).find(R"("gpu":"yes")"), std::string::npos);
}

// A number member that holds null (as a record written with a non-finite value would)
// keeps its default with a warning; the rest of the file is kept.
TEST(SettingsRecord, StrayNullsKeepTheirDefaults) {
  // Both captures must exist before the read, as the warnings are logged during it: the member's
  // under talvane::json, the window size's under talvane::settings.
  film_simulation::testing::LogCapture json_log("talvane::json");
  film_simulation::testing::LogCapture settings_log("talvane::settings");
  const Settings s =
      read_ok(R"({"iso_border_percent": null, "main_area_margin": 4, "window_size": [null, 800], "gpu": false,)"
              R"( "neutral_accent": false, "zoom_nearest": true, "main_area_margin": 1e39})");
  EXPECT_EQ(s.viewing.iso_border_percent, 3.0f);
  // 1e39 is beyond the largest float, about 3.4e38, so the second main_area_margin is passed over
  // and the 4 read before it stays.
  EXPECT_EQ(s.viewing.main_area_margin, 4.0f) << "a later member beyond a float leaves the earlier one";
  EXPECT_TRUE(s.viewing.zoom_nearest);
  EXPECT_FALSE(s.viewing.neutral_accent);
  EXPECT_EQ(s.viewing.main_area_margin, 4.0f);
  // One null spoils the pair: 800 alone is not kept, and the window size is left unset.
  EXPECT_FALSE(s.window_size);
  EXPECT_FALSE(s.performance.gpu);
  EXPECT_NE(json_log.text().find("`iso_border_percent` keeps its default"), std::string::npos);
  EXPECT_NE(settings_log.text().find("window size is no pair of finite numbers"), std::string::npos);
}

// A file edited by hand that names a key twice keeps the later member, at any depth; the
// rest of the file is kept.
TEST(SettingsRecord, AKeyWrittenTwiceTakesItsLaterValue) {
  // The two values of each pair differ, so the results show which was taken: gpu is true by
  // default and in its first member, so false can come from the second alone.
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
  // On POSIX a path holds raw bytes, so the lone 0xff reaches the writer. The whole write then
  // fails with an error instead of saving an altered path.
  s.last_file = std::filesystem::path(std::string("/photos/\xff.raw"));
  const auto text = settings_to_text(s);
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error(), "path contains invalid UTF-8 characters");
}

}  // namespace
}  // namespace talvane::settings
