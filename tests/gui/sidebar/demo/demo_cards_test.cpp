#include "sidebar/demo/demo_cards.hpp"

#include <gtest/gtest.h>

#include "sidebar/demo/demo_scenes.hpp"
#include "support/widget_frame.hpp"

namespace talvane::sidebar::demo {
namespace {

using testing::WidgetFrame;

TEST(DemoCards, TheFramePaintsUnderItsContent) {
  WidgetFrame f;
  kit::Rect card;
  const auto vs = f.frame([&](kit::Ui& ui) {
    ui.set_item_spacing({0.0f, 0.0f});
    card = card_frame(ui, [](kit::Ui& body) { body.allocate_space({100.0f, 40.0f}); });
    EXPECT_EQ(ui.available_rect().min.y, card.max.y) << "the card is taken as an item";
  });
  EXPECT_EQ(card, (kit::Rect{{0.0f, 0.0f}, {116.0f, 56.0f}}));
  // The white ground comes first in the draw list, under whatever the body painted.
  EXPECT_NEAR(testing::bounds_of(vs, kit::kWhite).width(), 116.0f, 1.5f);
}

TEST(DemoCards, HairlineIsOneDevicePixel) {
  WidgetFrame f(true, {400.0f, 300.0f}, 2.0f);
  f.frame([](kit::Ui& ui) {
    const float before = ui.available_rect().min.y;
    ui.set_item_spacing({0.0f, 0.0f});
    hairline_rule(ui);
    EXPECT_EQ(ui.available_rect().min.y - before, 0.5f);
  });
}

TEST(DemoScenes, SliderCardsStackInTheColumn) {
  WidgetFrame f;
  DemoState state = demo_state(kSliderScene);
  std::vector<kit::DrawVertex> vs;
  for (int i = 0; i < 2; ++i) vs = f.frame([&](kit::Ui& ui) { scenes(state, ui); });
  // Three rows of 32 with 8 between, in a card padded by 8; two gaps of 8 above it.
  const kit::Rect first = testing::bounds_of(vs, kit::kWhite, {{-1, -1}, {400, 150}});
  EXPECT_NEAR(first.min.y, 16.0f, 1.0f);
  EXPECT_NEAR(first.max.y, 16.0f + 128.0f, 1.0f);
  EXPECT_NEAR(first.width(), 348.0f, 1.5f) << "the card's width";
}

// The presets and contact-sheet scenes: the scene's row_gap, then the card's own, so
// the card's top is 16 points down, row_gap in from the left.
TEST(DemoScenes, ThePresetsAndSheetCardsStartTwoRowGapsDown) {
  struct Case {
    std::uint8_t scene;
    kit::Color32 card;
  };
  for (const Case c : {Case{kPresetsScene, kit::kWhite}, Case{kContactSheetScene, kit::Color32::from_gray(0xf5)}}) {
    WidgetFrame f(true, {800.0f, 1000.0f});
    DemoState state = demo_state(c.scene);
    std::vector<kit::DrawVertex> vs;
    for (int i = 0; i < 2; ++i) vs = f.frame([&](kit::Ui& ui) { scenes(state, ui); });
    const kit::Rect card = testing::bounds_of(vs, c.card, {{-1, -1}, {400, 60}});
    EXPECT_NEAR(card.min.y, 16.0f, 1.0f) << int{c.scene};
    EXPECT_NEAR(card.min.x, 8.0f, 1.0f) << int{c.scene};
  }
}

TEST(DemoScenes, ChipsOverTheirMaximumStillShowTheirValue) {
  WidgetFrame f;
  DemoState state = demo_state(kMiniScene);
  state.chips[0] = 7.5f;  // DIR's maximum is 2
  f.frame([&](kit::Ui& ui) { scenes(state, ui); });
  EXPECT_EQ(state.chips[0], 7.5f);
}

TEST(DemoScenes, AModuleSceneShowsItsTabAndItsCards) {
  struct Case {
    ModuleId module;
    Tab tab;
  };
  for (const Case c : {Case{ModuleId::input, Tab::File}, Case{ModuleId::crop, Tab::Geom},
                       Case{ModuleId::exposure, Tab::Tone}, Case{ModuleId::film_stock, Tab::Film},
                       Case{ModuleId::paper_stock, Tab::Print}, Case{ModuleId::interface, Tab::App}}) {
    WidgetFrame f;
    DemoState state = demo_state(static_cast<std::uint8_t>(c.module));
    ASSERT_EQ(state.sidebar.tab, Tab::File);
    f.frame([&](kit::Ui& ui) { scenes(state, ui); });
    EXPECT_EQ(state.sidebar.tab, c.tab);
    EXPECT_EQ(state.sidebar.changed, c.tab != Tab::File) << "a module already on the tab changes nothing";
  }
  // The first card stands row_gap in from the column's top and left, the column's width
  // less its two margins wide.
  WidgetFrame f;
  DemoState state = demo_state(static_cast<std::uint8_t>(ModuleId::grain));
  std::vector<kit::DrawVertex> vs;
  for (int i = 0; i < 2; ++i) vs = f.frame([&](kit::Ui& ui) { scenes(state, ui); });
  const kit::Rect first = testing::bounds_of(vs, kit::kWhite, {{-1, -1}, {400, 100}});
  EXPECT_NEAR(first.min.y, 8.0f, 1.0f);
  EXPECT_NEAR(first.min.x, 8.0f, 1.0f);
  EXPECT_NEAR(first.width(), 348.0f, 1.5f);
}

}  // namespace
}  // namespace talvane::sidebar::demo
