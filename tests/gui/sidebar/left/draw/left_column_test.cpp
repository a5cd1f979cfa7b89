#include "sidebar/left/draw/left_column.hpp"

#include <gtest/gtest.h>

#include "support/widget_frame.hpp"

namespace talvane::sidebar::left {
namespace {

namespace kit = ui::kit;

// The column over the left of a 364 x `height` screen, with a dock that asks for
// `natural` points and counts its draws.
struct ColumnFrame {
  explicit ColumnFrame(float height = 900.0f) : f(false, {800.0f, height}), height(height) {}

  LeftColumnLayout run() {
    LeftColumnLayout out;
    auto dock_height = [&](float) { return natural; };
    auto dock_draw = [&](kit::Ui&, float, kit::Rect r) -> std::optional<presets::PresetAction> {
      ++dock_draws;
      dock_rect = r;
      return std::nullopt;
    };
    painted = f.frame([&](kit::Ui& ui) {
      out = sections(ui, {{0.0f, 0.0f}, {364.0f, height}}, state, in, {dock_height, dock_draw});
    });
    return out;
  }
  void drag(kit::Vec2 from, kit::Vec2 to) {
    f.h.move_pointer(from);
    run();
    f.h.press();
    run();
    f.h.move_pointer({from.x, (from.y + to.y) / 2.0f});
    run();
    f.h.move_pointer(to);
    run();
    f.h.release();
    run();
  }

