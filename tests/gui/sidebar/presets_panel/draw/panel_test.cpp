#include "sidebar/presets_panel/draw/panel.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sidebar/menu/menu.hpp"
#include "sidebar/presets_panel/draw/palette.hpp"
#include "support/widget_frame.hpp"

namespace talvane::sidebar::presets_panel {
namespace {

namespace a = presets::action;
using testing::WidgetFrame;

// A card of 348 x 400 at the origin: the head's buttons are centred on y 24 (search at
// x 253, view 289, reset 325), row i spans y 48 + 46 i to 90 + 46 i, the foot's pill
// starts at (14, 360) and the import button spans x 308 to 334.
constexpr kit::Rect kCard{{0.0f, 0.0f}, {348.0f, 400.0f}};
constexpr kit::Vec2 kSearch{253.0f, 24.0f}, kView{289.0f, 24.0f}, kReset{325.0f, 24.0f};
constexpr kit::Vec2 kImport{321.0f, 373.0f}, kPill{60.0f, 373.0f};
kit::Vec2 row(std::size_t i) { return {100.0f, 69.0f + 46.0f * static_cast<float>(i)}; }

struct Panel : ::testing::Test {
  Panel() {
    for (const auto& [stem, name, mode] :
         {std::tuple{"warm", "Warm", Mode::layered}, std::tuple{"cold", "Cold Scan", Mode::whole_look},
          std::tuple{"grain", "Grain", Mode::layered}}) {
      Preset p;
      p.name = name;
      p.mode = mode;
      p.modules[ModuleId::grain] = json::Value(json::Object{});
      entries.push_back({stem, std::move(p)});
    }
  }
  PresetsPanelArgs args() { return {entries, status, nullptr, actions, view, preset_view, file_name}; }
  // One frame of the panel, and then of its floating menus; the actions of the frame.
  std::vector<PresetAction> frame() {
    std::vector<PresetAction> out;
    f.frame([&](kit::Ui& ui) {
      PresetsPanelArgs in = args();
      if (auto r = show(ui, kCard, in)) out.push_back(std::move(*r));
      if (auto r = show_open_menu(ui, ui.ctx().screen_rect(), in, false)) out.push_back(std::move(*r));
    });
    return out;
  }
  std::vector<PresetAction> click(kit::Vec2 at, kit::PointerButton button = kit::PointerButton::Primary) {
    std::vector<PresetAction> all;
    auto run = [&] {
      auto got = frame();
      all.insert(all.end(), got.begin(), got.end());
    };
    f.h.move_pointer(at);
    run();
    f.h.press(button);
    run();
    f.h.release(button);
    run();
    return all;
  }
  template <class T>
  static std::vector<T> only(const std::vector<PresetAction>& actions) {
    std::vector<T> out;
    for (const PresetAction& x : actions)
      if (const T* t = std::get_if<T>(&x)) out.push_back(*t);
    return out;
  }

