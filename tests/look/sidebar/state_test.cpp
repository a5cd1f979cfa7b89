// The persisted form of the sidebar state: what the reader keeps, drops and refuses,
// and what the writer gives back.
#include <gtest/gtest.h>

#include <string>
#include <limits>

#include "json/write.hpp"
#include "sidebar/state.hpp"

namespace talvane::sidebar {
namespace {

using controls::ModuleId;

// Compact layout puts no spaces between tokens, so the tests can search this text for fragments
// such as `"left_w":280.0,` exactly as spelled. value() relies on the sink having taken the state
// without an error.
std::string written(const SidebarState& s) {
  json::TextSink sink(json::Layout::compact);
  write_sidebar_state(sink, s);
  return sink.take().value();
}

// A refusal is recorded as a non-fatal failure and a default state is returned, so a test goes on
// to its later checks. r.error() is evaluated on the failing path alone, because gtest runs the
// streamed message only when the expectation fails.
SidebarState read_ok(std::string_view text) {
  const auto r = sidebar_state_from_text(text);
  EXPECT_TRUE(r) << text << ": " << r.error();
  return r ? *r : SidebarState{};
}

// The literal fixes both the order and the spelling of the 19 persisted members. Session state
// such as changed, curation, rename and the drag is absent from it, so it does not survive a save.
// Optional values are written as null rather than left out.
TEST(SidebarStateJson, EmptyObjectIsTheDefaultStateAndWritesAllMembers) {
  const SidebarState s = read_ok("{}");
  EXPECT_TRUE(s.same_layout(SidebarState{}));
  EXPECT_EQ(s.tab, Tab::File);
  EXPECT_FALSE(s.seeded);
  EXPECT_EQ(written(s),
            R"({"density":{},"open":{},"visible":{},"starred":[],"fav_groups":[],"pinned":[],"bar_pinned":[],)"
            R"("head_dropped":[],"preset_view":"list","left_folded":[],"left_accordion":null,"left_presets":null,)"
            R"("sheet_density":"roomy","right_closed":false,"left_closed":false,"left_w":null,"right_w":null,)"
            R"("tab":"File","seeded":false})");
}

// Dropping works entry by entry: an unknown module, control or member disappears while its
// neighbours stay. What happens to duplicates depends on the container: starred and left_folded
// keep one, bar_pinned keeps both, and in a map such as open the later value wins, so grain true
// then false reads as false.
TEST(SidebarStateJson, UnknownEntriesAreDroppedAndTheRestKept) {
  struct Case {
    const char* json;
    const char* written;  // the members of interest as written back
  };
  // The old spelling `Favorite` is accepted on reading but comes back as `Essential`. reset_all is
  // valid in bar_pinned but dropped from starred and from a group's controls. Structs may also be
  // given as arrays in member order, as `["optical", 0]` is for a slot, and head_dropped comes
  // back sorted with optical before grain.
  const Case cases[] = {
      {R"({"density": {"grain": "Favorite", "no_such_module": "Full"}})", R"("density":{"grain":"Essential"})"},
      {R"({"open": {"grain": true, "grain": false}})", R"("open":{"grain":false})"},
      {R"({"starred": ["grain_amount", "reset_all", "no_such_control", "grain_amount"]})",
       R"("starred":["grain_amount"])"},
      {R"({"bar_pinned": ["reset_all", "grain_amount", "grain_amount", "no_such_control"]})",
       R"("bar_pinned":["reset_all","grain_amount","grain_amount"])"},
      {R"({"fav_groups": [{"controls": ["grain_amount", "film_stock", "reset_all"]}]})",
       R"("fav_groups":[{"name":null,"controls":["grain_amount","film_stock"],"titles_dropped":[]}])"},
      {R"({"fav_groups": [["Warm", [], ["grain", "grain", "nope"]]]})",
       R"("fav_groups":[{"name":"Warm","controls":[],"titles_dropped":["grain"]}])"},
      {R"({"head_dropped": [{"module": "grain", "index": 2}, ["optical", 0], {"module": "nope", "index": 1}]})",
       R"("head_dropped":[{"module":"optical","index":0},{"module":"grain","index":2}])"},
      {R"({"left_folded": ["Info", "Info"], "tab": {"Film": null}})", R"("left_folded":["Info"])"},
      {R"({"left_w": 280, "right_w": null, "unknown": {"any": [1, 2]}})", R"("left_w":280.0,"right_w":null)"},
      {R"([{}, {"grain": false}])", R"("open":{"grain":false})"},
  };
  for (const Case& c : cases) {
    const std::string text = written(read_ok(c.json));
    EXPECT_NE(text.find(c.written), std::string::npos) << c.json << "\n" << text;
  }
  // The table looked at left_folded alone for this spelling of the tab, so the value itself is
  // checked here.
  EXPECT_EQ(read_ok(R"({"tab": {"Film": null}})").tab, Tab::Film);
  const SidebarState starred = read_ok(R"({"starred": ["grain_amount"]})");
  EXPECT_EQ(starred.starred, (std::set<ControlId>{ControlId::of(ModuleId::grain, 1)}));
}

// Unlike an unknown name, a wrong type, a missing field or a bad variant fails the whole read, and
// no partial state comes back. An unknown module does not excuse its value: `Dense` is refused
// even though its entry would have been dropped. A repeated struct member is refused too, while a
// repeated key inside a map is not.
TEST(SidebarStateJson, MalformedMembersRefuseTheWholeState) {
  struct Case {
    const char* json;
    const char* error;
  };
  // Messages are compared whole, position included. The column is that of the last character
  // consumed: in `{"tab": "film"}` the closing quote of the value is column 14. The repeated
  // density is reported at column 25, the end of its second key, before its value is read. The
  // last array has 20 elements for 19 members.
  const Case cases[] = {
      {"null", "invalid type: unit value, expected struct SidebarState at line 1 column 4"},
      {R"({"density": {"no_such_module": "Dense"}})",
       "unknown variant `Dense`, expected one of `Essential`, `Favorite`, `Full` at line 1 column 40"},
      {R"({"density": []})", "invalid type: sequence, expected a map at line 1 column 15"},
      {R"({"tab": "film"})",
       "unknown variant `film`, expected one of `Favs`, `Basic`, `File`, `Geom`, `Tone`, `Film`, `Print`, `App` at "
       "line 1 column 14"},
      {R"({"head_dropped": [{"module": "grain"}]})", "missing field `index` at line 1 column 37"},
      {R"({"head_dropped": [{"module": "grain", "index": -1}]})",
       "invalid value: integer -1, expected u64 at line 1 column 49"},
      {R"({"head_dropped": [["grain"]]})",
       "invalid length 1, expected struct RawSlot with 2 elements at line 1 column 27"},
      {R"({"left_w": "280"})", "invalid type: string \"280\", expected f32 at line 1 column 16"},
      {R"({"density": {}, "density": {}})", "duplicate field `density` at line 1 column 25"},
      {R"({"fav_groups": [["a", [], [], 4]]})", "invalid length 4, expected fewer elements in array at line 1 column 32"},
      {R"({"fav_groups": [5]})", "invalid type: integer 5, expected struct FavGroup at line 1 column 17"},
      {"[{}, {}, {}, [], [], [], [], [], \"list\", [], null, null, \"roomy\", false, false, null, null, \"File\", "
       "false, 1]",
       "invalid length 20, expected fewer elements in array at line 1 column 109"},
  };
  for (const Case& c : cases) {
    const auto r = sidebar_state_from_text(c.json);
    // Stops the test here on an unexpected success, since the next line reads an error that would
    // not exist.
    ASSERT_FALSE(r) << c.json;
    EXPECT_EQ(r.error(), c.error) << c.json;
  }
}

// Members are set away from their defaults so that one lost or mixed up on the way shows in the
// comparison.
TEST(SidebarStateJson, WrittenStateReadsBackAsWritten) {
  SidebarState s;
  s.density[ModuleId::grain] = ModuleDensity::Full;
  s.visible[ModuleId::about] = false;
  s.starred = {ControlId::of(ModuleId::colorize, 7), ControlId::of(ModuleId::optical, 29)};
  s.fav_groups.push_back({"Look", {ControlId::of(ModuleId::grain, 2)}, {ModuleId::grain}});
  s.bar_pinned = {ControlId::reset_all(), ControlId::of(ModuleId::denoise, 2)};
  s.head_dropped = {{ModuleId::negative_conversion, 3}};
  s.left_accordion = 0.1f;
  // JSON has no infinity, so this width is written as null and reads back as no width at all;
  // expected is adjusted for that below.
  s.right_w = std::numeric_limits<float>::infinity();
  s.sheet_density = SheetDensity::tight;
  s.seeded = true;
  const std::string text = written(s);
  EXPECT_NE(text.find(R"("bar_pinned":["reset_all","denoise_radius"])"), std::string::npos) << text;
  // The comma in the pattern matters: it proves that 0.1f is written with its shortest digits and
  // not as 0.10000000149.
  EXPECT_NE(text.find(R"("left_accordion":0.1,)"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("right_w":null)"), std::string::npos) << text;
  SidebarState expected = s;
  expected.right_w.reset();
  EXPECT_TRUE(read_ok(text).same_layout(expected)) << text;
}

// Starred and pinned controls are written in the order of their identities, whose module
// byte is the ModuleKind: Negative Conversion (18) before Paper Development (19).
TEST(SidebarStateJson, SetsOfControlsAreWrittenInModuleKindOrder) {
  SidebarState s;
  s.seed();
  const std::string text = written(s);
  for (const char* member : {R"("starred":[)", R"("pinned":[)"}) {
    // Each search starts at the member's own list. Without that offset the check of pinned would
    // find the names in starred, which is written earlier.
    const std::size_t list = text.find(member);
    ASSERT_NE(list, std::string::npos) << member;
    const std::size_t negative = text.find(R"("negative_conversion_exposure")", list);
    const std::size_t paper = text.find(R"("print_gamma")", list);
    ASSERT_NE(paper, std::string::npos) << member;
    // If the first name were missing, its position would be npos, the largest value, and this
    // comparison would fail as well.
    EXPECT_LT(negative, paper) << member << " " << text;
    EXPECT_LT(paper, text.find(R"("print_black_level")", list)) << "then the Scanner's";
  }
}

// The seeded flag guards the defaults. After one star is removed the second seed() leaves 33, so a
// default the user took away does not return. Seeding does not raise changed.
TEST(SidebarStateJson, SeedingAddsTheDefaultsOnce) {
  SidebarState s;
  s.seed();
  EXPECT_TRUE(s.seeded);
  EXPECT_EQ(s.starred.size(), 34u);
  EXPECT_EQ(s.pinned.size(), 22u);
  EXPECT_FALSE(s.changed);
  s.starred.erase(ControlId::of(ModuleId::grain, 1));
  s.seed();
  EXPECT_EQ(s.starred.size(), 33u);
}

// curate() toggles one control in the set chosen by the curation mode: pinned for title bars,
// starred for favourites, nothing when curation is off. The changed flag stays up until someone
// clears it, so the test lowers it before checking a later step.
TEST(SidebarStateEdits, CurationAndGroups) {
  const ControlId grain = ControlId::of(ModuleId::grain, 1);
  const ControlId selective = ControlId::of(ModuleId::selective, 4);
  SidebarState s;
  s.curate(grain);
  EXPECT_FALSE(s.changed) << "curation off: nothing";

  s.curation = CurationMode::title_bars;
  s.curate(grain);
  EXPECT_TRUE(s.pinned.contains(grain));
  EXPECT_TRUE(s.changed);
  s.curate(grain);
  EXPECT_FALSE(s.pinned.contains(grain));

  s.curation = CurationMode::favourites;
  const std::size_t g = s.add_group();
  EXPECT_EQ(g, 0u);
  EXPECT_EQ(s.fav_groups[0], FavGroup{});
  // The star is put in directly so that the next curate() takes the removing branch, which also
  // has to clean the groups.
  s.starred.insert(grain);
  s.fav_groups[0].controls = {grain, ControlId::of(ModuleId::selective, 0), grain};
  s.add_group();
  s.fav_groups[1].controls = {ControlId::of(ModuleId::selective, 9)};
  s.changed = false;
  s.curate(grain);
  EXPECT_FALSE(s.starred.contains(grain));
  EXPECT_EQ(s.fav_groups[0].controls, (std::vector<ControlId>{ControlId::of(ModuleId::selective, 0)}))
      << "every copy in a group goes, so no unstarred copy is left behind";
  // The Selective entries have indices 0 and 9 while the argument has 4, so the match is by module
  // here. One call empties both groups.
  s.remove_from_groups(selective);
  EXPECT_TRUE(s.fav_groups[0].controls.empty()) << "a Selective entry whatever its index";
  EXPECT_TRUE(s.fav_groups[1].controls.empty());
  s.changed = false;
  s.remove_from_groups(selective);
  EXPECT_FALSE(s.changed) << "nothing removed: nothing changed";
}

// Bar pins are a vector whose order is the order of pinning. Toggling a present control erases it
// without disturbing the others, and toggling an absent one appends it. Reset therefore returns at
// the end, not at its former middle place.
TEST(SidebarStateEdits, BarPinsToggleInPlace) {
  const ControlId grain = ControlId::of(ModuleId::grain, 1);
  const ControlId ev = ControlId::of(ModuleId::exposure, 2);
  SidebarState s;
  s.toggle_bar_pin(grain);
  s.toggle_bar_pin(ControlId::reset_all());
  s.toggle_bar_pin(ev);
  EXPECT_EQ(s.bar_pinned, (std::vector<ControlId>{grain, ControlId::reset_all(), ev}));
  s.changed = false;
  s.toggle_bar_pin(ControlId::reset_all());
  EXPECT_EQ(s.bar_pinned, (std::vector<ControlId>{grain, ev})) << "the rest keep their order";
  EXPECT_TRUE(s.changed);
  EXPECT_NE(written(s).find(R"("bar_pinned":["grain_amount","input_ev"])"), std::string::npos);
  s.toggle_bar_pin(ControlId::reset_all());
  EXPECT_NE(written(s).find(R"("bar_pinned":["grain_amount","input_ev","reset_all"])"), std::string::npos);
}

// One way of ending a rename. An empty before or after stands for a group without a name, and
// typed is the raw text of the field, spaces included.
struct RenameCase {
  const char* name;
  std::optional<std::string> before;
  std::string typed;
  bool escape;
  // Can be true together with escape, as leaving the field by Escape may also take its focus.
  bool focus_lost;
  std::optional<std::string> after;
  bool changed;
  bool still_renaming;
};

// Escape is decided first, then focus loss; with neither, the rename stays open. A commit trims
// the text, turns an empty result into no name, and raises changed only if the name differs from
// the old one.
TEST(SidebarStateEdits, RenameCommitsOnFocusLossAndEscapeWins) {
  const RenameCase cases[] = {
      {"typed and left", std::nullopt, "  Warm  ", false, true, "Warm", true, false},
      {"only spaces clear the name", "Warm", "   ", false, true, std::nullopt, true, false},
      {"the same name changes nothing", "Warm", "Warm", false, true, "Warm", false, false},
      {"Escape drops the text", "Warm", "Cold", true, false, "Warm", false, false},
      {"Escape drops it even as the field loses its focus", "Warm", "Cold", true, true, "Warm", false, false},
      {"still typing", "Warm", "Co", false, false, "Warm", false, true},
  };
  for (const RenameCase& c : cases) {
    SidebarState s;
    // Two groups with the rename on the second, so a commit that ignored the index would show up
    // in the first.
    s.fav_groups.resize(2);
    s.fav_groups[1].name = c.before;
    s.rename = GroupRename{c.typed, 1};
    s.end_rename(c.escape, c.focus_lost);
    EXPECT_EQ(s.fav_groups[1].name, c.after) << c.name;
    EXPECT_EQ(s.changed, c.changed) << c.name;
    EXPECT_EQ(s.rename.has_value(), c.still_renaming) << c.name;
    EXPECT_FALSE(s.fav_groups[0].name) << c.name;
  }
  SidebarState gone;
  // Index 3 with no groups at all: the commit must check the range before writing, and still close
  // the rename.
  gone.rename = GroupRename{"Warm", 3};
  gone.commit_rename();
  EXPECT_FALSE(gone.rename);
  EXPECT_FALSE(gone.changed) << "a group past the end takes nothing";
}

// The rename, the open menu and the drag hold group indices, so a move has to renumber them.
// Moving 0 to 2 sends index 0 to 2, 1 to 0 and 2 to 1. Without this the text typed for B would be
// committed to C.
TEST(SidebarStateEdits, MovingGroupsCarriesTheRenameMenuAndDragAlong) {
  SidebarState s;
  for (const char* n : {"A", "B", "C"}) s.fav_groups.push_back({std::string(n), {}, {}});
  s.rename = GroupRename{"B2", 1};
  s.group_menu = 2;
  s.dragged_group = 0;
  s.move_group(0, 2);  // B C A
  ASSERT_EQ(s.fav_groups[0].name, "B");
  EXPECT_EQ(s.fav_groups[2].name, "A");
  EXPECT_EQ(s.rename->group, 0u);
  EXPECT_EQ(s.group_menu, 1u);
  EXPECT_EQ(s.dragged_group, 2u);
  s.commit_rename();
  EXPECT_EQ(s.fav_groups[0].name, "B2") << "the rename lands on the group it began on";
  EXPECT_EQ(s.fav_groups[1].name, "C");

  // Deleting drops all three indices instead of renumbering them, so even this rename is given up,
  // although its own group 1 survives.
  s.rename = GroupRename{"x", 1};
  s.delete_group(2);
  EXPECT_EQ(s.fav_groups.size(), 2u);
  EXPECT_FALSE(s.rename || s.group_menu || s.dragged_group);
  s.changed = false;
  s.delete_group(5);
  s.move_group(0, 5);
  EXPECT_FALSE(s.changed) << "indices past the end move and delete nothing";
}

// A missing width becomes the default 364, and the result is then held between the minimum and
// 640. NaN, as a width or as the minimum, ends at 640 and never reaches the layout.
TEST(SidebarStateWidths, ClampAndStore) {
  EXPECT_EQ(clamp_panel_width(std::nullopt, 320.0f), 364.0f);
  EXPECT_EQ(clamp_panel_width(1000.0f, 320.0f), 640.0f);
  EXPECT_EQ(clamp_panel_width(100.0f, 320.0f), 320.0f);
  EXPECT_EQ(clamp_panel_width(std::numeric_limits<float>::quiet_NaN(), 320.0f), 640.0f);
  // A minimum edited above the maximum: the range is the maximum alone, never empty.
  EXPECT_EQ(clamp_panel_width(500.0f, 900.0f), 640.0f);
  EXPECT_EQ(clamp_panel_width(std::nullopt, std::numeric_limits<float>::quiet_NaN()), 640.0f);
  const WidthRange r = panel_width_range(900.0f);
  EXPECT_EQ(r.min, r.max);

  SidebarState s;
  // Widths are stored in whole units: 400.5 goes up to 401 and 400.4 down to 400.
  s.set_right_width(400.5f);
  EXPECT_EQ(s.right_w, 401.0f);
  s.set_right_width(400.4f);
  EXPECT_EQ(s.right_w, 400.0f);
  s.changed = false;
  // Equal to the stored width after rounding, so there is nothing to save.
  s.set_right_width(400.0f);
  EXPECT_FALSE(s.changed);
  // The setter clamps by itself; callers may pass a raw drag position.
  s.set_left_width(5000.0f);
  EXPECT_EQ(s.left_w, 640.0f);
  EXPECT_TRUE(s.changed);
}

}  // namespace
}  // namespace talvane::sidebar