  testing::WidgetFrame f;
  float height;
  SidebarState state;
  LeftColumnInputs in;
  float natural = 100.0f;
  int dock_draws = 0;
  kit::Rect dock_rect;
  std::vector<kit::DrawVertex> painted;
};

TEST(LeftColumnDraw, CardsTheirFoldsAndTheSheet) {
  ColumnFrame c;
  // Both unfolded: 2 x 8 + 178 (Info) + 2 x 8 + 192 (Scopes); the dock 100 + 16, grips 20.
  LeftColumnLayout out = c.run();
  EXPECT_FLOAT_EQ(out.sheet.min.y, 402.0f + 20.0f + 116.0f + 20.0f);
  EXPECT_FLOAT_EQ(out.sheet.max.y, 892.0f);
  EXPECT_EQ(c.dock_draws, 1);
  EXPECT_FLOAT_EQ(c.dock_rect.min.y, 422.0f);
  EXPECT_FALSE(c.state.changed);

  // A click on the Info card's top folds it; the section shrinks to its 44-point head.
  c.f.click({100.0f, 30.0f}, [&] { c.run(); });
  EXPECT_TRUE(c.state.left_folded.contains(LeftCard::Info));
  EXPECT_TRUE(c.state.changed) << "a fold is saved";
  out = c.run();
  EXPECT_FLOAT_EQ(out.sheet.min.y, 16.0f + 44.0f + 16.0f + 192.0f + 20.0f + 116.0f + 20.0f);

  // The Scopes header folds the Scopes card: two heads, each under 2 x row_gap.
  c.state.changed = false;
  c.f.click({100.0f, 16.0f + 44.0f + 16.0f + 20.0f}, [&] { c.run(); });
  EXPECT_EQ(c.state.left_folded, (std::set<LeftCard>{LeftCard::Info, LeftCard::Scopes}));
  EXPECT_TRUE(c.state.changed);
  out = c.run();
  EXPECT_FLOAT_EQ(out.sheet.min.y, 120.0f + 20.0f + 116.0f + 20.0f);

  // A click on a folded head unfolds it.
  c.f.click({100.0f, 30.0f}, [&] { c.run(); });
  EXPECT_EQ(c.state.left_folded, (std::set<LeftCard>{LeftCard::Scopes}));
}

TEST(LeftColumnDraw, GripsStoreHeightsAndMarkThemForSaving) {
  ColumnFrame c;
  // The first grip is under the cards (402..422): dragging it up 100 stores 302.
  c.drag({182.0f, 412.0f}, {182.0f, 312.0f});
  ASSERT_TRUE(c.state.left_accordion);
  EXPECT_NEAR(*c.state.left_accordion, 302.0f, 1.0f);
  EXPECT_TRUE(c.state.changed) << "a grip's height is saved";
  // Dragging far down stops at cap, 540.
  c.drag({182.0f, *c.state.left_accordion + 10.0f}, {182.0f, 890.0f});
  EXPECT_EQ(*c.state.left_accordion, 540.0f);

  // The dock's grip dragged up past its top hides the dock: nothing more is drawn in it.
  c.state.changed = false;
  const float grip = 540.0f + 20.0f + 112.0f + 10.0f;  // the dock's 112 (652 - 540) and half the grip
  c.drag({182.0f, grip}, {182.0f, 100.0f});
  ASSERT_TRUE(c.state.left_presets);
  EXPECT_EQ(*c.state.left_presets, 0.0f);
  EXPECT_TRUE(c.state.changed);
  c.dock_draws = 0;
  const LeftColumnLayout out = c.run();
  EXPECT_EQ(c.dock_draws, 0);
  EXPECT_FALSE(out.action);
  EXPECT_FLOAT_EQ(out.sheet.min.y, 540.0f + 40.0f) << "its grip stays";
}

TEST(LeftColumnDraw, AShortColumnLeavesEverythingToTheSheet) {
  ColumnFrame c(240.0f);
  const LeftColumnLayout out = c.run();
  EXPECT_EQ(c.dock_draws, 0);
  EXPECT_FLOAT_EQ(out.sheet.min.y, 40.0f) << "both grips at the top";
  EXPECT_FLOAT_EQ(out.sheet.height(), 192.0f);
}

TEST(ScopesCardDraw, NoMeasurementAndTheLumaCurve) {
  testing::WidgetFrame f(false);
  const kit::Rect rect{{0.0f, 0.0f}, {348.0f, 192.0f}};
  LeftColumnInputs in;
  auto paint = [&] { return f.frame([&](kit::Ui& ui) { scopes_card(ui, rect, in); }); };
  const kit::Color32 luma = kit::Color32::from_gray(0xa3);
  const auto none = paint();
  EXPECT_TRUE(testing::painted(none, kit::Color32::from_gray(0x8a))) << "No measurement yet";
  EXPECT_FALSE(testing::painted(none, luma));

  // All counts in bin 255: bins 254 and 255 reach the top, bin 253 stands at sqrt(1/5).
  Histogram h{};
  h[255] = 1600;
  in.luma = &h;
  const auto curve = paint();
  const kit::Rect top = testing::bounds_of(curve, luma, {{346.0f, -1.0f}, {349.0f, 193.0f}});
  EXPECT_NEAR(top.min.y, 0.0f, 1e-3f);
  const float x253 = (253.5f) * 348.0f / 256.0f;
  const kit::Rect at253 = testing::bounds_of(curve, luma, {{x253 - 0.01f, -1.0f}, {x253 + 0.01f, 193.0f}});
  EXPECT_NEAR(at253.min.y, 192.0f * (1.0f - std::sqrt(0.2f)), 1e-2f);
}

TEST(ScrimDraw, FadesInward) {
  testing::WidgetFrame f;
  const auto vs = f.frame([&](kit::Ui& ui) { scrim(ui.painter(), {{0.0f, 0.0f}, {100.0f, 200.0f}}, Edge::Bottom, 52.0f, 0.9f); });
  ASSERT_EQ(vs.size(), 4u);
  EXPECT_EQ(vs[0].pos.y, 200.0f);
  EXPECT_EQ(vs[0].abgr >> 24, 229u) << "255 x 0.9, truncated";
  EXPECT_EQ(vs[2].pos.y, 148.0f);
  EXPECT_EQ(vs[2].abgr, 0u);
}

}  // namespace
}  // namespace talvane::sidebar::left