  WidgetFrame f{false, {800.0f, 600.0f}};
  std::vector<PresetEntry> entries;
  std::optional<std::string> status;
  presets::PresetPanelState actions;
  PanelView view;
  PresetView preset_view = PresetView::list;
  std::string file_name = "a.dng";
};

TEST_F(Panel, ARowAppliesInItsOwnModeAndReportsItsHover) {
  auto got = click(row(1));
  ASSERT_EQ(only<a::Apply>(got).size(), 1u);
  EXPECT_EQ(only<a::Apply>(got)[0].stem, "cold");
  EXPECT_TRUE(only<a::Apply>(got)[0].whole_look);
  const auto hovers = only<a::Preview>(got);
  ASSERT_EQ(hovers.size(), 1u) << "reported once, on change";
  EXPECT_EQ(hovers[0].stem, "cold");

  got = click(row(0));
  EXPECT_FALSE(only<a::Apply>(got)[0].whole_look);
  ASSERT_EQ(only<a::Preview>(got).size(), 1u) << "the clicked row stays hovered";
  EXPECT_EQ(view.hovered, "warm");
  f.h.move_pointer({600.0f, 500.0f});
  got = frame();
  for (auto& more : frame()) got.push_back(std::move(more));
  ASSERT_EQ(only<a::Preview>(got).size(), 1u);
  EXPECT_EQ(only<a::Preview>(got)[0].stem, std::nullopt);
}

TEST_F(Panel, TheFootsButtons) {
  EXPECT_EQ(only<a::Import>(click(kImport)).size(), 1u);
  EXPECT_EQ(only<a::NewFromFrame>(click(kPill)).size(), 1u);
  file_name.clear();
  EXPECT_TRUE(only<a::NewFromFrame>(click(kPill)).empty()) << "no picture, no new preset";
  EXPECT_EQ(only<a::ResetAll>(click(kReset)).size(), 1u);
}

TEST_F(Panel, TheSearchFiltersAndClosingEmptiesIt) {
  click(kSearch);
  EXPECT_TRUE(view.query_open);
  view.query = " SCAN ";
  auto got = click(row(0) + kit::Vec2{0.0f, 44.0f});
  ASSERT_EQ(only<a::Apply>(got).size(), 1u);
  EXPECT_EQ(only<a::Apply>(got)[0].stem, "cold") << "the only match, shown first under the query row";
  click(kSearch);
  EXPECT_FALSE(view.query_open);
  EXPECT_EQ(view.query, "");
  click(kSearch);
  EXPECT_TRUE(view.query_open);
  EXPECT_EQ(view.query, "");
}

// A secondary click opens the row's menu; while it hangs there the head's and the list's
// buttons do nothing, and a secondary click on reset trades it for the pin menu.
TEST_F(Panel, MenusMakeThePanelInert) {
  auto got = click(row(2), kit::PointerButton::Secondary);
  EXPECT_EQ(view.menu, "grain");
  EXPECT_EQ(view.hovered, "grain");
  EXPECT_EQ(view.menu_anchor, (kit::Rect{{8.0f, 140.0f}, {340.0f, 182.0f}}));
  EXPECT_TRUE(only<a::Apply>(got).empty());

  click(kView);
  EXPECT_EQ(preset_view, PresetView::list) << "the press came while the menu hung there";
  EXPECT_FALSE(view.menu) << "a press outside the menu closes it";
  view.menu = "grain";
  click(kReset, kit::PointerButton::Secondary);
  EXPECT_FALSE(view.menu);
  ASSERT_TRUE(view.reset_menu);
  EXPECT_EQ(view.reset_menu->center(), kReset);
}

// The reset button's pin menu: a press outside closes it, its row toggles the pin.
TEST_F(Panel, ThePinMenu) {
  click(kReset, kit::PointerButton::Secondary);
  ASSERT_TRUE(view.reset_menu);
  auto got = click({600.0f, 500.0f});
  EXPECT_FALSE(view.reset_menu);
  EXPECT_TRUE(only<a::ToggleResetAllPin>(got).empty());

  click(kReset, kit::PointerButton::Secondary);
  const float row_y = kReset.y + theme::metric(&theme::Metrics::menu_pad_y) + menu::caption_h() +
                      theme::metric(&theme::Metrics::menu_row) / 2.0f;
  got = click({kReset.x + 40.0f, row_y});
  EXPECT_EQ(only<a::ToggleResetAllPin>(got).size(), 1u);
  EXPECT_FALSE(view.reset_menu);
  EXPECT_TRUE(only<a::ResetAll>(got).empty());
}

TEST_F(Panel, TheContextMenu) {
  // Opened near the bottom right of the screen, it moves up and left into view.
  view.menu = "grain";
  view.menu_anchor = {{700.0f, 560.0f}, {790.0f, 590.0f}};
  kit::Rect card;
  f.frame([&](kit::Ui& ui) {
    PresetsPanelArgs in = args();
    menu(ui, in);
    card = ui.min_rect();
  });
  EXPECT_LE(card.max.x, 800.0f);
  EXPECT_LE(card.max.y, 600.0f);
  EXPECT_EQ(card.width(), 262.0f);

  // Rename: no action, the field opens on the name; a stem gone closes the menu.
  preset_view = PresetView::list;
  view.menu = "grain";
  float head = 0.0f;
  f.frame([&](kit::Ui& ui) { head = head_h(ui); });
  frame();  // the list sets the anchor from the row
  // Two rows and a gap, then the rule's margins and pixel, then half the Rename row.
  const float rename_y = view.menu_anchor.center().y + 7.0f + head + 2 * 34.0f + 1.0f + 11.0f + 17.0f;
  auto got = click({100.0f, rename_y});
  EXPECT_TRUE(got.empty() || only<a::Preview>(got).size() == got.size());
  EXPECT_FALSE(view.menu);
  EXPECT_EQ(view.rename, "grain");
  EXPECT_EQ(view.rename_text, "Grain");

  view.menu = "nobody";
  frame();
  EXPECT_FALSE(view.menu);
}

TEST_F(Panel, EditorSaveRuleChipsSwatchesAndCancel) {
  PresetEditor d;
  d.offered = {ModuleId::exposure, ModuleId::grain};
  d.chosen = {ModuleId::exposure};
  d.colour = presets::PresetColour::custom(1, 2, 3);
  actions.editor = d;
  // SAVE sits at (8, 400 - 32 - 8); Cancel 92 points right of it.
  const kit::Vec2 save{50.0f, 376.0f}, cancel{142.0f, 376.0f};
  EXPECT_TRUE(only<a::SaveEditor>(click(save)).empty()) << "a blank name";
  actions.editor->name = "Dusk";
  EXPECT_EQ(only<a::SaveEditor>(click(save)).size(), 1u);

  // The first swatch: the group ends 3 points in from the body's right edge at 340.
  const float first = 340.0f - 3.0f - (5 * 26.0f + 4 * 8.0f) + 13.0f;
  const float colour_y = 66.0f + 38.0f + 8.0f + 19.0f;
  click({first + 2 * 34.0f, colour_y});
  EXPECT_EQ(actions.editor->colour, presets::PresetColour::palette(2));

  // Chips: the first row under the well's caption; exposure is the first chip.
  float chips_y = 0.0f;
  f.frame([&](kit::Ui& ui) {
    PresetsPanelArgs in = args();
    chips_y = editor_h(ui.ctx(), in, 348.0f);  // measured in a frame
    show(ui, kCard, in);
  });
  const float well_bottom = 66.0f + (chips_y - 114.0f);
  click({30.0f, well_bottom - 8.0f - 13.0f});
  EXPECT_TRUE(actions.editor->chosen.empty());
  EXPECT_TRUE(only<a::SaveEditor>(click(save)).empty()) << "no module included";

  click(cancel);
  EXPECT_FALSE(actions.editor);
  EXPECT_FALSE(actions.editing_stem);
}

// A SAVE that failed keeps the draft open, and the editor shows the error above its
// buttons: one line of 22 points and a row_gap more, or a line more for each row a long
// text wraps to, within the card's inner width.
TEST_F(Panel, TheEditorShowsTheErrorOfTheLastAction) {
  PresetEditor d;
  d.name = "Dusk";
  d.offered = {ModuleId::exposure};
  d.chosen = {ModuleId::exposure};
  actions.editor = d;
  float closed = 0.0f;
  f.frame([&](kit::Ui& ui) { closed = height(ui.ctx(), args(), 348.0f); });
  const float line = 15.0f;  // a row of the 12-point note font
  for (const std::string& message :
       {std::string("cannot write dusk.json: Permission denied"), "xxx " + std::string(300, 'y')}) {
    actions.message = message;
    float h = 0.0f;
    const kit::FrameOutput out = f.h.run_ui([&](kit::Ui& ui) {
      PresetsPanelArgs in = args();
      h = height(ui.ctx(), in, 348.0f);
      show(ui, kCard, in);
    });
    const float taller = h - closed;
    if (message.size() < 50)
      EXPECT_NEAR(taller, 30.0f, 1.0f) << "one row and a gap";
    else
      EXPECT_GE(taller, 30.0f + 2.0f * line - 1.0f) << "a long error wraps onto rows of its own";
    const kit::Rect text = testing::shown_in(out, draw::error_ink());
    ASSERT_TRUE(text.is_positive()) << "the error is drawn";
    // SAVE's top lies at 400 - 32 - 8 = 360; the line's band ends row_gap above it.
    EXPECT_GE(text.min.y, 352.0f - taller + 8.0f - 1.0f) << message.size();
    EXPECT_LE(text.max.y, 352.0f) << message.size();
    EXPECT_GE(text.min.x, 15.0f);
    EXPECT_LE(text.max.x, 332.0f) << "wrapped within the card";
  }
}

// Where the card is too short for its trouble line, the line takes the list's room, cut
// to it: it never lies over the head or the foot.
TEST_F(Panel, AShortCardsTroubleLineKeepsOffTheHeadAndTheFoot) {
  actions.message = "2 modules of this preset could not be read: Grain (unknown variant); Selective (at most 64 bands)";
  for (const float card_h : {400.0f, 110.0f, 90.0f}) {
    const kit::Rect card{{0.0f, 0.0f}, {348.0f, card_h}};
    const kit::FrameOutput out = f.h.run_ui([&](kit::Ui& ui) {
      PresetsPanelArgs in = args();
      show(ui, card, in);
    });
    const kit::Rect text = testing::shown_in(out, draw::error_ink());
    if (!text.is_positive()) continue;  // no room left at all
    EXPECT_GE(text.min.y, 8.0f + 32.0f + 8.0f - 0.5f) << card_h << ": under the head";
    EXPECT_LE(text.max.y, card_h - 8.0f - 38.0f - 8.0f + 0.5f) << card_h << ": above the foot";
  }
}

// The name field of an editor scrolled down is cut to the editor's body like the rest of
// it: none of the name shows between the "from" line and the body's top.
TEST_F(Panel, TheEditorsNameFieldScrollsUnderTheBodysTop) {
  PresetEditor d;
  d.name = "Evening";
  d.offered = {ModuleId::exposure};
  actions.editor = d;
  const kit::Rect card{{0.0f, 0.0f}, {348.0f, 240.0f}};  // a body of 94 points: it scrolls
  const float body_top = 18.0f + 22.0f + 18.0f + 8.0f;
  const kit::Rect above{{0.0f, 36.0f}, {348.0f, body_top}}, name_row{{0.0f, body_top}, {348.0f, body_top + 38.0f}};
  kit::FrameOutput out;
  auto frame = [&] {
    out = f.h.run_ui([&](kit::Ui& ui) {
      PresetsPanelArgs in = args();
      show(ui, card, in);
    });
  };
  frame();
  const kit::Rect name = testing::shown_in(out, text::ink(), name_row);
  ASSERT_TRUE(name.is_positive()) << "the name shows in its row";
  f.h.move_pointer({170.0f, body_top + 60.0f});
  f.h.scroll({0.0f, -1.0f});  // one notch: the name's row moves up by 40 points
  frame();
  frame();
  EXPECT_FALSE(testing::shown_in(out, text::ink(), name_row).is_positive()) << "the body scrolled";
  const kit::Rect shown = testing::shown_in(out, text::ink(), above);
  EXPECT_FALSE(shown.is_positive()) << "the name shows from y " << shown.min.y << " above the body's top at "
                                    << body_top;
}

TEST_F(Panel, EmptyListsAndHeights) {
  entries.clear();
  std::vector<kit::DrawVertex> vs;
  float h = 0.0f;
  f.frame([&](kit::Ui& ui) {
    PresetsPanelArgs in = args();
    h = height(ui.ctx(), in, 348.0f);
    show(ui, kCard, in);
  });
  EXPECT_EQ(h, 102.0f + 42.0f);
  status = "no config directory";
  f.frame([&](kit::Ui& ui) { h = height(ui.ctx(), args(), 348.0f); });
  EXPECT_EQ(h, 102.0f + 42.0f + 30.0f) << "the store's status takes the trouble line";

  // A dock too short for its gaps draws a card of no height and nothing of the panel.
  std::optional<PresetAction> got;
  f.frame([&](kit::Ui& ui) {
    PresetsPanelArgs in = args();
    got = dock(ui, 364.0f, {{0.0f, 0.0f}, {364.0f, 10.0f}}, in);
  });
  EXPECT_FALSE(got);
}

}  // namespace
}  // namespace talvane::sidebar::presets_panel
