/*
 * Checks the rules behind the presets panel with plain values alone: no frame is drawn, and
 * widths, trouble lines and pointer results are passed in as arguments. Most tests build presets
 * or entries, call one function and compare the text, rectangle or action that comes back. The
 * hover and rename tests instead carry one PanelView through several calls, so the order of their
 * steps matters: each call reads what the one before it left there. The save test does the same
 * with a PresetEditor. Expected sizes are written out as sums of row heights, gaps and margins, so
 * a changed metric has to be changed here too.
 */
#include "sidebar/presets_panel/model.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace talvane::sidebar::presets_panel {
namespace {

using ::testing::ElementsAre;
namespace a = presets::action;

// Each id gets an empty JSON object as its settings, enough for tests that depend on which modules
// are present and not on their values. An id listed twice is still one module.
Preset carrying(std::vector<ModuleId> ids, Mode mode = Mode::layered, std::string name = "P") {
  Preset p;
  p.name = std::move(name);
  p.mode = mode;
  for (ModuleId id : ids) p.modules[id] = json::Value(json::Object{});
  return p;
}

TEST(PresetsModel, Matching) {
  struct Case {
    std::string_view name, query;
    bool want;
  };
  // Blanks are trimmed from the ends of the query but count inside it: "n h" matches across the
  // space of "Golden Hour". Case is folded but accents are kept, so "ete" does not find "Été". A
  // byte that is not valid UTF-8 still matches itself. In the "\xff b" literal the space also ends
  // the hex escape; without it the b would be read as another hex digit.
  for (const Case& c : {Case{"Golden Hour", "", true}, Case{"Golden Hour", "   ", true},
                        Case{"Golden Hour", "GOLD", true}, Case{"Golden Hour", " hour ", true},
                        Case{"Golden Hour", "n h", true}, Case{"Golden Hour", "silver", false}, Case{"", "a", false},
                        // Letters beyond ASCII match in either case.
                        Case{"ÉTÉ INDIEN", "été", true}, Case{"Ночь", "НОЧ", true}, Case{"ΣΚΙΆ", "σκιά", true},
                        Case{"Été", "ete", false}, Case{"Bad \xff byte", "\xff b", true}})
    EXPECT_EQ(matches(c.name, c.query), c.want) << c.name << " / '" << c.query << "'";

  const std::vector<PresetEntry> entries{{"b", {"Bright"}}, {"a", {"Amber"}}, {"c", {"Brown"}}};
  std::vector<std::string> stems;
  for (const PresetEntry& e : matching(entries, "BR")) stems.push_back(e.stem);
  EXPECT_THAT(stems, ElementsAre("b", "c")) << "store order is kept";
}

TEST(PresetsModel, SummaryAndShortLabels) {
  using M = ModuleId;
  struct Case {
    Preset preset;
    std::string_view want;
  };
  // A layered preset names at most three modules and counts the rest: five modules give three
  // labels and "+2". The ids of the last two cases are passed in different orders and yield the
  // same labels, so the order of the text does not follow the order of insertion. A whole look
  // gives just the count, with its own singular.
  const std::vector<Case> cases{
      {carrying({}, Mode::layered), "Partial · nothing"},
      {carrying({M::grain}, Mode::whole_look), "Full look · 1 module"},
      {carrying({M::grain, M::exposure, M::sharpen}, Mode::whole_look), "Full look · 3 modules"},
      {carrying({M::paper_development, M::negative_conversion}), "Partial · Paper Dev, Negative"},
      {carrying({M::grain, M::film_stock, M::white_balance, M::exposure}), "Partial · Exposure, WB, Film, +1"},
      {carrying({M::enlarger, M::grain, M::film_stock, M::white_balance, M::exposure}),
       "Partial · Exposure, WB, Film, +2"},
  };
  for (const Case& c : cases) EXPECT_EQ(summary(c.preset), c.want);
  EXPECT_EQ(chip_label(M::capture_sharpen), "Capture");
  EXPECT_EQ(chip_label(M::film_density), "Density");
  EXPECT_EQ(chip_label(M::about), "About");
}

TEST(PresetsModel, ChipRows) {
  const std::vector<ModuleId> three{ModuleId::crop, ModuleId::grain, ModuleId::hdr};
  auto width = [](ModuleId) { return 50.0f; };  // three of them and two gaps of 6: 162
  EXPECT_EQ(rows_of_chips({}, width, 100.0f), ChipRows(1)) << "an empty list is one empty row";
  EXPECT_EQ(rows_of_chips(three, width, 162.0f), (ChipRows{three}));
  // One point too narrow: two chips and a gap take 50 + 6 + 50 = 106, the third would need 162, so
  // it starts a new row.
  EXPECT_EQ(rows_of_chips(three, width, 161.0f), (ChipRows{{ModuleId::crop, ModuleId::grain}, {ModuleId::hdr}}));
  auto wide = [](ModuleId id) { return id == ModuleId::grain ? 300.0f : 50.0f; };
  EXPECT_EQ(rows_of_chips(three, wide, 100.0f), (ChipRows{{ModuleId::crop}, {ModuleId::grain}, {ModuleId::hdr}}))
      << "a chip wider than the row stands alone and is kept";
  EXPECT_EQ(chip_width_for(20.0f), 58.0f);
}

TEST(PresetsModel, ListGeometry) {
  // An empty list keeps the height of one row, 42, in either view.
  EXPECT_EQ(list_height(0, PresetView::list, 300.0f), 42.0f);
  EXPECT_EQ(list_height(0, PresetView::thumbs, 300.0f), 42.0f);
  EXPECT_EQ(list_height(3, PresetView::list, 300.0f), 3 * 42.0f + 2 * 4.0f);
  const TileSize t = tile_size(308.0f);
  EXPECT_EQ(t.width, 150.0f);
  EXPECT_EQ(t.picture_h, 100.0f);
  EXPECT_EQ(list_height(3, PresetView::thumbs, 308.0f), 2 * (100.0f + 26.0f) + 8.0f);
  EXPECT_EQ(list_height(4, PresetView::thumbs, 308.0f), 2 * (100.0f + 26.0f) + 8.0f);
  EXPECT_EQ(list_height(1, PresetView::thumbs, 308.0f), 126.0f);

  // Rows repeat every 42 + 4 = 46 points, so row 2 starts at 20 + 2 * 46 = 112.
  EXPECT_EQ(row_rect(2, {10.0f, 20.0f}, 300.0f), (kit::Rect{{10.0f, 112.0f}, {310.0f, 154.0f}}));
  EXPECT_EQ(tile_picture(2, {10.0f, 20.0f}, 308.0f), (kit::Rect{{10.0f, 154.0f}, {160.0f, 254.0f}}))
      << "the third tile sits alone on the left of the second line";
  EXPECT_EQ(tile_picture(1, {10.0f, 20.0f}, 308.0f), (kit::Rect{{168.0f, 20.0f}, {318.0f, 120.0f}}));

  // The picture keeps its proportions and is centred. The square scales by 100 / 400 to 100 x 100,
  // leaving 25 on the left and right; the 600 x 200 one scales by 150 / 600 to 150 x 50, leaving
  // 25 above and below.
  EXPECT_EQ(fitted({{0, 0}, {150, 100}}, 400.0f, 400.0f), (kit::Rect{{25, 0}, {125, 100}}));
  EXPECT_EQ(fitted({{0, 0}, {150, 100}}, 600.0f, 200.0f), (kit::Rect{{0, 25}, {150, 75}}));
}

TEST(PresetsModel, PanelHeight) {
  PanelView v;
  EXPECT_EQ(panel_height(v, 42.0f, 0.0f), 102.0f + 42.0f);
  v.query_open = true;
  // The open query row adds 44; the trouble line adds its 22 and a gap of 8. With a trouble height
  // of 0, as above, the gap goes too.
  EXPECT_EQ(panel_height(v, 42.0f, 22.0f), 102.0f + 42.0f + 44.0f + 30.0f)
      << "the query row and a trouble line take 74 points";
  EXPECT_EQ(trouble(std::nullopt, "no config directory"), "no config directory");
  EXPECT_EQ(trouble("write failed", "no config directory"), "write failed");
  EXPECT_EQ(trouble(std::nullopt, std::nullopt), std::nullopt);
}

// Import beats the pill, the pill the list, the list the reset button.
TEST(PresetsModel, WhichActionWins) {
  const PresetAction apply = a::Apply{"p", false};
  struct Case {
    bool import, pill;
    std::optional<PresetAction> list;
    bool reset;
    std::optional<std::size_t> want;  // variant index
  };
  // Each case switches off the winner of the one before, so the next in rank shows.
  const std::vector<Case> cases{
      {true, true, apply, true, PresetAction(a::Import{}).index()},
      {false, true, apply, true, PresetAction(a::NewFromFrame{}).index()},
      {false, false, apply, true, apply.index()},
      {false, false, std::nullopt, true, PresetAction(a::ResetAll{}).index()},
      {false, false, std::nullopt, false, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto got = frame_result(c.import, c.pill, c.list, c.reset);
    // Compares the kind of action alone; the stem and mode inside it are not looked at.
    EXPECT_EQ(got ? std::optional(got->index()) : std::nullopt, c.want);
  }
}

TEST(PresetsModel, HoverIsReportedOnChangeOnly) {
  PanelView v;
  std::optional<PresetAction> result;
  settle_hover(v, "a", result);
  ASSERT_TRUE(result);
  EXPECT_EQ(std::get<a::Preview>(*result).stem, "a");
  result.reset();
  settle_hover(v, "a", result);
  EXPECT_FALSE(result) << "the same hover again";
  settle_hover(v, std::nullopt, result);
  EXPECT_EQ(std::get<a::Preview>(*result).stem, std::nullopt);

  // An action of the frame stays; the hover is taken all the same.
  result = a::Apply{"b", false};
  settle_hover(v, "b", result);
  EXPECT_TRUE(std::holds_alternative<a::Apply>(*result));
  EXPECT_EQ(v.hovered, "b");

  // The open menu's preset counts as hovered, and a forced hover beats both.
  result.reset();
  v.menu = "m";
  settle_hover(v, "b", result);
  EXPECT_EQ(v.hovered, "m");
  v.forced_hover = "f";
  // Needed because an action already in the result is kept: a preview left from the call before
  // would hide the one for "f". The menu is still set to "m" here, so the forced hover is tested
  // against it as well.
  result.reset();
  settle_hover(v, "c", result);
  EXPECT_EQ(std::get<a::Preview>(*result).stem, "f");
  result.reset();
  settle_hover(v, "d", result);
  EXPECT_FALSE(result) << "with a forced hover, other rows report nothing";
}

TEST(PresetsModel, RenameCommitAndCancel) {
  const PresetEntry entry{"golden", {"Golden"}};
  struct Case {
    std::string typed;
    bool escape, lost;
    std::optional<std::string> committed;
    bool still_open;
  };
  const std::vector<Case> cases{
      {"Amber ", false, true, "Amber ", false},     // as typed; the actions trim it
      {"   ", false, true, std::nullopt, false},    // blank: ends without an action
      {"Amber", true, true, std::nullopt, false},   // Escape wins over the lost focus
      {"Amber", false, false, std::nullopt, true},  // still typing
  };
  for (const Case& c : cases) {
    PanelView v;
    // The field starts from the display name, while the commit below identifies the preset by its
    // stem, "golden", whatever was typed.
    start_rename(v, entry);
    EXPECT_EQ(v.rename_text, "Golden");
    EXPECT_TRUE(v.rename_focus);
    v.rename_text = c.typed;
    const auto got = end_rename(v, c.escape, c.lost);
    if (c.committed) {
      ASSERT_TRUE(got);
      const auto& r = std::get<a::Rename>(*got);
      EXPECT_EQ(r.stem, "golden");
      EXPECT_EQ(r.name, *c.committed);
    } else {
      EXPECT_FALSE(got) << c.typed;
    }
    EXPECT_EQ(v.rename.has_value(), c.still_open) << c.typed;
  }
}

TEST(PresetsModel, MenuRows) {
  std::vector<ModuleId> all(presets::LOOK_MODULES.begin(), presets::LOOK_MODULES.end());
  const auto full = menu_rows(carrying(all, Mode::whole_look));
  // Both hints count the look modules the preset lacks: 19 - 19 = 0 here, 19 - 0 = 19 for the
  // empty preset below. Rows are addressed by position, so inserting a menu row or adding a look
  // module shifts these expectations.
  EXPECT_EQ(full[0].hint, "keeps 0");
  EXPECT_EQ(full[1].hint, "resets 0");
  EXPECT_EQ(full[4].hint, "19 of 19");
  EXPECT_FALSE(full[0].own_mode);
  EXPECT_TRUE(full[1].own_mode);

  const auto empty = menu_rows(carrying({}));
  EXPECT_EQ(empty[0].hint, "keeps 19");
  EXPECT_EQ(empty[1].hint, "resets 19");
  EXPECT_EQ(empty[4].hint, "0 of 19");
  EXPECT_TRUE(empty[0].own_mode);
  EXPECT_TRUE(empty[7].danger);

  std::vector<std::size_t> rules;
  for (std::size_t i = 0; i < empty.size(); ++i)
    if (rule_before(i, empty[i])) rules.push_back(i);
  EXPECT_THAT(rules, ElementsAre(2u, 7u));

  EXPECT_EQ(std::get<a::Apply>(*menu_action(MenuRowKind::ApplyWhole, "s")).whole_look, true);
  // Choosing Overwrite yields a request to ask first, not the overwrite itself.
  EXPECT_EQ(std::get<a::AskOverwrite>(*menu_action(MenuRowKind::Overwrite, "s")).stem, "s");
  EXPECT_EQ(std::get<a::Delete>(*menu_action(MenuRowKind::Delete, "s")).stem, "s");
  // Renaming begins in the panel's own state, so the row yields no action.
  EXPECT_FALSE(menu_action(MenuRowKind::Rename, "s"));
  // An index past the five palette colours wraps round when drawn: 7 - 5 = 2.
  EXPECT_EQ(preset_colour(presets::PresetColour::palette(7)), PRESET_PALETTE[2]);
  EXPECT_EQ(preset_colour(presets::PresetColour::custom(1, 2, 3)), kit::Color32::from_rgb(1, 2, 3));
}

TEST(PresetsModel, SaveRuleAndChipToggles) {
  PresetEditor d;
  d.offered = {ModuleId::exposure, ModuleId::grain};
  d.chosen = {ModuleId::exposure, ModuleId::grain};
  struct Case {
    std::string name;
    bool want;
  };
  for (const Case& c : {Case{"", false}, Case{"   ", false}, Case{" \t", false}, Case{" x ", true}}) {
    d.name = c.name;
    EXPECT_EQ(can_save(d), c.want) << "'" << c.name << "'";
  }
  // Both modules start out chosen, so these two toggles remove them; toggling grain again below
  // puts it back.
  toggle_chip(d, ModuleId::exposure);
  toggle_chip(d, ModuleId::grain);
  EXPECT_TRUE(d.chosen.empty());
  EXPECT_FALSE(can_save(d)) << "no module included";
  EXPECT_EQ(includes_count(d), "0 of 2 modules");
  toggle_chip(d, ModuleId::grain);
  EXPECT_TRUE(can_save(d));
  EXPECT_THAT(d.chosen, ElementsAre(ModuleId::grain));
  EXPECT_EQ(includes_count(d), "1 of 2 modules");
}

TEST(PresetsModel, SwatchSelection) {
  using presets::PresetColour;
  // Selection does not wrap as drawing does: palette index 7 is drawn in colour 2, yet swatch 2 is
  // not marked.
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(swatch_selected(PresetColour::palette(2), i), i == 2) << i;
    EXPECT_FALSE(swatch_selected(PresetColour::custom(255, 89, 94), i)) << "a custom colour selects none";
    EXPECT_FALSE(swatch_selected(PresetColour::palette(7), i)) << "an index past the palette selects none";
  }
  EXPECT_NE(mode_note(Mode::layered), mode_note(Mode::whole_look));
}

}  // namespace
}  // namespace talvane::sidebar::presets_panel
